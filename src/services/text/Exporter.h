#pragma once

// Exporter: the loaded rows of a tab as CSV, JSON or SQL INSERT text.
//
// The rows hold each cell's bytes as the caller stored them: the server's own
// text, or a value the user typed (a staged or committed edit), or SQL NULL.
// CSV and JSON write every value as the grid shows it (Forms); INSERT text
// writes the bytes themselves, so a table replays byte for byte. Rows keep their order and columns their position. All
// functions are pure, never fail, and work on the rows' bytes directly, so a
// million rows cost no QString per cell. The *Utf8 forms give the bytes to
// write to a file (no byte-order mark), always valid UTF-8: CSV and JSON write
// a value holding bytes that are not UTF-8 (a SQL_ASCII database) with U+FFFD
// in their place, as the grid does, and INSERT literals write them as escapes.
// The QString forms are for the clipboard.

#include "models/CatalogTypes.h"
#include "models/ResultRows.h"
#include "services/text/ValueRenderer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace Exporter {

// How CSV and JSON write the cells: a cell holding the server's text as the
// grid shows it by its column's type, except that a timestamp keeps every
// fractional digit the server sent; a cell holding typed text as typed.
struct Forms
{
    // The rendering of each column, by position; a column past the end (and
    // every column when empty) writes its text as it stands.
    std::vector<ValueRenderer::Kind> columnKinds;
    // When not empty, one flag per cell (row * columnCount + column), set
    // where the cell holds text the user typed rather than the server's.
    std::vector<bool> typedCells;
};

// A header line of the column names, then one line per row holding every
// value of the row, fields joined by ",". A field holding a comma, a double
// quote, a line feed or a carriage return is put in double quotes with inner
// double quotes doubled; NULL is an empty, unquoted field (as is the empty
// text). Every line, the last one included, ends with a line feed.
// replacedValues, when given, receives the number of values written with
// U+FFFD in place of bytes that are not UTF-8 (the same for JSON).
QByteArray csvUtf8(const QStringList &columns, const ResultRows &rows, const Forms &forms = {},
                   qsizetype *replacedValues = nullptr);
QString csv(const QStringList &columns, const ResultRows &rows, const Forms &forms = {});

// A JSON array of one object per row mapping each column name to its value as
// a JSON string, or null for NULL and for a column past the row's end (values
// past the last column are left out; of two equal column names the later
// column's value wins). Pretty-printed: each element and member on its own
// line, two blanks of indent per level, " : " between key and value, keys in
// ascending order of their Unicode scalar values, "/" not escaped, non-ASCII
// written as UTF-8. No rows give "[\n\n]", a row without columns "{\n\n  }".
QByteArray jsonUtf8(const QStringList &columns, const ResultRows &rows, const Forms &forms = {},
                    qsizetype *replacedValues = nullptr);
QString json(const QStringList &columns, const ResultRows &rows, const Forms &forms = {});

// One line per row: INSERT INTO <tableName> ("c1", "c2") VALUES ('v1', NULL);
// tableName is written unchanged (the caller passes it ready for SQL); column
// names are quoted identifiers, values quoted literals of the cells' bytes
// (every value of the row). Lines joined by line feeds, none after the last;
// no rows give "".
// generation says how the server fills each column (missing entries: not
// by itself), so the text can be run: a stored generated column is left out
// with its values, and where an identity column generated always is written
// the statement says OVERRIDING SYSTEM VALUE before VALUES. A row left with
// no column is INSERT INTO <tableName> DEFAULT VALUES;.
QByteArray insertStatementsUtf8(const QString &tableName, const QStringList &columns, const ResultRows &rows,
                                const QList<ColumnGeneration> &generation = {});
QString insertStatements(const QString &tableName, const QStringList &columns, const ResultRows &rows,
                         const QList<ColumnGeneration> &generation = {});

} // namespace Exporter
