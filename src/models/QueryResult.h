#pragma once

// What one executed statement gives back: its columns, their types and rows.

#include "models/ResultRows.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A result column's type as the server describes it: the type OID of the
// column and, for a domain, the OID of the domain's base type (else the same
// OID). Decisions about how a value reads (display form, key exactness,
// export) go by baseOid, never by a type's name.
struct ColumnType
{
    quint32 oid = 0;
    quint32 baseOid = 0;

    bool operator==(const ColumnType &other) const = default;
};

// The result of one executed statement. columns are the column names of the
// first returned row, so a statement returning no rows has no column names.
//
// rows holds the display text of every cell. For the columns whose display
// form is not the server's own text (timestamps), the server's exact text is
// kept beside it: exactColumns lists those column indexes in ascending order
// and exactRows holds one cell per listed column for every row, in that
// order. Other columns keep no second copy.
struct QueryResult
{
    QStringList columns;
    // One entry per column when the result came from the server; empty for
    // results built by hand.
    std::vector<ColumnType> columnTypes;
    ResultRows rows;
    std::vector<int> exactColumns;
    ResultRows exactRows;
    double elapsedMS = 0;
    // The server's command tag ("UPDATE 1", "SELECT 3", ...) and the row count
    // it carries, when it carries one.
    QString commandTag;
    std::optional<qint64> affectedRows;

    // The server's text of a cell: its exact text when the column keeps one,
    // else the display text. NULL stays NULL.
    OptionalText serverText(qsizetype row, int column) const;
};
