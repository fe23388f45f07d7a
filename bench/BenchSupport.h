#pragma once

// What the benchmarks that talk to the test server share: its address from
// TVR_TEST_PGHOST, TVR_TEST_PGPORT and TVR_TEST_PGUSER (start one with
// scripts/pg-cluster.sh), coroutine and event-loop waits, and psql runs
// measured for wall time and peak memory (from a helper process that has not
// grown, so the peer's figure is its own).

#include "models/AppSettings.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

namespace detail {

// Runs argv with stdout into outFd, waits, and reports wall seconds and the
// child's peak resident memory in kB.
inline bool spawnHere(char *const argv[], int outFd, double &seconds, long &peakKb, char *const envp[] = environ)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, envp);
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

inline bool writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

inline bool readAll(int fd, void *data, size_t size)
{
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

inline bool writeString(int fd, const std::string &text)
{
    const uint32_t size = uint32_t(text.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, text.data(), text.size());
}

inline bool readString(int fd, std::string &text)
{
    uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size))
        return false;
    text.resize(size);
    return readAll(fd, text.data(), size);
}

struct SpawnReply
{
    int32_t ok = 0;
    double seconds = 0;
    int64_t peakKb = 0;
};

// The spawner's end of the pipes: request and reply descriptors, -1 before
// startPeerSpawner().
inline int g_requestFd = -1;
inline int g_replyFd = -1;

inline bool readStrings(int fd, std::vector<std::string> &texts, std::vector<char *> &pointers)
{
    uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count))
        return false;
    texts.assign(count, std::string());
    for (std::string &text : texts)
        if (!readString(fd, text))
            return false;
    pointers.clear();
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return true;
}

inline bool writeStrings(int fd, char *const texts[])
{
    uint32_t count = 0;
    while (texts[count])
        ++count;
    bool sent = writeAll(fd, &count, sizeof count);
    for (uint32_t i = 0; sent && i < count; ++i)
        sent = writeString(fd, texts[i]);
    return sent;
}

// The helper's loop: one request (output path, arguments, environment) at a
// time.
[[noreturn]] inline void serveSpawns(int requests, int replies)
{
    for (;;) {
        std::string outPath;
        std::vector<std::string> args, env;
        std::vector<char *> argv, envp;
        if (!readString(requests, outPath) || !readStrings(requests, args, argv) || !readStrings(requests, env, envp))
            _exit(0);
        SpawnReply reply;
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            double seconds = 0;
            long peakKb = 0;
            reply.ok = spawnHere(argv.data(), out, seconds, peakKb, envp.data()) ? 1 : 0;
            reply.seconds = seconds;
            reply.peakKb = peakKb;
            close(out);
        }
        if (!writeAll(replies, &reply, sizeof reply))
            _exit(0);
    }
}

} // namespace detail

// Forks the small helper that every later peer process is spawned from. Call
// it first thing in main, before the benchmark allocates anything large:
// Linux hands the spawning process's peak memory on to the child's figure at
// exec, so a peer spawned by a process that has grown reports that growth as
// its own. The helper ends when this process does.
inline void startPeerSpawner()
{
    if (detail::g_requestFd >= 0)
        return;
    int requests[2];
    int replies[2];
    if (pipe(requests) != 0 || pipe(replies) != 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(requests[1]);
        close(replies[0]);
        fcntl(requests[0], F_SETFD, FD_CLOEXEC);
        fcntl(replies[1], F_SETFD, FD_CLOEXEC);
        detail::serveSpawns(requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    if (pid < 0) {
        close(requests[1]);
        close(replies[0]);
        return;
    }
    fcntl(requests[1], F_SETFD, FD_CLOEXEC);
    fcntl(replies[0], F_SETFD, FD_CLOEXEC);
    detail::g_requestFd = requests[1];
    detail::g_replyFd = replies[0];
}

// Runs argv with stdout into the file outPath and this process's current
// environment, waits, and reports wall seconds and the child's own peak
// resident memory in kB. The child is
// spawned from the helper of startPeerSpawner() (directly, with a warning,
// when there is none). False when it did not exit with status 0.
inline bool spawnAndWait(char *const argv[], const char *outPath, double &seconds, long &peakKb)
{
    if (detail::g_requestFd < 0) {
        std::fputs("no peer spawner started; the peak memory figure includes this process's own\n", stderr);
        const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0)
            return false;
        const bool ok = detail::spawnHere(argv, out, seconds, peakKb);
        close(out);
        return ok;
    }
    const bool sent = detail::writeString(detail::g_requestFd, outPath)
                      && detail::writeStrings(detail::g_requestFd, argv)
                      && detail::writeStrings(detail::g_requestFd, environ);
    detail::SpawnReply reply;
    if (!sent || !detail::readAll(detail::g_replyFd, &reply, sizeof reply))
        return false;
    seconds = reply.seconds;
    peakKb = long(reply.peakKb);
    return reply.ok != 0;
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
    for (auto _ : state) {
        char *argv[] = { psql.data(), const_cast<char *>("-X"), const_cast<char *>("-At"), const_cast<char *>("-c"),
                         const_cast<char *>(query), nullptr };
        double seconds = 0;
        long peakKb = 0;
        if (!spawnAndWait(argv, "/dev/null", seconds, peakKb)) {
            state.SkipWithError("psql failed");
            break;
        }
        state.SetIterationTime(seconds);
        figures.seconds += seconds;
        ++figures.runs;
        figures.peakKb = std::max(figures.peakKb, peakKb);
    }
}

// The middle of the figures (the upper one of an even count); 0 when none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
