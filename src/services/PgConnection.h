#pragma once

#include "models/Models.h"
#include "services/DatabaseError.h"

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct pg_conn;

// libpq connection settings as keyword/value pairs (never a connection
// string, and the database name is never expanded as one).
class PgConnectSettings
{
public:
    // The path of the system's trusted root certificates, used to verify the
    // server with TLS.
    static constexpr const char *kSystemRootCertificates = "/etc/ssl/certs/ca-certificates.crt";

    // Throws DatabaseError (Other) when a setting holds U+0000, which a C
    // string would silently cut.
    static PgConnectSettings from(const ConnectionConfig &config, const QString &password);

    void set(const char *keyword, const QByteArray &value);
    // The value of a keyword, or no value when it is not set.
    std::optional<QByteArray> value(const char *keyword) const;

    // Null-terminated arrays for PQconnectStartParams; valid while this
    // object lives unchanged.
    std::vector<const char *> keywords() const;
    std::vector<const char *> values() const;

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_pairs;
};

// The outcome of one job: a value, or the error that ended it.
template<typename T>
struct PgOutcome
{
    T value{};
    std::optional<DatabaseError> error;
};

// The libpq connection as a job sees it, on the worker thread only. Every
// wait for the server can be interrupted by PgConnection::close(), which makes
// it throw the "connection closed" error.
class PgSession
{
public:
    PgSession(const std::atomic<bool> &closing, int wakeFd);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    // Opens the connection, then sets the session's DateStyle output to ISO
    // and asks for float texts that round-trip. Throws DatabaseError with the
    // kind that tells an unreachable server and a missing password apart.
    void connect(const PgConnectSettings &settings);
    // The server process id reported at connect, if any.
    std::optional<qint32> backendPid() const;

    // Runs one statement through the extended protocol without parameters,
    // reading text-format rows one at a time. Rows are kept only when
    // keepRows. Throws DatabaseError.
    QueryResult run(const QByteArray &sql, bool keepRows = true);

    // Throws unless standard_conforming_strings is on: generated statements
    // quote values in that form only.
    void requireStandardStrings() const;
    bool standardConformingStrings() const;
    // True while the session is inside a transaction block (also a failed one).
    bool inTransaction() const;

    // BEGIN, the statements, COMMIT as one unit (see DatabaseService).
    void runTransaction(const QStringList &statements, const QSet<int> &exactlyOneRow);

    void finish();

private:
    void waitSocket(bool forRead, bool forWrite);
    void flushOutgoing();
    void awaitResult();
    void discardPending();
    void rollbackQuietly();
    [[noreturn]] void throwConnectionError(bool serverReached);
    [[noreturn]] void throwClientError(const char *fallback = nullptr);

    pg_conn *m_conn = nullptr;
    const std::atomic<bool> &m_closing;
    int m_wakeFd;
};

// One open connection with its worker thread and FIFO job queue.
//
// Jobs run one at a time in the order submitted; each fulfils its future
// exactly once, also when the connection is closed before or while it runs
// (with the "connection closed" error). close() may be called from the
// owning (GUI) thread at any time: it interrupts the running job at its next
// wait for the server, fails the queued ones, closes the libpq connection and
// joins the thread before returning.
class PgConnection
{
public:
    PgConnection();
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    template<typename T>
    using Future = QFuture<std::shared_ptr<PgOutcome<T>>>;

    template<typename T>
    Future<T> submit(std::function<T(PgSession &)> work)
    {
        auto promise = std::make_shared<QPromise<std::shared_ptr<PgOutcome<T>>>>();
        Future<T> future = promise->future();
        promise->start();
        enqueue([promise, work = std::move(work)](PgSession *session) {
            auto outcome = std::make_shared<PgOutcome<T>>();
            if (!session) {
                outcome->error = closedError();
            } else {
                try {
                    outcome->value = work(*session);
                } catch (const DatabaseError &e) {
                    outcome->error = e;
                } catch (const std::exception &e) {
                    outcome->error = DatabaseError(DatabaseError::Kind::Other, QString::fromUtf8(e.what()));
                }
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        });
        return future;
    }

    void close();

    // The error of a job that the closing of its connection ended.
    static DatabaseError closedError();

    // Opens a second, short-lived connection with settings and runs
    // pg_cancel_backend(pid) on it. Blocking; any thread; never throws.
    static void cancelBackend(PgConnectSettings settings, qint32 pid);

private:
    using Job = std::function<void(PgSession *)>;

    void enqueue(Job job);
    void threadMain();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::atomic<bool> m_closing{false};
    int m_wakeFd = -1;
    std::thread m_thread;
};
