#pragma once

#include "services/db/DatabaseError.h"
#include "services/db/PgConnectSettings.h"
#include "services/db/PgSession.h"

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
// owning (GUI) thread at any time and returns promptly: it interrupts the
// running job at its next wait for the server, fails the queued ones, and
// joins the thread, which closes the libpq connection. A statement it
// interrupts is also cancelled on the server (from a detached thread, so
// nothing ever waits for that request). A worker inside a libpq call that
// cannot be interrupted (the host name lookup of a connection attempt) is not
// waited for: close() fails its jobs at once and detaches it; it finishes the
// call, frees its connection and ends on its own, touching nothing but its
// own state.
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
        using Outcome = PgOutcome<T>;
        // Settled once: by the job, or by close() abandoning it, whichever
        // comes first.
        struct Settle
        {
            QPromise<std::shared_ptr<Outcome>> promise;
            std::atomic<bool> done{false};

            void operator()(std::shared_ptr<Outcome> outcome)
            {
                if (done.exchange(true))
                    return;
                promise.addResult(std::move(outcome));
                promise.finish();
            }
        };
        auto settle = std::make_shared<Settle>();
        Future<T> future = settle->promise.future();
        settle->promise.start();
        Job job;
        job.run = [settle, work = std::move(work), transaction = m_transaction](PgSession *session) {
            auto outcome = std::make_shared<Outcome>();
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
                // Before the future is settled, so whoever resumes on it reads
                // the state this job left.
                transaction->store(session->transactionState());
            }
            (*settle)(std::move(outcome));
        };
        job.abandon = [settle] {
            auto outcome = std::make_shared<Outcome>();
            outcome->error = PgSession::closedError();
            (*settle)(std::move(outcome));
        };
        enqueue(std::move(job));
        return future;
    }

    void close();

    // The server process id of the session as last (re-)established; no
    // value before it connected or when the server reported none.
    std::optional<qint32> backendPid() const;

    // The session's transaction block as the last finished job left it; any
    // thread.
    SessionTransaction transactionState() const { return m_transaction->load(); }

    // Opens a second, short-lived connection with settings and runs
    // pg_cancel_backend(pid) on it. Blocking; any thread; never throws. The
    // host name lookup and the connection attempt are bounded like any
    // connect (PgConnectSettings::connectTimeout()).
    static void cancelBackend(PgConnectSettings settings, qint32 pid);
    // cancelBackend on a detached thread of its own (never a shared pool
    // that the end of the application waits for); the future finishes when
    // it is done.
    static QFuture<void> cancelBackendDetached(PgConnectSettings settings, qint32 pid);

private:
    struct Job
    {
        std::function<void(PgSession *)> run;
        // Fails the job's future now; its later run() changes nothing.
        std::function<void()> abandon;
    };
    // What the worker thread uses; shared with it, so a detached worker
    // keeps it alive after the PgConnection is gone.
    struct Worker;

    void enqueue(Job job);
    static void threadMain(const std::shared_ptr<Worker> &worker);

    std::shared_ptr<Worker> m_worker;
    std::thread m_thread;
    // Shared with the jobs, which write it on the worker thread.
    std::shared_ptr<std::atomic<SessionTransaction>> m_transaction =
        std::make_shared<std::atomic<SessionTransaction>>(SessionTransaction::None);
};
