#pragma once

#include "services/db/SessionTransaction.h"
#include "services/db/UserSessionSnapshot.h"

#include <optional>

class PgSession;
struct QueryResult;
struct SessionEffects;

// What the user changed in, or took for, the session the user's statements
// run in (SessionChanges), and who the session is (SessionIdentity); on the
// worker thread, beside the PgSession it serves.
//
// The settings come from the statements' text (SessionEffects), kept as the
// server keeps them: set in a transaction block, they stand once it commits
// and are gone when it rolls back (a ROLLBACK TO SAVEPOINT is not followed:
// they stay listed); SET LOCAL lasts until the block ends. What the server
// can be asked about (the identity, temporary objects, prepared statements,
// channels, advisory locks, cursors WITH HOLD) is read from it after each
// statement that may have changed it (and when a block that did so ends),
// with one statement of the application's own (PgSession::runOwn(), which
// leaves the user's transaction as it was). Inside a failed block nothing can
// be read: the last values stand, the identity marked uncertain, and they are
// read again once the block has ended.
//
// When the server ends the session, what it held is the user's news: told
// with the lost transaction when there was one (tellLoss(), or with the
// 08006 error of reviveIfLost), else kept for the user's next statement
// (takeNews()) once the session is re-established.
class UserSessionTracker
{
public:
    // Tracks from now on (the user's session; sessions of readings are not
    // tracked) and reads the identity.
    void enable(PgSession &session);
    bool enabled() const { return m_enabled; }

    // A session was opened or re-established: nothing of an earlier one is
    // here. Reads the identity (when enabled).
    void sessionOpened(PgSession &session);

    // After each statement of the user's: effects are the statement's
    // (SessionEffects::of), before the transaction block the session was in
    // as it was sent. result is the statement's when it succeeded;
    // serverError whether the server answered it with an error (so it may
    // have run in part).
    void afterStatement(PgSession &session, const SessionEffects &effects, SessionTransaction before,
                        const QueryResult *result, bool serverError);

    // The session is lost under a statement of the user's inside a
    // transaction, which tells the user so now: what else it held, told with
    // it (empty when nothing); the loss brings no later news.
    SessionChanges tellLoss();
    // The server ended the session and it is about to be re-established:
    // what it held becomes news for the user's next statement, unless told
    // already.
    void sessionLost();
    // The session was re-established.
    void renewed() { ++m_renewals; }
    // What the last lost session held that the user has not been told of.
    bool hasNews() const { return m_news.has_value(); }
    SessionChanges takeNews();

    const SessionIdentity &identity() const { return m_identity; }
    SessionChanges changes() const;
    quint64 renewals() const { return m_renewals; }

private:
    // Reads what the server can tell; false when it could not be read (the
    // session in a failed block, or the read failed: stopped, or cut off by
    // the loss of the session, which the next operation finds). Never
    // throws: the user's statement keeps its outcome.
    bool readServerState(PgSession &session);
    // What the session holds that a transaction lost with it does not
    // account for: all but the settings the open block made.
    SessionChanges heldBeyondTheBlock() const;
    void applySettings(const SessionEffects &effects, bool inBlockNow);
    bool holdsServerState() const;

    bool m_enabled = false;
    SessionIdentity m_identity;
    // Settings for the session (including those set in the open block), the
    // same as the open block began, and the block's SET LOCAL ones.
    QStringList m_settings;
    QStringList m_settingsAtBlockStart;
    QStringList m_localSettings;
    // As read from the server.
    SessionChanges m_server;
    bool m_possiblyChanged = false;
    // The server's state wants reading as soon as it can be read.
    bool m_readPending = false;
    // A statement of the open block may have changed the server's state,
    // which its end may undo.
    bool m_blockTouched = false;
    // The loss of the session was told with its transaction.
    bool m_lossTold = false;
    std::optional<SessionChanges> m_news;
    quint64 m_renewals = 0;
};
