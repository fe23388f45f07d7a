#pragma once

#include "models/QueryResult.h"
#include "services/db/CancelGate.h"
#include "services/db/DatabaseError.h"
#include "services/db/PgConnectSettings.h"
#include "services/db/SessionSettings.h"
#include "services/db/SessionTransaction.h"
#include "services/db/UserSessionTracker.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

struct pg_conn;
struct pg_cancel;
struct pg_result;

// The libpq connection as a job sees it, on the worker thread only. Every
// wait for the server can be interrupted by PgConnection::close(), which makes
// it throw the "connection closed" error. Around the libpq calls that cannot
// be interrupted (a connection attempt's host name lookup) the session sets
// blocking, after which it reads closing, so close() knows not to wait.
//
// The session is the user's: a transaction block a user's statement opened
// is theirs to end. What the application sends on its own (pages, key
// lookups, catalogue reads, a cursor's statements, a commit of staged edits)
// never decides that transaction's fate: inside the user's block it runs
// within a savepoint of its own, rolled back to when it fails, and a loss of
// the session is told to the user's next statement only (reviveIfLost()).
class PgSession
{
public:
    using Deadline = std::chrono::steady_clock::time_point;

    PgSession(const std::atomic<bool> &closing, int wakeFd, std::atomic<bool> &blocking, CancelGate &gate);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    // Opens the connection, then sets the session's DateStyle output to ISO
    // and asks for float texts that round-trip (and, on a SQL_ASCII server,
    // for the bytes unchanged: client_encoding SQL_ASCII), and reads the
    // settings generated statements depend on. Throws DatabaseError with the
    // kind that tells an unknown host, an unreachable server, an attempt that
    // took longer than PgConnectSettings::connectTimeout() and a missing
    // password apart.
    void connect(const PgConnectSettings &settings);
    // The server process id of the open connection, if any.
    std::optional<qint32> backendPid() const;
    // The server's version number (150004 for 15.4); 0 without a connection.
    int serverVersion() const;

    // Whether the job's owner may stop a statement (CancelGate).
    enum class Stoppable { No, Yes };
    // How large a result can be: a user's statement may give any number of
    // rows, read one at a time so that libpq and the row store never hold a
    // huge result both at once; a page (or a catalogue read) is bounded, and
    // read in one piece.
    enum class Rows { Unbounded, Bounded };
    // Runs one statement through the extended protocol without parameters,
    // reading text-format rows one at a time. Rows are kept only when
    // keepRows. A COPY ... TO STDOUT succeeds with its tag ("COPY n") and the
    // rows it wrote as one text column, "COPY" (none for the binary format);
    // a COPY ... FROM STDIN fails, as there is no data to send. Either way
    // the session is ready for the next statement. On a session the server
    // has said it ends, nothing is sent: throws the server's message. Nothing
    // is sent while a cancel request is on its way (CancelGate); a Stoppable
    // statement whose job was asked to stop is not sent (the "stopped"
    // error). Throws DatabaseError.
    QueryResult run(const QByteArray &sql, bool keepRows = true, Stoppable stoppable = Stoppable::No,
                    Rows rows = Rows::Unbounded);
    // run() for a statement of the user's. A COMMIT or END that would close
    // the session's open transaction, sent and then cut off by the loss of
    // the connection, throws the "outcome is unknown" error (SQLSTATE 08007):
    // the server may have committed before the connection went. Any other
    // statement cut off so inside the user's transaction block throws the
    // "lost inside a transaction" error (SQLSTATE 08006) with the server's
    // reason: this is where that loss is told. The session settings count as
    // unknown afterwards (it may have changed them).
    QueryResult runStatement(const QByteArray &sql);
    // run() for a statement the application sends on its own (a page, a
    // seek, a key lookup, a catalogue read, a cursor's DECLARE, FETCH or
    // CLOSE), whose result is bounded (Rows::Bounded). Inside the user's open block it runs within a savepoint that is
    // released when it succeeds and rolled back to (then released) when it
    // fails, so the block goes on as the user left it either way; what it
    // did (a declared cursor) stays in the block. When the session's settings
    // would give other texts than the exact ones (SessionSettings), it runs
    // with values of its own that last only for it: set inside that
    // savepoint and put back before its release, or outside any block in a
    // block of its own. In a failed block it is sent as it is (and refused by
    // the server, which changes nothing). Cut off by the loss of the session
    // inside the user's block, it fails with its own error and leaves the
    // news of the lost transaction for the user's next statement.
    QueryResult runOwn(const QByteArray &sql);

    // The settings the user changed for this session (SET, SET ROLE) that a
    // reading in another session takes over, so that it reads what this one
    // would: the name and value of each, the role last. Left out: those of
    // the connection itself and of transactions, and custom settings (the
    // server does not list them). Sends one read the first time after a
    // statement of the user's.
    SessionSettings::Changes settingsToCarry();
    // On a session of a reading of its own (ReadingSessions): opens a
    // read-only REPEATABLE READ transaction, sets the carried settings in it
    // and the values generated reads need (SessionSettings), then runs
    // declare and fetch, and gives fetch's rows. Without carried settings the
    // statements go to the server in one flight (libpq's pipeline mode),
    // each on its own and the ones after a failed one skipped: a first page
    // costs one round trip.
    QueryResult beginReading(const SessionSettings::Changes &carried, const QByteArray &declare,
                             const QByteArray &fetch);
    // For a session that serves readings only: the server ends it should a
    // reading's transaction stay idle longer than idleBound (a safety net
    // beside the reading's own bound; none when 0, and servers before 9.6
    // have none), and
    // compiles no query (JIT): a cursor over a large relation is costed as
    // if read whole, so the server would compile it first, tens of
    // milliseconds before a page of a few hundred rows.
    void setUpForReadings(std::chrono::milliseconds idleBound);

    // Throws unless standard_conforming_strings is on: generated statements
    // quote values in that form only.
    void requireStandardStrings() const;
    bool standardConformingStrings() const;
    // The checks for every generated statement: standard_conforming_strings
    // is on, and the client encoding is UTF8 or both the server and client
    // encodings are SQL_ASCII (bytes pass unchanged, so the statement's
    // UTF-8 is stored as sent).
    void requireGeneratedForm() const;
    bool utf8ClientEncoding() const;
    bool serverEncodingIs(const char *name) const;
    bool bytesPassUnchanged() const;
    // True while the session is inside a transaction block (also a failed one).
    bool inTransaction() const;
    // The transaction block the session is in between statements; None
    // without a working connection (a lost session's transaction is gone).
    SessionTransaction transactionState() const;
    // What the user is shown of it: a transaction lost with the session
    // stands as it was until the user has been told.
    SessionTransaction reportedTransactionState() const;

    // The statements as one unit (PgTransactionBatch; see DatabaseService):
    // BEGIN ... COMMIT, or inside the user's open block a savepoint. For
    // generated statements (guardSettings) the settings that decide how a
    // literal reads are given the values those statements need, until its
    // end. Its statements can be stopped (the job's owner) until COMMIT (or
    // the savepoint's release) is sent; commitSent, when given, is called on
    // the worker thread just before that.
    BatchOutcome runTransaction(const QStringList &statements, const QSet<int> &exactlyOneRow,
                                bool guardSettings = false, const std::function<void()> &commitSent = {});

    // Run first by every operation on an open session: when the server
    // ended the session (restart, pg_terminate_backend, a network drop),
    // which its last message tells before the connection may have closed,
    // it is re-established once with the same settings. Nothing that ran on
    // the lost session is sent again. A transaction of the user's lost with
    // it (which the server rolled back) is news for the user: an operation of
    // the user's (forUser) throws it (SQLSTATE 08006, with the server's
    // reason when it gave one) after re-establishing the session, so the
    // user's statement is not run outside the transaction it was meant for,
    // and also when an operation of the application's own re-established the
    // session earlier; the application's own operations run on. A loss that
    // cut off a user's statement was told by it and is not told again. The
    // error also lists what else the user had set or taken in the lost
    // session (UserSessionTracker). Without a lost transaction, a session
    // that held any of that does not run the user's next statement either:
    // it throws the "session renewed" error (SQLSTATE 08000) listing it, once;
    // the statement after it runs. A session that held nothing of the
    // user's is renewed without a word.
    // Throws the error of a failed attempt; the next operation tries again.
    void reviveIfLost(bool forUser);
    // Tracks what the user's statements change in this session from now on,
    // through every re-establishment (UserSessionTracker), and reads who the
    // session is. Only the user's session is tracked.
    void trackUser();
    // The user's session as things stand: its transaction (Lost while a
    // transaction lost with the session has not been told), identity, what
    // the user changed, how often it was re-established.
    UserSessionSnapshot userSnapshot() const;
    // The connection is being closed, or the session can take no statement.
    bool isClosingOrLost() const;

    // Grows whenever the session leaves a transaction block (COMMIT,
    // ROLLBACK, their AND CHAIN forms, a lost session) and with every
    // (re-)established connection: what was declared in a block is gone once
    // it has grown.
    quint64 blockSerial() const { return m_blockSerial; }

    // Called on the worker thread after every (re-)established connection
    // with the new cancel handle and server process id.
    void setBackendListener(std::function<void(std::shared_ptr<pg_cancel>, qint32)> listener)
    {
        m_onBackend = std::move(listener);
    }

    void finish();

    // The handle of libpq's cancel request for the open connection (no value
    // before connecting). Usable from any thread, also after finish().
    std::shared_ptr<pg_cancel> cancelHandle() const { return m_cancel; }

    // The error of a job that the closing of its connection ended.
    static DatabaseError closedError();

private:
    // Reads the results of run()'s statement through the waits below.
    friend class PgResultReader;
    // Runs runTransaction()'s unit with the session's own settings and
    // rollback.
    friend class PgTransactionBatch;
    // Run runOwn(), and the openings of readings.
    friend class PgOwnStatement;
    friend class PgReading;

    template<typename Call>
    auto uninterruptible(Call call);
    // Held while a statement is on its way: a stoppable one is the one a
    // stop() cancels until the guard goes or end() is called.
    class StatementInFlight
    {
    public:
        explicit StatementInFlight(CancelGate *gate)
            : m_gate(gate)
        {
        }
        ~StatementInFlight()
        {
            if (m_gate)
                m_gate->endStatement();
        }
        StatementInFlight(const StatementInFlight &) = delete;
        StatementInFlight &operator=(const StatementInFlight &) = delete;
        // The statement has ended: its cancel requests are let finish
        // (PgSession::settleStop()).
        void end(PgSession &session)
        {
            if (!m_gate)
                return;
            std::exchange(m_gate, nullptr)->endStatement();
            session.settleStop();
        }

    private:
        CancelGate *m_gate;
    };
    // What every statement sent waits for and checks first: a connection
    // not ended by the server nor being closed, and no cancel request on its
    // way that could find the statement. Throws when it may not be sent
    // (stopped: a stoppable statement whose owner stopped it meanwhile).
    StatementInFlight startStatement(Stoppable stoppable);
    // Polls a started connection (or reset) until it is open, then sets the
    // session up. Throws; leaves m_conn to the caller.
    void completeConnection(int firstState, int (*poll)(pg_conn *), Deadline deadline);
    // libpq's notice receiver (this session is its argument): keeps the
    // warnings and notices of the statement running (m_messages).
    static void receiveNotice(void *session, const pg_result *notice);
    // After a statement that was stopped: waits for its cancel requests to be
    // carried out, and drops the session when the stop's bound passes first.
    void settleStop();
    // Closes the connection under the session, as a server that ended it
    // would: the server ends what it runs once it sees the connection go
    // (client_connection_check_interval), the next operation opens a new
    // session (reviveIfLost()), and a transaction open in it is lost with the
    // reason. The error is what the statement cut off by it fails with.
    DatabaseError dropSession(const DatabaseError &reason);
    // Whether the session can take no statement: no connection, a broken
    // one, or one the server has said it ends.
    bool isLost() const;
    // isLost(), after reading what an idle session's server has sent.
    bool sessionLost();
    // Whether the session, inside the user's transaction block before
    // (the state an operation began in), was lost under the statement
    // that just failed (not closed on purpose).
    bool lostUnder(SessionTransaction before) const;
    // Notes that the user's transaction went with the session, for the
    // user's next statement to tell.
    void noteLostTransaction(const std::optional<DatabaseError> &reason, SessionTransaction state);
    // The setting changes a generated statement of this use needs, reading
    // the settings first when they are unknown; none in a failed block.
    SessionSettings::Changes settingsChanges(SessionSettings::Use use);
    void readSettings();
    // Frees the notifications libpq has read (after a LISTEN): they are not
    // shown, and kept they would pile up for the life of the session.
    void dropNotifications();
    // Waits until the socket is ready; false when the deadline passed first.
    bool waitSocket(bool forRead, bool forWrite, std::optional<Deadline> deadline = std::nullopt);
    void flushOutgoing();
    void awaitResult();
    void rollbackQuietly();
    [[noreturn]] void throwConnectionError(bool serverReached);
    [[noreturn]] void throwClientError();

    pg_conn *m_conn = nullptr;
    std::shared_ptr<pg_cancel> m_cancel;
    const std::atomic<bool> &m_closing;
    int m_wakeFd;
    std::atomic<bool> &m_blocking;
    CancelGate &m_gate;
    quint64 m_blockSerial = 0;
    std::function<void(std::shared_ptr<pg_cancel>, qint32)> m_onBackend;
    // A transaction of the user's lost with the session, until a user's
    // statement is told (also through failed attempts to re-establish it,
    // and through the application's own operations meanwhile), with the
    // server's reason when it gave one.
    bool m_lostInTransaction = false;
    std::optional<DatabaseError> m_lostReason;
    SessionTransaction m_lostState = SessionTransaction::None;
    // The warnings and notices of the statement running, from its start.
    StatementMessages m_messages;
    // What the user changed in the session; what a lost one held.
    UserSessionTracker m_user;
    // Why the server ended a session whose renewal the user is yet to hear.
    std::optional<DatabaseError> m_renewalReason;
    // The server's last message (a FATAL or PANIC error that came while no
    // statement ran): the session is over, whether or not its connection has
    // closed yet.
    std::optional<DatabaseError> m_endedByServer;
    // The settings as last read; absent when a statement may have changed
    // them since.
    std::optional<SessionSettings> m_settings;
    // lc_monetary and DateStyle as the session was opened (empty when they
    // could not be read).
    QByteArray m_connectMonetary;
    QByteArray m_connectDateStyle;
    // settingsToCarry() as last read; absent when a statement may have
    // changed them since.
    std::optional<SessionSettings::Changes> m_carried;
};
