// Wall time and peak memory of DatabaseService::execute on a one-million-row
// result, against psql printing the same query to /dev/null, on the same
// server (TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER; start one with
// scripts/pg-cluster.sh). The last line sums it up:
//   execute_vs_psql_wall=<ratio> peak_rss_mb=<n> psql_peak_rss_mb=<n> text_mb=<n>

#include "BenchSupport.h"
#include "services/db/DatabaseService.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include <sys/resource.h>

namespace {

// Each BM_Execute run times one execute call, adds its seconds to running totals and, on the first
// run, sums the result's cell bytes. BM_Psql leaves its timing to timePsql, which fills g_psql.
// main must start the peer spawner first, then connect and set g_service before registering both
// benchmarks with manual timing. The summary line is computed afterwards from the accumulated
// globals and this process's own peak memory.
const char *const kQuery =
    "SELECT g, g::text, md5(g::text), now(), g * 1.5 FROM generate_series(1, 1000000) g";

DatabaseService *g_service = nullptr;
double g_executeSeconds = 0;
int g_executeRuns = 0;
BenchSupport::PsqlFigures g_psql;
double g_textBytes = 0;

void BM_Execute(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QueryResult result = TestTask::run(g_service->execute(QString::fromLatin1(kQuery)));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_executeSeconds += seconds;
        ++g_executeRuns;
        state.SetIterationTime(seconds);
        // Every run returns the same rows, so the byte total is taken once; an empty result leaves
        // it 0, so it is summed again on each run.
        if (g_textBytes == 0) {
            double bytes = 0;
            for (qsizetype r = 0; r < result.rows.rowCount(); ++r)
                for (int c = 0; c < result.rows.columnCount(); ++c)
                    bytes += double(result.rows.utf8(r, c).size());
            g_textBytes = bytes;
        }
        state.counters["rows"] = double(result.rows.rowCount());
    }
}

void BM_Psql(benchmark::State &state)
{
    BenchSupport::timePsql(state, kQuery, g_psql);
}

} // namespace

int main(int argc, char **argv)
{
    // Forked before the application object and any million-row result exist, so psql's peak memory
    // is measured from a helper that never grew.
    BenchSupport::startPeerSpawner();
    QCoreApplication app(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;
    const ConnectionConfig config = BenchSupport::serverConfig();
    // The spawner inherits nothing set after the fork; these PG variables still reach psql because
    // each request sends the current environ.
    BenchSupport::pointPsqlAt(config);

    DatabaseService service;
    try {
        TestTask::run(service.connect(config, QString()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(DatabaseService::readableMessage(e)));
        return 1;
    }
    g_service = &service;

    benchmark::RegisterBenchmark("execute_1M_rows", BM_Execute)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("psql_1M_rows", BM_Psql)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.disconnect();

    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    // Compares averages, e.g. 6 s over 3 execute runs against 1 s average psql gives 2.00; it is 0
    // when either side never ran.
    const double ratio = g_psql.runs && g_executeRuns
                           ? (g_executeSeconds / g_executeRuns) / g_psql.averageSeconds()
                           : 0.0;
    // ru_maxrss is in kB on Linux, so dividing by 1024 gives MB.
    std::printf("execute_vs_psql_wall=%.2f peak_rss_mb=%.0f psql_peak_rss_mb=%.0f text_mb=%.0f\n", ratio,
                double(self.ru_maxrss) / 1024.0, double(g_psql.peakKb) / 1024.0, g_textBytes / (1024.0 * 1024.0));
    return 0;
}
