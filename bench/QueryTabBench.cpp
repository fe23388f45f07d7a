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

#include "BenchSupport.h"
#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "views/grid/DataGridView.h"
#include "views/querytab/QueryTabView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

const char *const kQuery =
    "SELECT g, g::text, md5(g::text), now(), g * 1.5 FROM generate_series(1, 1000000) g";
constexpr qsizetype kRows = 1000000;

std::string g_self;
double g_tabSeconds = 0;
double g_tabProcessSeconds = 0;
int g_tabRuns = 0;
long g_tabPeakKb = 0;
BenchSupport::PsqlFigures g_psql;
double g_stopSeconds = 0;
int g_stopRuns = 0;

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
        app->connect(BenchSupport::serverConfig(), QString());
        const auto browsing = [this] { return app->stage() == AppState::Stage::Browsing && !app->schemaLoading(); };
        if (!BenchSupport::waitFor(browsing, 30000))
            return false;
        model = std::make_shared<QueryTabModel>(app.get());
        view = std::make_unique<QueryTabView>(app.get(), model);
        view->resize(1200, 800);
        view->show();
        return BenchSupport::waitFor([this] { return view->isVisible(); }, 5000);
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
    if (!BenchSupport::waitFor([&] { return !tab.model->isRunning(); }, 300000))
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

void BM_QueryTab(benchmark::State &state)
{
    for (auto _ : state) {
        char outPath[] = "/tmp/tvr_query_tab_bench_XXXXXX";
        const int outFd = mkstemp(outPath);
        if (outFd >= 0)
            close(outFd);
        char *argv[] = { g_self.data(), const_cast<char *>("--child"), nullptr };
        double processSeconds = 0;
        long peakKb = 0;
        if (outFd < 0 || !BenchSupport::spawnAndWait(argv, outPath, processSeconds, peakKb)) {
            state.SkipWithError("the query tab child failed");
            if (outFd >= 0)
                unlink(outPath);
            return;
        }
        FILE *out = std::fopen(outPath, "r");
        long long ms = -1;
        const bool read = out && std::fscanf(out, "%lld", &ms) == 1;
        if (out)
            std::fclose(out);
        unlink(outPath);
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

void BM_Psql(benchmark::State &state)
{
    BenchSupport::timePsql(state, kQuery, g_psql);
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
        BenchSupport::waitFor([] { return false; }, 300);
        QElapsedTimer clock;
        clock.start();
        tab.button("stopButton")->click();
        if (!BenchSupport::waitFor([&] { return errorText->isVisible() && !tab.model->isRunning(); }, 20000)) {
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

    BenchSupport::startPeerSpawner();
    if (!BenchSupport::serverNamed())
        return 1;
    g_self = "/proc/self/exe";
    char resolved[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    if (length > 0)
        g_self.assign(resolved, size_t(length));
    BenchSupport::pointPsqlAt(BenchSupport::serverConfig());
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
    const double psql = g_psql.averageSeconds();
    std::printf("query_tab_vs_psql_wall=%.2f peak_rss_mb=%.0f psql_peak_rss_mb=%.0f process_wall_ratio=%.2f "
                "stop_to_message_ms=%.0f\n",
                psql > 0 ? tab / psql : 0.0, double(g_tabPeakKb) / 1024.0, double(g_psql.peakKb) / 1024.0,
                psql > 0 ? tabProcess / psql : 0.0, g_stopRuns ? 1000.0 * g_stopSeconds / g_stopRuns : 0.0);
    return 0;
}
