// Memory and fetch time of one million rows, each figure from one run on the
// test server (TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER; start one
// with scripts/pg-cluster.sh):
// - the peak memory of a query tab showing the 1M x 5 result of kQuery, and
//   of a table tab paged to the same 1M rows stored as a table, each in a
//   child process of its own (this executable with --query-tab or
//   --table-tab) that starts, connects, loads, paints and exits;
// - DatabaseService::execute of kQuery against psql running
//   COPY (kQuery) TO STDOUT into /dev/null, in alternating runs so that both
//   see the same machine load (median wall times);
// - psql's own peak memory printing kQuery.
// Every peer is spawned from a helper forked before anything large exists,
// so each peak is that process's own. The last line sums it up:
//   query_tab_1m_peak_mb=<n> table_tab_1m_peak_mb=<n> fetch_vs_copy_wall=<r>
//   psql_peak_rss_mb=<n> fetch_peak_rss_mb=<n>

#include "BenchSupport.h"
#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "viewmodels/BrowserTab.h"
#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/grid/DataGridView.h"
#include "views/querytab/QueryTabView.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// Five columns per row: an integer, its text, its md5 hex, the current time and a numeric. The
// query tab, the fetch rounds and the psql print all run this text, and the bench table repeats
// the same expressions with a key added.
const char *const kQuery =
    "SELECT g, g::text, md5(g::text), now(), g * 1.5 FROM generate_series(1, 1000000) g";
// This must equal the generate_series bound in kQuery and in the CREATE TABLE. Every row check
// compares against it exactly, so changing only one side fails the children with 4 or 6 and main
// with 1.
constexpr qsizetype kRows = 1000000;
const char *const kTable = "bench_1m";

// This process's resident and peak resident memory, for the log.
void logMemory(const char *when)
{
    // Only lines starting with the five letters VmRSS or VmHWM are echoed, and each keeps its own
    // newline. If the file cannot be opened, nothing is logged.
    FILE *status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS", 5) == 0 || std::strncmp(line, "VmHWM", 5) == 0)
            std::fprintf(stderr, "%s: %s", when, line);
    if (status)
        std::fclose(status);
}

using BenchSupport::median;

// An application state over a private folder, connected to database.
struct Harness
{
    // Preferences, connections and history are kept here. The folder is declared before app, so
    // app is destroyed first and the stores close before the folder is removed.
    QTemporaryDir folder;
    std::unique_ptr<AppState> app;

    // This returns false if, within 60 s, the state has not reached Browsing with its schema
    // loaded. Only the database name differs from the server config.
    bool start(const QString &database)
    {
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("preferences.json")));
        services.store = std::make_unique<ConnectionStore>(folder.filePath(QStringLiteral("connections.json")));
        services.history = std::make_unique<HistoryStore>(folder.filePath(QStringLiteral("history.sqlite")));
        app = std::make_unique<AppState>(std::move(services));
        ConnectionConfig config = BenchSupport::serverConfig();
        config.database = database;
        app->connect(config, QString());
        return BenchSupport::waitFor(
            [this] { return app->stage() == AppState::Stage::Browsing && !app->schemaLoading(); }, 60000);
    }
};

// Exit codes tell the parent where a run stopped: 2 means no connection, 3 means the query was
// still running after 300 s, and 4 means there was no grid, a row count other than kRows, or an
// error.
int runQueryTab(int argc, char **argv)
{
    QApplication application(argc, argv);
    Harness harness;
    if (!harness.start(QStringLiteral("postgres")))
        return 2;
    auto model = std::make_shared<QueryTabModel>(harness.app.get());
    QueryTabView view(harness.app.get(), model);
    view.resize(1200, 800);
    view.show();
    model->setSql(QString::fromLatin1(kQuery));
    // The query starts only through the view's own run button, found by its object name, so the
    // view does the same work as a user's click.
    view.findChild<QToolButton *>(QStringLiteral("runButton"))->click();
    if (!BenchSupport::waitFor([&] { return !model->isRunning(); }, 300000))
        return 3;
    auto *grid = view.findChild<DataGridView *>();
    if (!grid || grid->tableView()->model()->rowCount() != kRows || model->error())
        return 4;
    // This is a synchronous repaint, so the peak also covers painting the visible rows before the
    // process exits.
    grid->tableView()->viewport()->repaint();
    return 0;
}

// Exit codes are 2 for no connection, 3 when kTable is not in the loaded schema, 4 when the first
// page never arrived within 60 s, 5 when paging stalled or failed, and 6 for a final count other
// than kRows.
int runTableTab(int argc, char **argv, const QString &database)
{
    QApplication application(argc, argv);
    Harness harness;
    if (!harness.start(database))
        return 2;
    TableInfo table;
    // If several schemas hold kTable, the last match wins.
    for (const SchemaGroup &group : harness.app->schema())
        for (const TableInfo &candidate : group.tables)
            if (candidate.ref.name == QLatin1String(kTable))
                table = candidate;
    if (table.ref.name.isEmpty())
        return 3;
    harness.app->openTable(table, TablePage::Data);
    std::shared_ptr<TableTabModel> model = harness.app->selectedTab()->sharedTableModel();
    // The first page counts as loaded once the model has built its SQL and stopped loading.
    if (!BenchSupport::waitFor([&] { return !model->sqlText().isEmpty() && !model->isLoading(); }, 60000))
        return 4;
    TableTabView view(harness.app.get(), model);
    view.resize(1200, 800);
    view.show();
    // Each pass asks for one more page. A page that adds no rows without reaching the end stops
    // the loop, so it cannot spin forever.
    while (!model->reachedEnd()) {
        const qsizetype before = model->rows().rowCount();
        model->loadMore();
        if (!BenchSupport::waitFor([&] { return !model->isLoading(); }, 60000) || model->error()
            || (model->rows().rowCount() == before && !model->reachedEnd())) {
            std::fprintf(stderr, "paging stopped at %lld rows: %s\n", static_cast<long long>(before),
                         qPrintable(model->error().value_or(InterfaceText{}).en));
            return 5;
        }
    }
    if (model->rows().rowCount() != kRows)
        return 6;
    logMemory("paged");
    QTableView *grid = view.dataPage()->grid()->tableView();
    // Scrolling to the last of the 1M rows before the repaint makes the paint touch the far end of
    // the store.
    grid->scrollToBottom();
    grid->viewport()->repaint();
    // uordblks is heap in use, fordblks is free heap chunks, and hblkhd is mmapped blocks. Each is
    // divided by 1048576 to give MB.
    const struct mallinfo2 heap = mallinfo2();
    std::fprintf(stderr, "table tab: store %.0f MB, heap in use %.0f MB, heap free %.0f MB, mmapped %.0f MB\n",
                 double(model->rows().byteSize()) / 1048576.0, double(heap.uordblks) / 1048576.0,
                 double(heap.fordblks) / 1048576.0, double(heap.hblkhd) / 1048576.0);
    return 0;
}

// Runs one child of this executable; its peak memory in MB, or -1.
double childPeakMb(const std::string &self, std::vector<std::string> args)
{
    // The pointers point into the by-value copy args, which lives until this function returns. The
    // list ends with nullptr as exec expects.
    std::vector<char *> argv{const_cast<char *>(self.c_str())};
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    double seconds = 0;
    long peakKb = 0;
    if (!BenchSupport::spawnAndWait(argv.data(), "/dev/null", seconds, peakKb))
        return -1;
    std::fprintf(stderr, "%s: %.1f s, peak %.0f MB\n", args.front().c_str(), seconds, double(peakKb) / 1024.0);
    return double(peakKb) / 1024.0;
}

// This turns a failed statement into false plus a readable message, so the setup steps can be
// chained with &&.
bool execute(DatabaseService &db, const QString &sql)
{
    try {
        TestTask::run(db.execute(sql));
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(DatabaseService::readableMessage(e)));
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchSupport::startPeerSpawner();
    // Each child runs this same main, so the variable is set in every process before its
    // QApplication exists, and the tab runs need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--query-tab") == 0)
        return runQueryTab(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--table-tab") == 0)
        return runTableTab(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication application(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;
    std::string self(4096, '\0');
    // readlink writes no terminator, so the string is cut to the returned length. On failure it is
    // emptied, and the children then fail to spawn and report -1.
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(length > 0 ? size_t(length) : 0);
    BenchSupport::pointPsqlAt(BenchSupport::serverConfig());

    // The table the table tab pages through: kQuery's rows with a key.
    const QString database = QStringLiteral("tvr_bench_mem_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    DatabaseService admin;
    TestTask::run(admin.connect(BenchSupport::serverConfig(), QString()));
    if (!execute(admin, QStringLiteral("CREATE DATABASE \"%1\"").arg(database)))
        return 1;
    ConnectionConfig benchConfig = BenchSupport::serverConfig();
    benchConfig.database = database;
    {
        DatabaseService db;
        TestTask::run(db.connect(benchConfig, QString()));
        // The && chain skips the later steps after the first failure. The session is closed before
        // any early return.
        const bool filled =
            execute(db, QStringLiteral("CREATE TABLE %1 AS SELECT g AS id, g::text AS t, md5(g::text) AS h, "
                                       "now() AS at, g * 1.5 AS n FROM generate_series(1, 1000000) g")
                            .arg(QLatin1String(kTable)))
            && execute(db, QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (id)").arg(QLatin1String(kTable)))
            && execute(db, QStringLiteral("ANALYZE %1").arg(QLatin1String(kTable)));
        db.disconnect();
        if (!filled)
            return 1;
    }

    // The children run one after another, so their peaks do not overlap.
    const double queryTabMb = childPeakMb(self, {"--query-tab"});
    const double tableTabMb = childPeakMb(self, {"--table-tab", database.toStdString()});

    // Fetch against COPY, alternating, then psql's own peak.
    DatabaseService db;
    TestTask::run(db.connect(BenchSupport::serverConfig(), QString()));
    std::string psql = BenchSupport::psqlPath();
    const std::string copy = std::string("COPY (") + kQuery + ") TO STDOUT";
    std::vector<double> fetchSeconds;
    std::vector<double> copySeconds;
    // Each of the three rounds runs a fetch and then a COPY, so both meet the same load. The
    // medians of the three are compared.
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // The timing covers the whole result arriving in memory. The row count check rejects a
        // partial result.
        const QueryResult result = TestTask::run(db.execute(QString::fromLatin1(kQuery)));
        fetchSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result.rows.rowCount() != kRows)
            return 1;
        // -X skips the user's psqlrc, so the timing does not depend on local settings.
        char *argv[] = {psql.data(), const_cast<char *>("-X"), const_cast<char *>("-c"),
                        const_cast<char *>(copy.c_str()), nullptr};
        double seconds = 0;
        long peakKb = 0;
        if (!BenchSupport::spawnAndWait(argv, "/dev/null", seconds, peakKb))
            return 1;
        copySeconds.push_back(seconds);
        std::fprintf(stderr, "round %d: fetch %.3f s, COPY %.3f s\n", round, fetchSeconds.back(), seconds);
    }
    // -At prints unaligned rows without headers, close to what COPY produces.
    char *printArgv[] = {psql.data(), const_cast<char *>("-X"), const_cast<char *>("-At"), const_cast<char *>("-c"),
                         const_cast<char *>(kQuery), nullptr};
    double psqlSeconds = 0;
    long psqlPeakKb = 0;
    const bool psqlRan = BenchSupport::spawnAndWait(printArgv, "/dev/null", psqlSeconds, psqlPeakKb);
    db.disconnect();
    // FORCE ends any sessions still open on the bench database. The result is not checked.
    execute(admin, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database));
    admin.disconnect();

    // On Linux ru_maxrss is in KB. The tab runs are separate processes, so this peak is this
    // process's own, holding the fetched results.
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    // A ratio above 1 means the fetch was slower. For example, medians of 1.2 s and 0.8 s print
    // 1.50. A failed psql print reports -1.
    std::printf("query_tab_1m_peak_mb=%.0f table_tab_1m_peak_mb=%.0f fetch_vs_copy_wall=%.2f psql_peak_rss_mb=%.0f "
                "fetch_peak_rss_mb=%.0f\n",
                queryTabMb, tableTabMb, median(fetchSeconds) / median(copySeconds),
                psqlRan ? double(psqlPeakKb) / 1024.0 : -1.0, double(own.ru_maxrss) / 1024.0);
    return 0;
}
