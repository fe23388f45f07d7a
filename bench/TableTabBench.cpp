// The table tab's cost of growing: a tab holding 200 pages (100,000 rows)
// appends page 201 and repaints its grid, against the same for page 2, on the
// test server (TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER; start one
// with scripts/pg-cluster.sh). Also counts what the grid's item model tells
// its view when one edit is staged in the 100,000-row tab. The last lines sum
// it up:
//   page201_vs_page2=<ratio>
//   staged_edit_signals: dataChanged=<n> cells=<n> modelReset=<n> rowsInserted=<n> layoutChanged=<n>
//   ctrl_end: rows=<n> ms=<n> per_page_ms=<n> last_row_shown=<0|1>
// (Ctrl+End from the first page reads all 202 pages and shows the last row;
// per page it must stay well under 15 ms for a 1,000,000-row table to end
// within 30 s.)

#include "BenchSupport.h"
#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/grid/DataGridView.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kPages = 200;

// Members are destroyed in reverse order, so the view and model go before the app, and the
// temporary folder holding the app's store files outlives all of them.
struct Bench
{
    QTemporaryDir folder;
    QString database;
    std::unique_ptr<AppState> app;
    std::unique_ptr<TableTabView> view;
    std::shared_ptr<TableTabModel> model;
};

// Set only after the database and table exist; the benchmarks reach the shared tab state through
// it.
Bench *g_bench = nullptr;
// Per-benchmark sums of timed appends and their counts; main divides them into mean times and
// prints the ratio only when both counts are non-zero.
double g_page2Seconds = 0;
int g_page2Runs = 0;
double g_page201Seconds = 0;
int g_page201Runs = 0;

// Spins: a page's time includes this wait.
bool waitFor(const std::function<bool()> &done, int timeoutMS = 60000)
{
    return BenchSupport::waitFor(done, timeoutMS, 0);
}

// Opens the bench table afresh on its first page.
bool openFirstPage(Bench &b)
{
    // Drops the view before closing the tab, so no view is left showing a closed tab's model.
    b.view.reset();
    if (b.model)
        b.app->closeTab(b.model->id());
    TableInfo table;
    // If several tables are named bench_rows, the last one wins; if none is, table stays
    // default-constructed.
    for (const SchemaGroup &group : b.app->schema()) {
        for (const TableInfo &candidate : group.tables) {
            if (candidate.ref.name == QLatin1String("bench_rows"))
                table = candidate;
        }
    }
    b.app->openTable(table, TablePage::Data);
    b.model = b.app->selectedTab()->sharedTableModel();
    // A non-empty sqlText is also required, so a model that has not yet started its first query is
    // not mistaken for a loaded one.
    if (!waitFor([&] { return !b.model->sqlText().isEmpty() && !b.model->isLoading(); }))
        return false;
    b.view = std::make_unique<TableTabView>(b.app.get(), b.model);
    b.view->resize(1200, 800);
    b.view->show();
    QCoreApplication::processEvents();
    // Succeeds only when exactly one page is loaded, so each run starts from the same state.
    return b.model->rows().rowCount() == TableTabModel::pageSize;
}

// Asks for the next page and waits until it is shown and the grid repainted.
double appendPage(Bench &b)
{
    const qsizetype before = b.model->rows().rowCount();
    QElapsedTimer timer;
    timer.start();
    b.model->loadMore();
    // The wait's result is ignored, so a page that never arrives still returns the time spent
    // waiting.
    waitFor([&] { return !b.model->isLoading() && b.model->rows().rowCount() > before; });
    QTableView *table = b.view->dataPage()->grid()->tableView();
    // A synchronous repaint puts the cost of drawing the grown grid inside the timed span.
    table->viewport()->repaint();
    return timer.nsecsElapsed() / 1e9;
}

void BM_AppendPage2(benchmark::State &state)
{
    // Each run reopens the tab, so page 2 is always appended to exactly one loaded page.
    for (auto _ : state) {
        state.PauseTiming();
        if (!openFirstPage(*g_bench)) {
            state.SkipWithError("first page did not load");
            return;
        }
        state.ResumeTiming();
        const double seconds = appendPage(*g_bench);
        state.SetIterationTime(seconds);
        g_page2Seconds += seconds;
        ++g_page2Runs;
    }
}

void BM_AppendPage201(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!openFirstPage(*g_bench)) {
            state.SkipWithError("first page did not load");
            return;
        }
        // Appends 199 pages untimed after page 1, giving 200 pages; the check below makes sure
        // none came up short before page 201 is timed.
        for (int page = 1; page < kPages; ++page)
            appendPage(*g_bench);
        if (g_bench->model->rows().rowCount() != qsizetype(kPages) * TableTabModel::pageSize) {
            state.SkipWithError("200 pages did not load");
            return;
        }
        state.ResumeTiming();
        const double seconds = appendPage(*g_bench);
        state.SetIterationTime(seconds);
        g_page201Seconds += seconds;
        ++g_page201Runs;
    }
}

// Stages one edit in the tab as the last benchmark left it (201 pages) and
// counts the item model's notices to its view.
void countStagedEditSignals(Bench &b)
{
    QAbstractItemModel *items = b.view->dataPage()->grid()->tableView()->model();
    int dataChanged = 0, cells = 0, resets = 0, inserted = 0, layouts = 0;
    QObject::connect(items, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
        ++dataChanged;
        // Counts every cell in the changed rectangle: rows 0–9 by columns 0–4 gives 50, and a
        // single cell gives 1.
        cells += (to.row() - from.row() + 1) * (to.column() - from.column() + 1);
    });
    QObject::connect(items, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(items, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(items, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    // Edits column 1 of the last loaded row, the far end of the largest model the benchmarks
    // built.
    b.model->setCell(b.model->rows().rowCount() - 1, 1, QStringLiteral("staged"));
    // Lets any queued notices reach the counters before they are printed.
    QCoreApplication::processEvents();
    std::printf("staged_edit_signals (rows=%lld): dataChanged=%d cells=%d modelReset=%d rowsInserted=%d "
                "layoutChanged=%d\n",
        static_cast<long long>(b.model->rows().rowCount()), dataChanged, cells, resets, inserted, layouts);
}

// Ctrl+End on the tab's first page: the time until every page is read and
// the last row is current and in view.
void timeCtrlEnd(Bench &b)
{
    if (!openFirstPage(b)) {
        std::puts("ctrl_end: the first page did not load");
        return;
    }
    QTableView *table = b.view->dataPage()->grid()->tableView();
    // Gives the grid focus so the key event reaches it as a user's Ctrl+End would.
    table->setFocus();
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(table, &press);
    // Allows up to 300,000 ms, since this reads every remaining page rather than one.
    waitFor([&] { return b.model->reachedEnd() && !b.model->isLoadingAll() && !b.model->isLoading(); }, 300000);
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    const qsizetype rows = b.model->rows().rowCount();
    const QModelIndex last = table->model()->index(int(rows) - 1, 0);
    const bool shown = table->currentIndex().row() == last.row()
        && table->viewport()->rect().contains(table->visualRect(last));
    // Pages are rounded up: 101,000 rows at 500 rows per page gives 202 pages.
    std::printf("ctrl_end: rows=%lld ms=%.0f per_page_ms=%.2f last_row_shown=%d\n", static_cast<long long>(rows), ms,
        ms / double((rows + TableTabModel::pageSize - 1) / TableTabModel::pageSize), shown ? 1 : 0);
}

} // namespace

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform so the widgets can run without a display, unless the
    // caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;
    Bench bench;
    // Id128 gives the UUID as bare hex digits, so the name is tvr_bench_ plus 12 of them, a fresh
    // database per run.
    bench.database = QStringLiteral("tvr_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    ConnectionConfig config;
    config.name = QStringLiteral("Bench");
    config.host = qEnvironmentVariable("TVR_TEST_PGHOST");
    config.port = qEnvironmentVariable("TVR_TEST_PGPORT").toLongLong();
    config.username = qEnvironmentVariable("TVR_TEST_PGUSER");

    AppState::Services services;
    // All three stores keep their files in the temporary folder, which is removed along with
    // bench.
    services.preferences = std::make_unique<Preferences>(bench.folder.filePath(QStringLiteral("prefs.json")));
    services.store = std::make_unique<ConnectionStore>(bench.folder.filePath(QStringLiteral("connections.json")));
    services.history = std::make_unique<HistoryStore>(bench.folder.filePath(QStringLiteral("history.sqlite")));
    bench.app = std::make_unique<AppState>(std::move(services));

    // Make the database through a first connection to postgres.
    config.database = QStringLiteral("postgres");
    // Connects to the postgres database first, because the bench database does not exist yet and
    // CREATE DATABASE has to be issued from some other database.
    bench.app->connect(config, QString());
    waitFor([&] { return bench.app->stage() == AppState::Stage::Browsing && !bench.app->schemaLoading(); });
    bool ready = false;
    auto setUp = [&]() -> QCoro::Task<> {
        try {
            co_await bench.app->db().execute(QStringLiteral("CREATE DATABASE \"%1\"").arg(bench.database));
            ready = true;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", qPrintable(DatabaseService::readableMessage(e)));
        }
    };
    // The coroutine only sets ready on success; on failure the message is printed and the wait
    // below runs until its timeout.
    setUp();
    waitFor([&] { return ready; });
    config.database = bench.database;
    bench.app->connect(config, QString());
    // Also matches the active database, because the stage can still read Browsing from the earlier
    // postgres connection.
    waitFor([&] {
        return bench.app->stage() == AppState::Stage::Browsing && !bench.app->schemaLoading()
            && bench.app->activeConfig() && bench.app->activeConfig()->database == bench.database;
    });
    ready = false;
    auto fill = [&]() -> QCoro::Task<> {
        try {
            co_await bench.app->db().execute(QStringLiteral(
                "CREATE TABLE bench_rows (id int PRIMARY KEY, name text, qty int, note text, made timestamptz)"));
            co_await bench.app->db().execute(QStringLiteral(
                "INSERT INTO bench_rows SELECT g, 'row ' || g, g % 97, md5(g::text), "
                "  '2024-01-01'::timestamptz + g * interval '1 second' FROM generate_series(1, 101000) g"));
            ready = true;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", qPrintable(DatabaseService::readableMessage(e)));
        }
    };
    fill();
    if (!waitFor([&] { return ready; })) {
        std::fputs("could not create the bench table\n", stderr);
        return 1;
    }
    // Reloads the schema so openFirstPage can find bench_rows among the tables.
    bench.app->refreshSchema();
    waitFor([&] { return !bench.app->schemaLoading() && !bench.app->schema().isEmpty(); });
    g_bench = &bench;

    benchmark::RegisterBenchmark("append_page_2", BM_AppendPage2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("append_page_201", BM_AppendPage201)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Runs before timeCtrlEnd, which reopens the tab and would throw away the 201 pages the last
    // benchmark left.
    if (bench.view)
        countStagedEditSignals(bench);
    timeCtrlEnd(bench);
    if (g_page2Runs && g_page201Runs) {
        std::printf("page2_ms=%.2f page201_ms=%.2f page201_vs_page2=%.2f\n", 1000 * g_page2Seconds / g_page2Runs,
            1000 * g_page201Seconds / g_page201Runs,
            (g_page201Seconds / g_page201Runs) / (g_page2Seconds / g_page2Runs));
    }

    // Releases the view and model before disconnecting and destroying the app that owns the tab.
    bench.view.reset();
    bench.model.reset();
    bench.app->disconnect();
    waitFor([&] { return bench.app->stage() == AppState::Stage::Connections; }, 5000);
    bench.app.reset();
    // A separate service connected to postgres is used, since the bench database cannot be dropped
    // from a connection to itself; WITH (FORCE) ends any sessions still open on it.
    DatabaseService cleanup;
    ready = false;
    auto drop = [&]() -> QCoro::Task<> {
        try {
            config.database = QStringLiteral("postgres");
            co_await cleanup.connect(config, QString());
            co_await cleanup.execute(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(bench.database));
        } catch (...) {
        }
        // Set whether or not the drop succeeded, so the wait below ends either way.
        ready = true;
    };
    drop();
    waitFor([&] { return ready; }, 10000);
    return 0;
}
