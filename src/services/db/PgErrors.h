#pragma once

#include "services/db/DatabaseError.h"
#include "services/db/SessionChanges.h"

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
// closed connection), the error is the server's message alone. An error that
// says the server closed the connection has SQLSTATE 08006 (lost).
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
// with what else the user had in it (alsoLost) and the server's reason when
// it gave one.
DatabaseError transactionLost(const std::optional<DatabaseError> &reason, const SessionChanges &alsoLost = {});
// A session lost inside a transaction under a statement, whose error cause
// gives the reason (SQLSTATE 08006).
DatabaseError transactionLostUnder(const DatabaseError &cause, const SessionChanges &alsoLost = {});
// COMMIT sent, then the connection lost or closed before its answer
// (SQLSTATE 08007, "transaction resolution unknown").
DatabaseError commitOutcomeUnknown(const SessionChanges &alsoLost = {});
// The server ended a session that held what the user set or took (lost), and
// a new one was opened: the user's statement was not run (SQLSTATE 08000),
// with the server's reason when it gave one.
DatabaseError sessionRenewed(const SessionChanges &lost, const std::optional<DatabaseError> &reason);

} // namespace PgErrors
