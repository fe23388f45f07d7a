#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The server's text of a value held in a QString without losing a byte.
//
// A cell is usually UTF-8 and reads as it is. A SQL_ASCII database hands over
// whatever bytes it stores, which need not be UTF-8 ('caf\xe9'); replacing
// those with U+FFFD would make two different values look alike, so a key
// built from it would address the wrong row. Here every byte of an
// ill-formed sequence becomes the lone low surrogate U+DC00 + byte
// (U+DC80..U+DCFF), which no decoding of UTF-8 ever yields, so the mapping is
// reversible: toBytes(fromBytes(b)) == b for every b. Such texts are for
// keys, seeks and exports; what is shown goes through the display rendering,
// which repairs the bytes into U+FFFD instead.
//
// Pure functions; any thread.
namespace ExactText {

// The length of the longest start of text that is well-formed UTF-8
// (text.size() when all of it is). Fast for ASCII.
qsizetype validUtf8Prefix(QByteArrayView text);
// The number of bytes, at least 1, of the ill-formed sequence that starts at
// the front of text (the maximal subpart the Unicode standard replaces by one
// U+FFFD). text must not be empty nor start with a well-formed sequence.
qsizetype invalidSequenceLength(QByteArrayView text);

QString fromBytes(QByteArrayView bytes);
QByteArray toBytes(QStringView text);
// Whether text holds a byte that is not part of UTF-8 (see above).
bool holdsRawBytes(QStringView text);

// bytes with each ill-formed sequence replaced by U+FFFD: how a cell's bytes
// read when shown.
QByteArray repairedUtf8(QByteArrayView bytes);
// text as it is shown: each ill-formed sequence of the bytes it stands for as
// one U+FFFD, so it reads as the same bytes read from the server would. Text
// without such bytes comes back unchanged. For what is painted, copied or
// pretty-printed; never for what is sent back.
QString shown(QStringView text);
// The raw byte a character stands for, or -1 when it is an ordinary one.
inline int rawByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF ? int(c - 0xDC00) : -1;
}

} // namespace ExactText
