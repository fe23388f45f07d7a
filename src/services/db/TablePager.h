#pragma once

#include "models/CatalogTypes.h"
#include "models/FilterTypes.h"
#include "services/db/LoadedRows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The query that reads the next page of a table with a primary key (those
// without one are read by TablePageReader). The first page, and every page
// while the loaded rows lack the key's exact text, is read with LIMIT/OFFSET
// in the order of the user's sort then the key. Later pages seek from the
// last loaded row instead (its sort value and key, as the server's exact
// text), so page N costs what page 1 costs and rows inserted or deleted
// between two pages never shift the rows after them.
class TablePager
{
public:
    struct Request
    {
        TableRef table;
        QList<FilterClause> filters;
        std::optional<SortState> sort;
        QStringList pkColumns;
        // The column names the loaded rows were read with.
        QStringList columns;
        qint64 pageSize = 500;
        // Columns whose seek values are cast to their type.
        LiteralTypes literalTypes = {};
        // What the relation is, as the schema tree lists it: a view or a
        // foreign table is read through a cursor without asking.
        TableKind kind = TableKind::Table;
    };

    static QString nextPageSQL(const Request &request, const LoadedRows &rows);
    // Whether the page after the loaded rows can be read with a seek.
    static bool canSeek(const Request &request, const LoadedRows &rows);
};
