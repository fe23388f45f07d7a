#pragma once

#include "models/ResultRows.h"

#include <QByteArray>
#include <QByteArrayView>

// Turns the server's text form of a value into the text the application
// shows. Pure and thread-safe; runs on the database worker threads.
//
// bool as "true"/"false"; float4/float8 as the shortest text that reads back
// as the same value ("1.0", "0.5", "1e-05", "1e+16", "inf", "-inf", "nan");
// timestamp and timestamptz (DateStyle ISO) as UTC ISO 8601 with milliseconds
// and "Z" (sub-millisecond digits are cut). Every other type, and every text
// that cannot be read (infinity, BC dates, years past 9999, a DateStyle the
// user changed), is kept exactly as the server sent it, except that the
// result is always valid UTF-8: a text that is not (a SQL_ASCII database, a
// client_encoding other than UTF8) has each ill-formed sequence replaced by
// U+FFFD, so every consumer of the cells (grid, copy, exports) can rely on it.
class ValueRenderer
{
public:
    enum class Kind { AsSent, Bool, Float4, Float8, Timestamp, TimestampTz };

    // The rendering for a PostgreSQL type OID.
    static Kind kindForType(unsigned int typeOid);

    // Whether the display text of a value of this base type stands for the
    // server's value exactly, so a key condition or an export may use it.
    // False for timestamps (the display cuts sub-millisecond digits); bool
    // and float texts are spelled differently but read back as the same value.
    static bool displayIsServerText(quint32 baseOid);

    // The most bytes a rendering adds to the server's text ("t" -> "true").
    // A text repaired into valid UTF-8 may grow more (up to three times); the
    // row store then grows by itself.
    static constexpr qsizetype kMaxGrowth = 8;

    // Appends the rendered cell to rows without building a QString; returns
    // the number of bytes appended.
    static qsizetype appendCell(ResultRows &rows, Kind kind, QByteArrayView serverText);
    // The rendered text, for callers that want a copy.
    static QByteArray render(Kind kind, QByteArrayView serverText);

    // The length of the longest start of text that is well-formed UTF-8
    // (text.size() when all of it is). Fast for ASCII.
    static qsizetype validUtf8Prefix(QByteArrayView text);
    // text with every maximal ill-formed subsequence replaced by U+FFFD (the
    // replacement the Unicode standard recommends); text itself when valid.
    static QByteArray validUtf8(QByteArrayView text);
};
