#pragma once

#include "services/db/DatabaseError.h"

#include <QString>

#include <optional>

struct pg_result;

// The errors of the database worker: those read from libpq (its texts and
// the server's error fields) and the fixed ones the session raises itself.
namespace PgErrors {

// libpq's text without its trailing line breaks.
QString trimmedClientText(const char *text);
// An error libpq reports in its own words. When the server's last message is
// in it ("FATAL:  terminating connection ...", then libpq's lines about the
// closed connection), the error is the server's message alone.
DatabaseError fromClientText(const QString &text);
// The error of a failed result: the server's message, detail and SQLSTATE.
DatabaseError fromResult(const pg_result *result);

// A statement sent to a worker without a connection.
DatabaseError notConnected();
// A job that the closing of its connection ended.
DatabaseError closed();
// A statement its owner stopped before it was sent (SQLSTATE 57014, as the
// server's own "canceling statement due to user request").
DatabaseError stopped();
// A Stop that had not taken effect within CancelGate::stopBound (the server
// could not be reached for the cancel request): the session was closed
// (SQLSTATE 08006).
DatabaseError stopUnanswered();
// A connection attempt that took longer than its bound.
DatabaseError timedOut();
// The session is gone and could not be used (SQLSTATE 08006).
DatabaseError connectionLost();
// A session lost inside a transaction, re-established since (SQLSTATE 08006),
// with the server's reason when it gave one.
DatabaseError transactionLost(const std::optional<DatabaseError> &reason);
// A session lost inside a transaction under a statement, whose error cause
// gives the reason (SQLSTATE 08006).
DatabaseError transactionLostUnder(const DatabaseError &cause);
// COMMIT sent, then the connection lost or closed before its answer
// (SQLSTATE 08007, "transaction resolution unknown").
DatabaseError commitOutcomeUnknown();

} // namespace PgErrors
