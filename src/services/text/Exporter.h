#pragma once

// Exporter: the loaded rows of a tab as CSV, JSON or SQL INSERT text.
//
// The rows hold each cell's bytes as the caller stored them: the server's own
// text, or a value the user typed (a staged edit), or SQL NULL. CSV and JSON
// write every value as the grid shows it (Forms); INSERT text writes the
// bytes themselves, so a table replays byte for byte. Rows keep their shown
// order and columns their position. All functions are pure, never fail, and
// work on the rows' bytes directly, so a million rows cost no QString per
// cell; any thread may call them on rows it holds. The *Utf8 forms give the
// bytes to write to a file (no byte-order mark), always valid UTF-8: CSV and
// JSON write a value holding bytes that are not UTF-8 (a SQL_ASCII database)
// with U+FFFD in their place, as the grid does, and INSERT literals write them
// as escapes. The QString forms are for the clipboard. TextPieces makes the
// CSV or JSON text a piece at a time, for a long export.

#include "models/CatalogTypes.h"
#include "models/ResultRows.h"
#include "services/text/ValueRenderer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace Exporter {

// Text the user typed in place of stored cells (staged edits): shown row ->
// column -> the text as typed (absent: NULL).
using TypedCells = std::map<int, std::map<int, OptionalText>>;

// What an export writes: a value that any thread may read, cheap to copy (the
// cells are shared, see ResultRows).
struct Rows
{
    Rows() = default;
    Rows(ResultRows stored) // NOLINT(google-explicit-constructor): rows shown as stored
        : stored(std::move(stored))
    {
    }

    // The cells as read: the server's exact text (bytes that need not be
    // UTF-8), NULL as NULL.
    ResultRows stored;
    // The shown order, one stored row index per shown row; empty: as stored.
    std::vector<qsizetype> order;
    // Cells written as typed instead of their stored text.
    TypedCells typed;

    qsizetype rowCount() const { return order.empty() ? stored.rowCount() : qsizetype(order.size()); }
    int columnCount() const { return stored.columnCount(); }
};

// How CSV and JSON write the stored cells: the server's text as the grid
// shows it by its column's type, except that a timestamp keeps every
// fractional digit the server sent. Typed cells are written as typed.
struct Forms
{
    // The rendering of each column, by position; a column past the end (and
    // every column when empty) writes its text as it stands.
    std::vector<ValueRenderer::Kind> columnKinds;
};

// A header line of the column names, then one line per row holding every
// value of the row, fields joined by ",". A field holding a comma, a double
// quote, a line feed or a carriage return is put in double quotes with inner
// double quotes doubled; NULL is an empty, unquoted field (as is the empty
// text). Every line, the last one included, ends with a line feed.
// replacedValues, when given, receives the number of values written with
// U+FFFD in place of bytes that are not UTF-8 (the same for JSON).
QByteArray csvUtf8(const QStringList &columns, const Rows &rows, const Forms &forms = {},
                   qsizetype *replacedValues = nullptr);
QString csv(const QStringList &columns, const Rows &rows, const Forms &forms = {});

// A JSON array of one object per row mapping each column name to its value as
// a JSON string, or null for NULL and for a column past the row's end (values
// past the last column are left out; of two equal column names the later
// column's value wins). Pretty-printed: each element and member on its own
// line, two blanks of indent per level, " : " between key and value, keys in
// ascending order of their Unicode scalar values, "/" not escaped, non-ASCII
// written as UTF-8. No rows give "[\n\n]", a row without columns "{\n\n  }".
QByteArray jsonUtf8(const QStringList &columns, const Rows &rows, const Forms &forms = {},
                    qsizetype *replacedValues = nullptr);
QString json(const QStringList &columns, const Rows &rows, const Forms &forms = {});
// The positions of the columns whose values JSON does not write, ascending:
// each has the name of a later column (canonically equivalent names are
// the same name), whose value its key holds.
QList<int> jsonUnwrittenColumns(const QStringList &columns);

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
QByteArray insertStatementsUtf8(const QString &tableName, const QStringList &columns, const Rows &rows,
                                const QList<ColumnGeneration> &generation = {});
QString insertStatements(const QString &tableName, const QStringList &columns, const Rows &rows,
                         const QList<ColumnGeneration> &generation = {});

enum class Format { Csv, Json };

// The CSV or JSON text of rows made a piece at a time, so that a long export
// can be written while it is made, stopped between pieces and followed row by
// row: the pieces one after another are csvUtf8()'s or jsonUtf8()'s bytes.
// It reads columns and rows where they are (they must outlive it and stay as
// they are) and keeps its own copy of forms. Use on one thread at a time.
class TextPieces
{
public:
    TextPieces(Format format, const QStringList &columns, const Rows &rows, const Forms &forms);
    ~TextPieces();
    TextPieces(const TextPieces &) = delete;
    TextPieces &operator=(const TextPieces &) = delete;

    bool atEnd() const;
    // The next piece: whole rows, as many as reach maxBytes (at least one),
    // the header or the array's opening before the first row, the closing
    // after the last. rowEnds, when given, receives the end of each of the
    // piece's rows within the piece.
    QByteArray next(qsizetype maxBytes, std::vector<qsizetype> *rowEnds = nullptr);
    // Rows in the pieces made so far.
    qsizetype rowsDone() const;
    // Values written so far with U+FFFD in place of bytes that are not UTF-8.
    qsizetype replacedValues() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace Exporter
