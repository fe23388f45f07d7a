#pragma once

#include "services/db/CancelGate.h"
#include "services/db/DatabaseError.h"
#include "services/db/PgConnectSettings.h"
#include "services/db/PgSession.h"
#include "services/db/WorkLabel.h"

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
// (with the "connection closed" error), or when its owner stops it before it
// ran (with the "stopped" error). stop() ends an owner's work only: its jobs
// still queued are taken out, and its running job is stopped through the
// CancelGate, which never lets a cancel request reach another statement. close() may be called from the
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

    // label: what the job is, for the jobs queued behind it
    // (waitingBehind()).
    template<typename T>
    Future<T> submit(std::function<T(PgSession &)> work, StatementOwner owner = 0, WorkLabel label = {})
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
        job.owner = owner;
        job.label = std::move(label);
        job.run = [settle, work = std::move(work), state = m_state, progress = job.progress](PgSession *session) {
            auto outcome = std::make_shared<Outcome>();
            if (!session) {
                outcome->error = PgSession::closedError();
            } else {
                try {
                    outcome->value = work(*session);
                } catch (const DatabaseError &e) {
                    outcome->error = e;
                    // The server's cancel answers our request, not a
                    // statement_timeout or another session's.
                    if (progress->stopAsked.load() && e.sqlState() == QLatin1String("57014"))
                        outcome->error->setCancelRequested();
                } catch (const std::exception &e) {
                    outcome->error = DatabaseError(DatabaseError::Kind::Other, QString::fromUtf8(e.what()));
                }
                // Before the future is settled, so whoever resumes on it reads
                // the state this job left.
                state->transaction.store(session->reportedTransactionState());
                state->blockSerial.store(session->blockSerial());
                state->publish(session->userSnapshot());
            }
            // Its awaiter may resume (and queue its next job) before the
            // worker has taken this one off: nothing waits behind it now.
            progress->ended.store(true);
            (*settle)(std::move(outcome));
        };
        job.abandon = [settle](const DatabaseError &error) {
            auto outcome = std::make_shared<Outcome>();
            outcome->error = error;
            (*settle)(std::move(outcome));
        };
        enqueue(std::move(job));
        return future;
    }

    void close();

    // Stops owner's work: its queued jobs fail with the "stopped" error
    // without being sent, and its running job is stopped (CancelGate). Any
    // thread; returns at once; never touches another owner's statement.
    void stop(StatementOwner owner);
    // Stops the statement running now, whoever owns it (its job sends no
    // further statement that could be stopped); queued jobs stay.
    void stopRunning();

    // What runs now, when a job of owner waits in the queue behind another
    // owner's job; nothing otherwise (owner 0 included). Any thread.
    std::optional<WorkLabel> waitingBehind(StatementOwner owner) const;
    // Called each time a job is queued (on the thread that submits it) or
    // starts (on the worker thread): what waits behind what may have
    // changed. Set before the first job is submitted.
    void setQueueListener(std::function<void()> listener);

    // The server process id of the session as last (re-)established; no
    // value before it connected or when the server reported none.
    std::optional<qint32> backendPid() const;

    // No job runs or waits: transactionState() is where the session stands
    // until the next job is submitted. Any thread.
    bool isIdle() const;

    // The session's transaction block as the last finished job left it; any
    // thread.
    SessionTransaction transactionState() const { return m_state->transaction.load(); }
    // PgSession::blockSerial() as the last finished job left it.
    quint64 blockSerial() const { return m_state->blockSerial.load(); }
    // PgSession::userSnapshot() as the last finished job left it, its serial
    // growing with every job; any thread.
    UserSessionSnapshot userSnapshot() const;
    // Called on the worker thread with that snapshot as each job ends,
    // before its future is settled (so an event it posts to the GUI thread
    // comes before the future's). Any thread.
    void setSnapshotListener(std::function<void(const UserSessionSnapshot &)> listener);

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
        StatementOwner owner = 0;
        WorkLabel label;
        // Shared with the job's run(): whether stop() or stopRunning() asked
        // it to stop, and whether its outcome is settled.
        struct Progress
        {
            std::atomic<bool> stopAsked{false};
            std::atomic<bool> ended{false};
        };
        std::shared_ptr<Progress> progress = std::make_shared<Progress>();
        std::function<void(PgSession *)> run;
        // Fails the job's future now with the error; its later run() changes
        // nothing.
        std::function<void(const DatabaseError &)> abandon;
    };
    // What the last finished job left the session in.
    struct SessionState
    {
        std::atomic<SessionTransaction> transaction{SessionTransaction::None};
        std::atomic<quint64> blockSerial{0};

        // Keeps the snapshot with the next serial and hands it to the
        // listener.
        void publish(UserSessionSnapshot snapshot);

        mutable std::mutex mutex;
        UserSessionSnapshot snapshot;
        std::function<void(const UserSessionSnapshot &)> listener;
    };
    // What the worker thread uses; shared with it, so a detached worker
    // keeps it alive after the PgConnection is gone.
    struct Worker;

    void enqueue(Job job);
    static void threadMain(const std::shared_ptr<Worker> &worker);

    std::shared_ptr<Worker> m_worker;
    std::thread m_thread;
    // Shared with the jobs, which write it on the worker thread.
    std::shared_ptr<SessionState> m_state = std::make_shared<SessionState>();
};
