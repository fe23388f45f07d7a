#pragma once

// What the benchmarks that talk to the test server share: its address from
// TVR_TEST_PGHOST, TVR_TEST_PGPORT and TVR_TEST_PGUSER (start one with
// scripts/pg-cluster.sh), coroutine and event-loop waits, and psql runs
// measured for wall time and peak memory.

#include "models/AppSettings.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace BenchSupport {

// False, with a hint on stderr, when no test server is named.
inline bool serverNamed()
{
    if (!qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST"))
        return true;
    std::fputs("TVR_TEST_PGHOST is not set; start a server with scripts/pg-cluster.sh\n", stderr);
    return false;
}

// The trust role on the test server's postgres database.
inline ConnectionConfig serverConfig()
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

// psql reads the same server from the standard libpq variables.
inline void pointPsqlAt(const ConnectionConfig &config)
{
    qputenv("PGHOST", config.host.toUtf8());
    qputenv("PGPORT", QByteArray::number(config.port));
    qputenv("PGUSER", config.username.toUtf8());
    qputenv("PGDATABASE", config.database.toUtf8());
}

inline std::string psqlPath()
{
    const char *direct = "/usr/lib/postgresql/15/bin/psql";
    return access(direct, X_OK) == 0 ? direct : "psql";
}

// Spawns argv with stdout into outFd, waits, and reports wall seconds and
// peak resident memory in kB. False when it did not exit with status 0.
inline bool spawnAndWait(char *const argv[], int outFd, double &seconds, long &peakKb)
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

// What the psql runs of one benchmark added up to.
struct PsqlFigures
{
    double seconds = 0;
    int runs = 0;
    long peakKb = 0;

    double averageSeconds() const { return runs ? seconds / runs : 0.0; }
};

// Times psql printing query, unaligned and without a header, to /dev/null:
// each run's wall time is the iteration time, and its peak memory is kept.
inline void timePsql(benchmark::State &state, const char *query, PsqlFigures &figures)
{
    std::string psql = psqlPath();
    const int devNull = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        char *argv[] = { psql.data(), const_cast<char *>("-X"), const_cast<char *>("-At"), const_cast<char *>("-c"),
                         const_cast<char *>(query), nullptr };
        double seconds = 0;
        long peakKb = 0;
        if (!spawnAndWait(argv, devNull, seconds, peakKb)) {
            state.SkipWithError("psql failed");
            break;
        }
        state.SetIterationTime(seconds);
        figures.seconds += seconds;
        ++figures.runs;
        figures.peakKb = std::max(figures.peakKb, peakKb);
    }
    close(devNull);
}

// Runs the event loop until done() holds or timeoutMS passed, resting
// pauseUS between rounds (0 spins, for waits inside a timed span).
template<typename Done>
bool waitFor(Done done, int timeoutMS, unsigned long pauseUS = 200)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMS)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pauseUS > 0)
            QThread::usleep(pauseUS);
    }
    return true;
}

} // namespace BenchSupport
