// A one-million-row, five-column result shown in the query tab's grid,
// against psql printing the same query to /dev/null, on the same server
// (TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER; start one with
// scripts/pg-cluster.sh), and the time from a click on Stop during
// pg_sleep(30) to the server's cancel message in the error row.
//
// The query tab runs in a child process (this executable with --child), so
// its peak memory is its own: the interface, the result and the grid. Its
// time is taken from the Run click to the grid having painted the result;
// the child's whole life (start, connect, run, paint, exit) is printed too.
// The last line sums it up:
//   query_tab_vs_psql_wall=<r> peak_rss_mb=<n> psql_peak_rss_mb=<n>
//   process_wall_ratio=<r> stop_to_message_ms=<n>

#include "services/ConnectionStore.h"
#include "services/DatabaseService.h"
#include "services/HistoryStore.h"
#include "services/Preferences.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "views/grid/DataGridView.h"
#include "views/querytab/QueryTabView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char *const kQuery =
    "SELECT g, g::text, md5(g::text), now(), g * 1.5 FROM generate_series(1, 1000000) g";
constexpr qsizetype kRows = 1000000;

std::string g_self;
double g_tabSeconds = 0;
double g_tabProcessSeconds = 0;
int g_tabRuns = 0;
long g_tabPeakKb = 0;
double g_psqlSeconds = 0;
int g_psqlRuns = 0;
long g_psqlPeakKb = 0;
double g_stopSeconds = 0;
int g_stopRuns = 0;

// Runs the event loop until done() holds or timeoutMS passed.
template<typename Done>
bool waitFor(Done done, int timeoutMS)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMS)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

ConnectionConfig serverConfig()
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("bench");
    config.host = qEnvironmentVariable("TVR_TEST_PGHOST");
    config.port = qEnvironmentVariable("TVR_TEST_PGPORT").toLongLong();
    config.username = qEnvironmentVariable("TVR_TEST_PGUSER");
    config.database = QStringLiteral("postgres");
    return config;
}

// An application state over a private folder, connected to the server, and
// a query tab's view shown in a window.
struct QueryTabHarness
{
    QTemporaryDir folder;
    std::unique_ptr<AppState> app;
    std::shared_ptr<QueryTabModel> model;
    std::unique_ptr<QueryTabView> view;

    bool start()
    {
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("preferences.json")));
        services.store = std::make_unique<ConnectionStore>(folder.filePath(QStringLiteral("connections.json")));
        services.history = std::make_unique<HistoryStore>(folder.filePath(QStringLiteral("history.sqlite")));
        app = std::make_unique<AppState>(std::move(services));
        app->connect(serverConfig(), QString());
        if (!waitFor([this] { return app->stage() == AppState::Stage::Browsing && !app->schemaLoading(); },
                             30000))
            return false;
        model = std::make_shared<QueryTabModel>(app.get());
        view = std::make_unique<QueryTabView>(app.get(), model);
        view->resize(1200, 800);
        view->show();
        return waitFor([this] { return view->isVisible(); }, 5000);
    }

    QToolButton *button(const char *name) const
    {
        return view->findChild<QToolButton *>(QString::fromLatin1(name));
    }
};

// The child: one run of the query in a shown query tab. Prints the
// milliseconds from the Run click to the painted grid; exit status 0 when
// the grid shows every row.
int runChild(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QueryTabHarness tab;
    if (!tab.start())
        return 2;
    tab.model->setSql(QString::fromLatin1(kQuery));
    QElapsedTimer clock;
    clock.start();
    tab.button("runButton")->click();
    if (!waitFor([&] { return !tab.model->isRunning(); }, 300000))
        return 3;
    auto *grid = tab.view->findChild<DataGridView *>();
    if (!grid || grid->tableView()->model()->rowCount() != kRows || tab.model->error())
        return 4;
    grid->tableView()->viewport()->repaint();
    const qint64 elapsed = clock.elapsed();
    std::printf("%lld\n", static_cast<long long>(elapsed));
    std::fflush(stdout);
    return 0;
}

// Spawns argv with stdout into outFd, waits, and reports wall seconds and
// peak resident memory in kB. False when it did not exit with status 0.
bool spawnAndWait(char *const argv[], int outFd, double &seconds, long &peakKb)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakKb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_QueryTab(benchmark::State &state)
{
    for (auto _ : state) {
        FILE *out = std::tmpfile();
        char *argv[] = { g_self.data(), const_cast<char *>("--child"), nullptr };
        double processSeconds = 0;
        long peakKb = 0;
        if (!out || !spawnAndWait(argv, fileno(out), processSeconds, peakKb)) {
            state.SkipWithError("the query tab child failed");
            if (out)
                std::fclose(out);
            return;
        }
        std::rewind(out);
        long long ms = -1;
        const bool read = std::fscanf(out, "%lld", &ms) == 1;
        std::fclose(out);
        if (!read || ms < 0) {
            state.SkipWithError("the query tab child printed no time");
            return;
        }
        const double seconds = double(ms) / 1000.0;
        state.SetIterationTime(seconds);
        g_tabSeconds += seconds;
        g_tabProcessSeconds += processSeconds;
        ++g_tabRuns;
        g_tabPeakKb = std::max(g_tabPeakKb, peakKb);
        state.counters["process_s"] = processSeconds;
        state.counters["peak_rss_mb"] = double(peakKb) / 1024.0;
    }
}

std::string psqlPath()
{
    const char *direct = "/usr/lib/postgresql/15/bin/psql";
    return access(direct, X_OK) == 0 ? direct : "psql";
}

void BM_Psql(benchmark::State &state)
{
    std::string psql = psqlPath();
    const int devNull = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        char *argv[] = { psql.data(), const_cast<char *>("-X"), const_cast<char *>("-At"), const_cast<char *>("-c"),
                         const_cast<char *>(kQuery), nullptr };
        double seconds = 0;
        long peakKb = 0;
        if (!spawnAndWait(argv, devNull, seconds, peakKb)) {
            state.SkipWithError("psql failed");
            break;
        }
        state.SetIterationTime(seconds);
        g_psqlSeconds += seconds;
        ++g_psqlRuns;
        g_psqlPeakKb = std::max(g_psqlPeakKb, peakKb);
    }
    close(devNull);
}

// From the click on Stop to the cancel message in the error row, with the
// statement known to be running on the server.
void BM_StopToMessage(benchmark::State &state)
{
    QueryTabHarness tab;
    if (!tab.start()) {
        state.SkipWithError("cannot connect");
        return;
    }
    auto *errorText = tab.view->findChild<QLabel *>(QStringLiteral("errorText"));
    for (auto _ : state) {
        tab.model->setSql(QStringLiteral("select pg_sleep(30)"));
        tab.button("runButton")->click();
        // The statement must have reached the server before Stop means anything.
        waitFor([] { return false; }, 300);
        QElapsedTimer clock;
        clock.start();
        tab.button("stopButton")->click();
        if (!waitFor([&] { return errorText->isVisible() && !tab.model->isRunning(); }, 20000)) {
            state.SkipWithError("no cancel message");
            return;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!errorText->text().startsWith(QStringLiteral("canceling statement"))) {
            state.SkipWithError("the run ended without the cancel message");
            return;
        }
        state.SetIterationTime(seconds);
        g_stopSeconds += seconds;
        ++g_stopRuns;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    if (qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST")) {
        std::fputs("TVR_TEST_PGHOST is not set; start a server with scripts/pg-cluster.sh\n", stderr);
        return 1;
    }
    g_self = "/proc/self/exe";
    char resolved[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    if (length > 0)
        g_self.assign(resolved, size_t(length));
    // psql reads the same server from the standard libpq variables.
    const ConnectionConfig config = serverConfig();
    qputenv("PGHOST", config.host.toUtf8());
    qputenv("PGPORT", QByteArray::number(config.port));
    qputenv("PGUSER", config.username.toUtf8());
    qputenv("PGDATABASE", "postgres");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    benchmark::RegisterBenchmark("query_tab_1M_rows", BM_QueryTab)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("psql_1M_rows", BM_Psql)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("stop_to_message", BM_StopToMessage)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double tab = g_tabRuns ? g_tabSeconds / g_tabRuns : 0.0;
    const double tabProcess = g_tabRuns ? g_tabProcessSeconds / g_tabRuns : 0.0;
    const double psql = g_psqlRuns ? g_psqlSeconds / g_psqlRuns : 0.0;
    std::printf("query_tab_vs_psql_wall=%.2f peak_rss_mb=%.0f psql_peak_rss_mb=%.0f process_wall_ratio=%.2f "
                "stop_to_message_ms=%.0f\n",
                psql > 0 ? tab / psql : 0.0, double(g_tabPeakKb) / 1024.0, double(g_psqlPeakKb) / 1024.0,
                psql > 0 ? tabProcess / psql : 0.0, g_stopRuns ? 1000.0 * g_stopSeconds / g_stopRuns : 0.0);
    return 0;
}
