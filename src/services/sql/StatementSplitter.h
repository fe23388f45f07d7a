#pragma once

// StatementSplitter: a script cut into the statements it holds.

#include <QString>
#include <QStringList>

namespace StatementSplitter {

// Cuts a script into statements at the semicolons that stand outside string
// literals (E'...' with backslash escapes), quoted identifiers, line and
// (nested) block comments, dollar-quoted bodies, parentheses and the
// BEGIN ... END body of a routine written in SQL (see SQLTokenizer for the
// lexical rules). Each statement is trimmed of white space, without its
// semicolon; empty ones are dropped. An unterminated quote or comment runs to
// the end of the last statement. One pass, linear in the length of the text.
QStringList splitStatements(const QString &sql);

} // namespace StatementSplitter
