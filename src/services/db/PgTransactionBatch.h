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
class PgTransactionBatch
{
public:
    explicit PgTransactionBatch(PgSession &session);

    BatchEnd run(const QStringList &statements, const QSet<int> &exactlyOneRow, bool guardSettings);

private:
    // The statements in order, each checked for exactly one row where asked;
    // throws the first failure (the caller rolls back).
    void runStatements(const QStringList &statements, const QSet<int> &exactlyOneRow);
    BatchEnd runInsideUserTransaction(const QStringList &statements, const QSet<int> &exactlyOneRow,
                                                 bool guardSettings);

    PgSession &m_session;
};
