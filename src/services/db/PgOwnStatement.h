#pragma once

#include "models/QueryResult.h"

#include <QByteArray>

class PgSession;

// A statement the application sends on its own (PgSession::runOwn()), on the
// worker thread only: inside the user's open block within a savepoint of its
// own, released when it succeeds and rolled back to (then released) when it
// fails, the settings that keep values' texts exact set inside it and the
// user's own put back before its release; outside a block with those
// settings in a block of its own. Cut off by the loss of the session inside
// the user's block, it leaves the news of the lost transaction for the
// user's next statement.
class PgOwnStatement
{
public:
    explicit PgOwnStatement(PgSession &session);

    QueryResult run(const QByteArray &sql);

private:
    QueryResult runWithinSavepoint(const QByteArray &sql);
    // Rolls back to the savepoint and releases it; changes nothing on a lost
    // or closing session.
    void leaveSavepointQuietly();

    PgSession &m_session;
};
