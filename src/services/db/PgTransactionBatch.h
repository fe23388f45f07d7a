#pragma once

#include <QSet>
#include <QStringList>

class PgSession;

// BEGIN, a list of statements and COMMIT as one unit on a session, on the
// worker thread only (PgSession::runTransaction): refused, with nothing sent,
// inside a transaction the session already holds; for generated statements
// the settings that decide how a literal reads are given the values those
// statements need, until COMMIT. A statement that fails, or one that must
// change exactly one row and does not, rolls the whole unit back and throws
// (naming that statement). A COMMIT sent and then cut off by the loss or the
// closing of the connection throws the "outcome is unknown" error (SQLSTATE
// 08007); a COMMIT the server answered with ROLLBACK throws too.
class PgTransactionBatch
{
public:
    explicit PgTransactionBatch(PgSession &session);

    void run(const QStringList &statements, const QSet<int> &exactlyOneRow, bool guardSettings);

private:
    PgSession &m_session;
};
