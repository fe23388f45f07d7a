#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

struct pg_cancel;

// Who asked for a statement: a query tab's run, a table tab's reading, a
// commit of staged edits. A statement can be stopped only by its owner; 0 is
// nobody's (work that no Stop may end).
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
// A request can reach the server before the statement does (the Stop raced
// the send): the server, still idle, drops it. So while the stopped statement
// is in flight the worker sends the request again, a little later each time,
// once the one before it has been carried out.
//
// A Stop is bounded: once stopBound has passed since its first request, and
// the stopped statement has not ended or a request for it has not been
// carried out (a server that cannot be reached for the request, which would
// otherwise keep every later statement waiting), the worker is told to drop
// the session (due() answers Drop, awaitSettled() false).
//
// Shared by a connection's worker (which reports the job and statement it
// runs) and whoever stops an owner's work, from any thread.
class CancelGate : public std::enable_shared_from_this<CancelGate>
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds stopBound{10};

    CancelGate();
    ~CancelGate();
    CancelGate(const CancelGate &) = delete;
    CancelGate &operator=(const CancelGate &) = delete;

    // Worker thread: the job that starts, and its end.
    void jobStarted(StatementOwner owner);
    void jobEnded();

    // Worker thread, around a statement the job's owner may stop: false when
    // the job was asked to stop before it (the statement is then not sent).
    bool beginStatement();
    void endStatement();

    // Worker thread, before the statement after which the job's work can no
    // longer be taken back (a batch's COMMIT): false when the job was asked
    // to stop (it then sends no such statement); once true, the job can no
    // longer be stopped.
    bool passCommitPoint();
    // Whether the running job was asked to stop.
    bool stopRequested();

    // Worker thread, before anything is sent, and after a statement that was
    // stopped: waits while a cancel request is on its way, or until the
    // connection closes (the wake fd is written then). False when the stop's
    // bound passed first: the caller drops the session.
    bool awaitSettled(const std::atomic<bool> &closing);
    // Wakes awaitSettled() to look at closing.
    void wake();

    // Worker thread, while a statement waits for the server. eventFd() turns
    // readable when the gate has news for the worker (a stop, a request
    // carried out): poll it beside the socket. nextDeadline() is when the
    // gate next needs the worker without news (none: only on news). due()
    // takes the news in and says what to do now: nothing, or drop the
    // session (the bound passed); a request due again is sent by due()
    // itself through cancel.
    int eventFd() const { return m_eventFd; }
    std::optional<Clock::time_point> nextDeadline();
    enum class Due { Nothing, Drop };
    Due due(const std::shared_ptr<pg_cancel> &cancel);

    // Worker thread, once the session the requests were sent for is gone
    // (dropped, or opened anew): they can no longer find a statement of this
    // connection, and nothing waits for them any more.
    void forgetRequests();

    // Any thread. Asks the running job to stop when it is owner's (any job
    // when anyOwner): a statement in flight is cancelled on the server through
    // cancel, and no later statement of the job that could be stopped is
    // sent. False when the running job is not one to stop.
    bool stop(StatementOwner owner, const std::shared_ptr<pg_cancel> &cancel, bool anyOwner = false);

private:
    // Under m_mutex: sends one request on a thread of its own.
    void sendRequest(const std::shared_ptr<pg_cancel> &cancel);
    void requestSettled(quint64 session);
    // Makes eventFd() readable.
    void signal();
    void drain();

    std::mutex m_mutex;
    std::condition_variable m_settled;
    bool m_running = false;
    StatementOwner m_owner = 0;
    bool m_inStatement = false;
    bool m_stopRequested = false;
    bool m_pastCommitPoint = false;
    // A request has been sent for the statement in flight.
    bool m_cancelling = false;
    int m_requestsInFlight = 0;
    // Grows with forgetRequests(): a request of an older value settles
    // nothing.
    quint64 m_session = 0;
    // When the stop must have taken effect: set with its first request,
    // kept while the statement runs or a request is on its way.
    std::optional<Clock::time_point> m_stopDeadline;
    // When the request is sent again (the last one was carried out and the
    // statement still runs), and the wait after that one.
    std::optional<Clock::time_point> m_resendAt;
    Clock::duration m_resendDelay{};
    int m_eventFd = -1;
};
