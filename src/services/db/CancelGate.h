#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

struct pg_cancel;

// Who asked for a statement: a query tab's run, a table tab's reading. A
// statement can be stopped only by its owner; 0 is nobody's (work that no Stop
// may end, such as a commit).
using StatementOwner = quint64;

// Stops the statements of one owner on one connection, and nobody else's.
//
// The server cancels whatever its process runs when a cancel request
// arrives, so a request sent for one statement could hit the next one. The
// gate keeps that from happening: a cancel request is sent only while a
// statement its owner may stop is in flight, and the worker sends nothing
// more (not the job's next statement, not the next job) until the request has
// been carried out. The server ignores a request that finds its process idle,
// and one that arrived before the next statement was sent is handled before
// it is read. A job asked to stop while none of its statements is in flight
// (between them, or in statements no owner may stop: a savepoint, a
// ROLLBACK) sends no further statement that could be stopped.
//
// Shared by a connection's worker (which reports the job and statement it
// runs) and whoever stops an owner's work, from any thread.
class CancelGate : public std::enable_shared_from_this<CancelGate>
{
public:
    // Worker thread: the job that starts, and its end.
    void jobStarted(StatementOwner owner);
    void jobEnded();

    // Worker thread, around a statement the job's owner may stop: false when
    // the job was asked to stop before it (the statement is then not sent).
    bool beginStatement();
    void endStatement();

    // Worker thread, before anything is sent: waits while a cancel request is
    // on its way, or until the connection closes (the wake fd is written
    // then).
    void awaitSettled(const std::atomic<bool> &closing);
    // Wakes awaitSettled() to look at closing.
    void wake();

    // Any thread. Asks the running job to stop when it is owner's (any job
    // when anyOwner): a statement in flight is cancelled on the server through
    // cancel, and no later statement of the job that could be stopped is
    // sent. False when the running job is not one to stop.
    bool stop(StatementOwner owner, const std::shared_ptr<pg_cancel> &cancel, bool anyOwner = false);

private:
    void requestSettled();

    std::mutex m_mutex;
    std::condition_variable m_settled;
    bool m_running = false;
    StatementOwner m_owner = 0;
    bool m_inStatement = false;
    bool m_stopRequested = false;
    int m_requestsInFlight = 0;
};
