#pragma once

// What one executed statement gives back: its columns, their types and rows.

#include "models/ResultRows.h"
#include "models/StatementMessages.h"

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

// The result of one executed statement. columns are the column names the
// server describes: a query keeps them also when it finds no rows; a command
// that returns no rows at all (an UPDATE, a SET) has none.
//
// rows holds one text per cell: the server's own text, byte for byte, which
// keys, seeks and exports use. What a cell shows (a timestamp in UTC ISO 8601,
// "true" for "t", U+FFFD for bytes that are not UTF-8) is derived from it when
// the cell is painted (ValueRenderer), by the column's type.
struct QueryResult
{
    QStringList columns;
    // One entry per column when the result came from the server; empty for
    // results built by hand.
    std::vector<ColumnType> columnTypes;
    ResultRows rows;
    double elapsedMS = 0;
    // The server's command tag ("UPDATE 1", "SELECT 3", ...) and the row count
    // it carries, when it carries one.
    QString commandTag;
    std::optional<qint64> affectedRows;
    // The server's warnings and notices the statement drew.
    StatementMessages messages;
    // A COMMIT (END, COMMIT AND CHAIN, PREPARE TRANSACTION) of the user's that
    // the server answered with ROLLBACK: the transaction it was to end had
    // failed, and nothing of it was committed. Told by the server's tag.
    bool rolledBack = false;

    // The server's exact text of a cell (ExactText: bytes that are not UTF-8
    // are kept). NULL stays NULL.
    OptionalText serverText(qsizetype row, int column) const;
    // The type OID of a column, 0 when unknown.
    quint32 typeOid(int column) const
    {
        return column >= 0 && size_t(column) < columnTypes.size() ? columnTypes[size_t(column)].baseOid : 0;
    }
};
