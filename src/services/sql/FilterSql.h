#pragma once

// FilterSql: the SELECT texts that read a table tab's rows, with the user's
// filters (WHERE), sort (ORDER BY) and the seek past the last row read.
// Pure functions; identifiers and values are quoted by SQLBuilder.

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
                   const QStringList &pkColumns, qint64 limit, qint64 offset);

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
                    qint64 limit);

} // namespace FilterSql
