#pragma once

// FilterSql: the SELECT texts that read a table tab's rows, with the user's
// filters (WHERE), sort (ORDER BY) and the seek past the last row read.
// Pure functions; identifiers and values are quoted by SQLBuilder.
//
// The page readers may ask for columns after the table's own (extraColumns,
// such as the tuple id "ctid"): they come after "*" in the select list.

#include "models/CatalogTypes.h"
#include "models/FilterTypes.h"
#include "models/ResultRows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace FilterSql {

// SELECT * FROM t [WHERE f1 AND f2 ...] [ORDER BY "c" ASC|DESC] LIMIT n OFFSET m
QString select(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort,
               qint64 limit, qint64 offset);

// As select(), but the ORDER BY ends with the primary-key columns (ascending)
// after the user's sort, or holds the key alone without a sort, so that
// consecutive LIMIT/OFFSET pages partition one total order. A key column the
// user already sorts by is not repeated. Without key columns this is select().
QString selectPage(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort,
                   const QStringList &pkColumns, qint64 limit, qint64 offset, const QStringList &extraColumns = {});

// SELECT * FROM t [WHERE ...] [ORDER BY "c" ASC|DESC]: every row, no limit.
QString selectAll(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort);

// One column of a page order with the value of the last row read.
struct SeekTerm
{
    QString column;
    bool ascending = true;
    OptionalText lastValue;
    // False for key columns: lets the condition skip NULL cases.
    bool mayBeNull = true;
    // The type lastValue is cast to, when the column's literals need one
    // (LiteralTypes); empty for a bare literal.
    QString literalType = {};
};

// The page after a row: SELECT * FROM t WHERE (filters) AND <after the last
// row> ORDER BY <terms> LIMIT n. The terms are the page order (the user's
// sort, then the key columns), each with the last row's exact value. NULLs
// sort as the server places them by default (after every value ascending,
// before every value descending); values compare as the column's own type
// and collation. The terms must make the order total (end with the key).
QString selectAfter(const TableRef &table, const QList<FilterClause> &filters, const std::vector<SeekTerm> &terms,
                    qint64 limit, const QStringList &extraColumns = {});

// Where a read in tuple-id order stands: after the row with this tuple id
// ("(block,item)", the server's text) and, when the rows come from several
// tables, this table oid.
struct TidPosition
{
    QString tid;
    std::optional<QString> tableoid;

    // Before every row of the block.
    static TidPosition startOf(qint64 block);
    qint64 block() const;
};

// A stretch of a table in tuple-id order.
struct TidWindow
{
    // From after this place (from the first row without it) to before this
    // block (to the end without it).
    std::optional<TidPosition> after;
    std::optional<qint64> beforeBlock;
    // The rows come from several tables (partitions, inheritance children):
    // the table oid follows the tuple id in the order and the columns.
    bool withTableoid = false;
};

// The window's rows in tuple-id order (then table oid), with their "ctid"
// (and "tableoid") as the last columns, at most limit of them. The server
// finds a bounded window with a range scan on tuple ids (14 and later),
// without scanning the table.
QString selectTidWindow(const TableRef &table, const QList<FilterClause> &filters, const TidWindow &window,
                        qint64 limit);
// The tuple id of a row (matching the filters) from the block on (before
// beforeBlock, when given): the range scan stops at the first one it meets,
// so an empty stretch is crossed once without sorting the rows after it.
// Which row it gives is not fixed, only that there is none when it gives
// none.
QString selectTupleIdFrom(const TableRef &table, const QList<FilterClause> &filters, qint64 block,
                          std::optional<qint64> beforeBlock = std::nullopt);

} // namespace FilterSql
