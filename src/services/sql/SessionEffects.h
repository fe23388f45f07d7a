#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// What one SQL text of the user's may change in the session that runs it,
// read from the text alone (SQLTokenizer; several statements separated by
// semicolons are read one by one). A plain value; any thread.
//
// What it reads:
// - SET [SESSION | LOCAL] name { TO | = } ..., SET TIME ZONE (timezone),
//   SET SCHEMA (search_path), SET NAMES (client_encoding), SET XML OPTION
//   (xmloption), SET SESSION CHARACTERISTICS AS TRANSACTION ...
//   (default_transaction_isolation, _read_only, _deferrable): the names set.
//   SET TRANSACTION and SET CONSTRAINTS last for one transaction and change
//   nothing here. RESET name, RESET ALL, DISCARD ALL.
// - SET [LOCAL] ROLE, SET SESSION AUTHORIZATION and their RESET: the identity
//   (these two are never listed as setting names).
// - set_config('x.y', value, is_local) whose first argument is a plain
//   string literal: the name, set for the session or (is_local written as
//   true) for the transaction. Any other first argument: possibly changed.
// - CREATE TEMP / TEMPORARY ..., anything created in pg_temp, SELECT ... INTO
//   TEMP, DISCARD TEMP: temporary objects. DROP and ALTER may remove or
//   rename one (dropsOrAlters).
// - PREPARE / DEALLOCATE, LISTEN / UNLISTEN, DECLARE ... WITH HOLD / CLOSE.
// - pg_advisory_lock, pg_try_advisory_lock, their _shared forms,
//   pg_advisory_unlock(_shared) and pg_advisory_unlock_all: session-level
//   advisory locks. The _xact_ forms end with the transaction and count for
//   nothing.
// - DO, CALL, LOAD, SET SEED and setseed(), and every call of a function
//   that is not on a fixed list of built-ins known to leave the session as
//   it was (string, number, date, JSON and array functions, aggregates and
//   window functions, catalogue and size lookups, sequence functions,
//   current_setting, pg_sleep, ...): possibly changed. A function named with
//   a schema other than pg_catalog is never on that list.
//
// Function calls are looked for where a statement runs expressions: SELECT,
// VALUES, TABLE, WITH, INSERT, UPDATE, DELETE, MERGE, EXPLAIN, COPY, PREPARE,
// DECLARE, and the query of CREATE TABLE / MATERIALIZED VIEW ... AS. Other DDL
// (a column default, an index expression, a function body) runs nothing as it
// is written. What runs out of sight is not seen: triggers, rules, column
// defaults, views' and functions' own calls, a placeholder set inside a
// function. The text is read as the server reads it with
// standard_conforming_strings on.
struct SessionEffects
{
    // Setting names, lower case, custom ones as x.y; in the order written,
    // each once per list.
    QStringList settingsSet;      // for the session
    QStringList localSettingsSet; // for the transaction block (SET LOCAL)
    QStringList settingsReset;    // RESET name
    bool resetAll = false;        // RESET ALL: every setting but the identity
    bool discardAll = false;      // DISCARD ALL: everything of the session

    bool identity = false;             // session_user or current_user may change
    bool temporaryObjects = false;     // a temporary object may be created or dropped
    bool dropsOrAlters = false;        // DROP or ALTER of some object
    bool preparedStatements = false;   // PREPARE, DEALLOCATE
    bool listening = false;            // LISTEN, UNLISTEN
    bool advisoryLocks = false;        // session-level advisory locks taken or released
    bool holdCursors = false;          // DECLARE ... WITH HOLD, CLOSE
    bool possiblyChanged = false;      // an effect that cannot be known
    // The calls (and DO, CALL, LOAD, SET SEED) that make it possibly changed,
    // as written (lower case, schema included), each once.
    QStringList unknownCalls;

    // The effects of text, which may hold several statements.
    static SessionEffects of(QStringView text);

    // Nothing of the session changes.
    bool isEmpty() const;
    // Something the server can be asked about may have changed: the
    // identity, temporary objects, prepared statements, channels, advisory
    // locks, held cursors.
    bool touchesServerState() const;
};
