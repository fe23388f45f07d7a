// Wall time and peak memory of DatabaseService::execute on a one-million-row
// result, against psql printing the same query to /dev/null, on the same
// server (TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER; start one with
// scripts/pg-cluster.sh). The last line sums it up:
//   execute_vs_psql_wall=<ratio> peak_rss_mb=<n> psql_peak_rss_mb=<n> text_mb=<n>

#include "services/DatabaseService.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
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

DatabaseService *g_service = nullptr;
double g_executeSeconds = 0;
int g_executeRuns = 0;
double g_psqlSeconds = 0;
int g_psqlRuns = 0;
long g_psqlPeakKb = 0;
double g_textBytes = 0;

// Runs a task to its end in a nested event loop; rethrows its error.
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> &task, std::optional<T> &value, std::exception_ptr &error, bool &done,
                    QEventLoop &loop)
{
    try {
        value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

template<typename T>
T runTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
    auto driver = drive(task, value, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

QCoro::Task<bool> connectService(DatabaseService *service, ConnectionConfig config)
{
    co_await service->connect(config, QString());
    co_return true;
}

void BM_Execute(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QueryResult result = runTask(g_service->execute(QString::fromLatin1(kQuery)));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_executeSeconds += seconds;
        ++g_executeRuns;
        state.SetIterationTime(seconds);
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

std::string psqlPath()
{
    const char *direct = "/usr/lib/postgresql/15/bin/psql";
    return access(direct, X_OK) == 0 ? direct : "psql";
}

void BM_Psql(benchmark::State &state)
{
    const std::string psql = psqlPath();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char *argv[] = {const_cast<char *>(psql.c_str()), const_cast<char *>("-X"), const_cast<char *>("-At"),
                        const_cast<char *>("-c"), const_cast<char *>(kQuery), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, psql.c_str(), &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("psql cannot be started");
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("psql failed");
            return;
        }
        state.SetIterationTime(seconds);
        g_psqlSeconds += seconds;
        ++g_psqlRuns;
        g_psqlPeakKb = std::max(g_psqlPeakKb, long(usage.ru_maxrss));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST")) {
        std::fputs("TVR_TEST_PGHOST is not set; start a server with scripts/pg-cluster.sh\n", stderr);
        return 1;
    }
    ConnectionConfig config;
    config.host = qEnvironmentVariable("TVR_TEST_PGHOST");
    config.port = qEnvironmentVariable("TVR_TEST_PGPORT").toLongLong();
    config.username = qEnvironmentVariable("TVR_TEST_PGUSER");
    config.database = QStringLiteral("postgres");
    // psql reads the same server from the standard libpq variables.
    qputenv("PGHOST", config.host.toUtf8());
    qputenv("PGPORT", QByteArray::number(config.port));
    qputenv("PGUSER", config.username.toUtf8());
    qputenv("PGDATABASE", "postgres");

    DatabaseService service;
    try {
        runTask(connectService(&service, config));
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
    const double ratio = g_psqlRuns && g_executeRuns
                           ? (g_executeSeconds / g_executeRuns) / (g_psqlSeconds / g_psqlRuns)
                           : 0.0;
    std::printf("execute_vs_psql_wall=%.2f peak_rss_mb=%.0f psql_peak_rss_mb=%.0f text_mb=%.0f\n", ratio,
                double(self.ru_maxrss) / 1024.0, double(g_psqlPeakKb) / 1024.0, g_textBytes / (1024.0 * 1024.0));
    return 0;
}
