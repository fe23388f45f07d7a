#pragma once

#include <QString>

#include <optional>

class QPlainTextEdit;
class QTextCursor;
class QTextDocument;

// Reading text back from a QTextDocument (QPlainTextEdit) without the
// substitutions of QTextDocument::toPlainText(), which turns a no-break space
// into a blank and a line or paragraph separator into a line feed.
//
// A document keeps its lines as blocks: "\n", "\r\n", a lone "\r" and U+2029
// all become the same block break when text goes in, so only one kind of line
// break can come back out. Everything else (U+00A0, U+2028, tabs) is kept.
namespace DocumentText {

// The document's whole text, each block break written as lineBreak.
QString fromDocument(const QTextDocument *document, const QString &lineBreak = QStringLiteral("\n"));

// The text of a cursor's selection, each block break written as lineBreak.
QString fromSelection(const QTextCursor &cursor, const QString &lineBreak = QStringLiteral("\n"));

// The line break that brings value back unchanged through a document: "\n"
// for a value without carriage returns, "\r\n" for one whose every line ends
// so; none when the document cannot hold it exactly (a lone "\r", a line feed
// beside "\r\n", U+2029, or one of the frame marks U+FDD0 and U+FDD1).
std::optional<QString> lineBreakFor(const QString &value);

// Makes Shift+Return in edit break the line as Return does. QPlainTextEdit
// inserts U+2028 for it, a character that would then be kept: a server reads
// it as no blank at all, and a cell would hold it in place of a line break.
void plainLineBreaks(QPlainTextEdit *edit);

} // namespace DocumentText
