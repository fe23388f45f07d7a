#pragma once

#include "services/db/PgSession.h"

#include <QSet>
#include <QStringList>

// A list of statements as one unit on a session, on the worker thread only
// (PgSession::runTransaction): outside a transaction block, BEGIN, the
// statements and COMMIT; inside the user's open block, a savepoint of its
// own, released at the end, so the work is kept or lost with the user's
// transaction; refused, with nothing sent, inside a failed block. For
// generated statements the settings that decide how a literal reads are given
// the values those statements need, until the unit ends. A statement that
// fails, or one that must change exactly one row and does not, rolls the
// whole unit back (to its savepoint, leaving the user's transaction open) and
// throws (naming that statement). A COMMIT sent and then cut off by the loss
// or the closing of the connection throws the "outcome is unknown" error
// (SQLSTATE 08007); a COMMIT the server answered with ROLLBACK throws too.
//
// The statements can be stopped by the job's owner (CancelGate) until the
// batch's work is about to be kept: a stop rolls the unit back (to its
// savepoint) and throws SQLSTATE 57014. COMMIT (or the savepoint's release)
// is sent only when no stop was asked for; commitSent is called just before.
// The server's warnings and notices of every statement are given back with
// the outcome, or with the error that ended the unit.
class PgTransactionBatch
{
public:
    explicit PgTransactionBatch(PgSession &session);

    BatchOutcome run(const QStringList &statements, const QSet<int> &exactlyOneRow, bool guardSettings,
                     const std::function<void()> &commitSent = {});

private:
    // run() once the batch is known not to be empty.
    BatchOutcome runUnit(const QStringList &statements, const QSet<int> &exactlyOneRow, bool guardSettings,
                         const std::function<void()> &commitSent);
    // run() of the session, its warnings and notices kept with the batch's.
    QueryResult runOne(const QByteArray &sql, PgSession::Stoppable stoppable = PgSession::Stoppable::No);
    // The statements in order, each checked for exactly one row where asked;
    // throws the first failure (the caller rolls back).
    void runStatements(const QStringList &statements, const QSet<int> &exactlyOneRow);
    // Throws the "stopped" error when the owner stopped the batch; past it,
    // no stop can end it. Calls commitSent.
    void passCommitPoint(const std::function<void()> &commitSent);
    BatchOutcome runInsideUserTransaction(const QStringList &statements, const QSet<int> &exactlyOneRow,
                                          bool guardSettings, const std::function<void()> &commitSent);

    PgSession &m_session;
    StatementMessages m_messages;
};
