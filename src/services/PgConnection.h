#pragma once

#include "services/DatabaseError.h"
#include "services/PgConnectSettings.h"
#include "services/PgSession.h"

#include <QFuture>
#include <QPromise>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The outcome of one job: a value, or the error that ended it.
template<typename T>
struct PgOutcome
{
    T value{};
    std::optional<DatabaseError> error;
};

// One open connection with its worker thread and FIFO job queue.
//
// Jobs run one at a time in the order submitted; each fulfils its future
// exactly once, also when the connection is closed before or while it runs
// (with the "connection closed" error). close() may be called from the
// owning (GUI) thread at any time: it interrupts the running job at its next
// wait for the server, fails the queued ones, closes the libpq connection and
// joins the thread before returning. A statement it interrupts is also
// cancelled on the server (in the background), so abandoned work does not go
// on running there.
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
                outcome->error = PgSession::closedError();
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
    // Guarded by m_mutex: whether a job runs, and the cancel handle of the
    // session as of the last finished job.
    bool m_running = false;
    std::shared_ptr<pg_cancel> m_cancel;
    int m_wakeFd = -1;
    std::thread m_thread;
};
