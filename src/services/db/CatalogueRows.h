#pragma once

#include "models/CatalogTypes.h"
#include "models/ResultRows.h"
#include "services/sql/SQLBuilder.h"

#include <QStringList>

#include <optional>

// Writing and reading catalogue queries. A column the server did not send
// reads as NULL, so a query that changed shape loses rows instead of
// reading out of bounds.
namespace CatalogueRows {

// The table's qualified name as a literal, to be cast to regclass.
inline QString tableLiteral(const TableRef &table) { return SQLBuilder::quoteLiteral(SQLBuilder::qualified(table)); }

inline std::optional<QString> cell(const ResultRows &rows, qsizetype row, int column)
{
    if (column >= rows.columnCount())
        return std::nullopt;
    return rows.value(row, column);
}

// The non-NULL entries of a result's first column, in row order.
inline QStringList firstColumnTexts(const ResultRows &rows)
{
    QStringList out;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        if (const auto text = cell(rows, r, 0))
            out << *text;
    return out;
}

} // namespace CatalogueRows
