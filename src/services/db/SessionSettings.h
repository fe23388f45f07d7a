#pragma once

#include "models/ResultRows.h"

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

// The session settings that decide how the server writes a value as text, or
// reads a literal back, and what generated statements need of them.
//
// A user may change any of them from a query tab (SET, RESET ALL, DISCARD
// ALL bringing back a database default); the user's own statements keep what
// was set. Generated statements must not depend on it: keys, seeks and INSERT
// texts are the server's text of a value, which must read back as exactly
// that value, and rows read under another setting would carry other texts.
//
//   extra_float_digits  below 1 (below 3 before PostgreSQL 12) rounds floats,
//                       so two keys print alike                        reads
//   DateStyle           only ISO output reads back the same under every field
//                       order and keeps numeric UTC offsets; the field order
//                       stays the user's, for what the user types      reads
//   IntervalStyle       sql_standard output ('-1 2:00:00') reads back as
//                       another value under the other styles           reads
//   lc_monetary         money is written and read in the locale's form; it
//                       stays what it was when the session was opened,
//                       the form the rows were shown in         reads, writes
//   array_nulls         off reads NULL in an array literal as the text
//                       'NULL' (another row's key)    reads (seeks), writes
//
// Left as the user set them: TimeZone (ISO output carries the UTC offset, so
// a value reads back the same in every zone; a value typed without one is
// read in the user's zone, as psql would), bytea_output (both forms read back
// as the same bytes), search_path (only the text of reg* types depends on it).
//
// A plain value type; any thread.
struct SessionSettings
{
    QByteArray extraFloatDigits;
    QByteArray dateStyle;
    QByteArray intervalStyle;
    QByteArray lcMonetary;
    QByteArray arrayNulls;

    // What a generated statement does with values: reads them as text, or
    // writes literals (the statements of a commit).
    enum class Use { Read, Write };
    // Setting names with the values to give them, in a fixed order.
    using Changes = std::vector<std::pair<QByteArray, QByteArray>>;

    // A query whose one row holds the five settings in member order.
    static QByteArray query();
    // The settings from that query's result; nothing when it is not one row
    // of five non-NULL texts.
    static std::optional<SessionSettings> fromRow(const ResultRows &rows);

    // The changes a generated statement of this use needs; empty when these
    // settings serve it as they are. connectMonetary is lc_monetary as the
    // session was opened with it (empty: unknown, left alone).
    Changes changesFor(Use use, const QByteArray &connectMonetary, int serverVersion) const;
    // The values these settings hold for the names of changes: what puts
    // them back.
    Changes restoring(const Changes &changes) const;
    // SELECT set_config(name, value, true), ...: values that last until the
    // end of the transaction block they are set in.
    static QByteArray setLocal(const Changes &changes);
};
