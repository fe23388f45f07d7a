#pragma once

#include "models/StatementMessages.h"

// Where the database session stands after its last finished statement:
// outside any transaction block, inside one that a user's BEGIN opened, or
// inside one that a failed statement aborted (which only ROLLBACK can end
// usefully: the server answers COMMIT with ROLLBACK there).
enum class SessionTransaction { None, Open, Failed };

// Where the work of a batch of statements went (DatabaseService::
// executeInTransaction): its own transaction committed, or it ran inside the
// user's open transaction, within a savepoint now released, and is kept or
// lost with that transaction.
enum class BatchEnd { Committed, InUserTransaction };

// What a batch of statements that did not fail gives back: where its work
// went, and the server's warnings and notices of all its statements (a
// trigger's RAISE NOTICE; those of COMMIT too, where deferred triggers run).
// Reads as its BatchEnd.
struct BatchOutcome
{
    BatchOutcome(BatchEnd end = BatchEnd::Committed, StatementMessages messages = {})
        : end(end)
        , messages(std::move(messages))
    {
    }
    operator BatchEnd() const { return end; }

    BatchEnd end;
    StatementMessages messages;
};
