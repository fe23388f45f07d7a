#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Text from outside the application (names, cell values, the user's SQL, a
// server's messages) shown among the window's own text. Unicode's
// bidirectional algorithm lets such a text reorder what stands beside it: a
// right-to-left override (U+202E) left open reverses everything after it up
// to the end of the line, and right-to-left letters pull neighbouring
// numbers and punctuation to their side. These functions make what a text
// holds act on the text itself only.
//
// For display only: what is copied, exported, recorded in the history or
// sent to the server keeps the exact text.
namespace BidiText {

// A text as a view shows it, with the way back to the text it was made
// from: origin[i] is the index in the original text of text[i], or -1 for a
// character added for display (an isolate around a value, a line break
// where a label wraps, an ellipsis). What a user copies from a view is
// taken from the original by it, so nothing added for display reaches the
// clipboard.
struct Shown
{
    QString text;
    QList<qsizetype> origin;

    // The original text behind text[from, to): from the first character
    // of the original shown in that range to the last, with what the view
    // left out between them.
    QString originalOf(QStringView original, qsizetype from, qsizetype to) const;
    // Appends another shown text, whose origins count from offset.
    void append(const Shown &part, qsizetype offset);
    // Appends a character added for display.
    void appendMark(QChar c);
};

// The original text shown as it is.
Shown unchanged(QStringView text);

// value as a first-strong isolate (U+2068 ... U+2069), which the text around
// it treats as one neutral character. An isolate the value leaves open is
// closed within it, a closing U+2069 it has no opener for is left out (it
// would end the surrounding isolate early), and each line is isolated on
// its own, as a line break ends every isolate. A value without right-to-left
// letters or directional controls comes back as it is.
QString isolated(QStringView value);

// text that quotes values without saying where they end, such as a server's
// message (column "x" does not exist, Key (id)=(7) is not present) or an
// SQL statement: each stretch between quote marks and brackets is
// isolated(), so nothing a value holds reaches past its closing quote or
// bracket, or its line.
QString confined(QStringView text);

// isolated() and confined() with the way back to the original.
Shown isolatedShown(QStringView value);
Shown confinedShown(QStringView text);

// Whether c steers the direction of text without showing: an embedding,
// an override, an isolate or the end of one, or a directional mark
// (left-to-right U+200E, right-to-left U+200F, Arabic letter U+061C).
bool isDirectionControl(char32_t c);

// The visible character a view of SQL or DDL shows in place of the
// direction control c (isDirectionControl), or c itself for any other.
QChar controlSubstitute(QChar c);

// SQL or DDL as a read-only view shows it: every direction control
// becomes its visible substitute, one character for one (so a position
// in the shown text is the same position in the original), and is never
// applied; then each quoted stretch is confined(), so right-to-left
// letters in a name keep to it. What is sent, copied, saved or exported
// is the original.
Shown sqlShown(QStringView sql);
// sqlShown(sql).text.
QString sqlShownText(QStringView sql);
// Whether text holds a direction control.
bool holdsDirectionControl(QStringView text);

// Whether c is a directional control: an embedding, an override, an isolate
// or the end of one.
bool isDirectionalControl(char32_t c);

} // namespace BidiText
