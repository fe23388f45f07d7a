#pragma once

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

// Whether c is a directional control: an embedding, an override, an isolate
// or the end of one.
bool isDirectionalControl(char32_t c);

} // namespace BidiText
