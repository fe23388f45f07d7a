#pragma once

#include "models/ResultRows.h"

#include <QByteArray>
#include <QByteArrayView>

// Turns the server's text form of a value into the text the application
// shows. Pure and thread-safe; called for the cells being painted or viewed,
// and by the CSV and JSON exports for what they write: the stores keep only
// the server's own text.
//
// bool as "true"/"false"; float4/float8 as the shortest text that reads back
// as the same value ("1.0", "0.5", "1e-05", "1e+16", "inf", "-inf", "nan");
// timestamp and timestamptz (DateStyle ISO) as UTC ISO 8601 with milliseconds
// and "Z" (sub-millisecond digits are cut). Every other type, and every text
// that cannot be read (infinity, BC dates, years past 9999, a DateStyle the
// user changed), is shown as the server sent it, except that what is shown is
// always valid UTF-8: a text that is not (a SQL_ASCII database) has each
// ill-formed sequence replaced by U+FFFD. CSV and JSON exports write this
// form, keeping every fractional digit of a timestamp; keys, seeks and INSERT
// text use the server's text itself (ExactText).
class ValueRenderer
{
public:
    enum class Kind { AsSent, Bool, Float4, Float8, Timestamp, TimestampTz };
    // How many fractional digits of the seconds a timestamp keeps: three
    // (what the grid shows), or every digit the server sent and never fewer
    // than three (what an exported file keeps: nothing is lost, and a value
    // without sub-millisecond digits reads as in the grid).
    enum class Fraction { Milliseconds, AllDigits };

    // The rendering for a PostgreSQL type OID.
    static Kind kindForType(unsigned int typeOid);

    // The shown text of a cell, as UTF-8 bytes.
    static QByteArray render(Kind kind, QByteArrayView serverText, Fraction fraction = Fraction::Milliseconds);
    // The same as a QString.
    static QString displayText(Kind kind, QByteArrayView serverText);
    // The shown text of a stored cell whose column has the given type (an
    // unknown type, 0, shows the text as sent); NULL stays NULL.
    static OptionalText displayValue(const ResultRows &rows, qsizetype row, int column, quint32 typeOid);

    // The length of the longest start of text that is well-formed UTF-8
    // (text.size() when all of it is). Fast for ASCII.
    static qsizetype validUtf8Prefix(QByteArrayView text);
    // text with every maximal ill-formed subsequence replaced by U+FFFD (the
    // replacement the Unicode standard recommends); text itself when valid.
    static QByteArray validUtf8(QByteArrayView text);
};
