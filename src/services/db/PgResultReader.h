#pragma once

#include "models/QueryResult.h"
#include "services/db/DatabaseError.h"

#include <optional>

class PgSession;
struct pg_conn;
struct pg_result;

// Reads the results of the statement a PgSession has just sent, on the
// worker thread only: text-format rows one at a time into the row store,
// the lines of a COPY TO STDOUT, a COPY FROM STDIN refused. Every wait goes
// through the session, so closing the connection interrupts it.
class PgResultReader
{
public:
    explicit PgResultReader(PgSession &session);

    // The statement's rows (when keepRows), tag and affected rows, and the
    // error the server failed it with, if any.
    struct Outcome
    {
        QueryResult result;
        std::optional<DatabaseError> failure;
    };

    // Reads every result of the statement to its end, so the session is
    // ready for the next one. Throws DatabaseError when the connection
    // fails or closes, and when the rows do not fit in memory (after
    // reading the rest of them unkept).
    Outcome readAll(bool keepRows);

private:
    void discardPending();
    // Ends a COPY FROM STDIN the server waits on with a reason (the
    // statement then fails); and the error that failure is reported as.
    void refuseCopyIn();
    static DatabaseError copyInRefusedError(const pg_result *result);
    // Reads a COPY TO STDOUT to its end, keeping each row's text (without
    // its line feed) as a one-column result in out when given.
    void readCopyOut(QueryResult *out);

    // The session's own waits and errors.
    void awaitResult();
    void flushOutgoing();
    bool waitSocket(bool forRead, bool forWrite);
    [[noreturn]] void throwClientError();

    PgSession &m_session;
    pg_conn *m_conn;
};
