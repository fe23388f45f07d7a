#pragma once

// RowStatements: the statements that write a table tab's staged row edits
// (UPDATE, DELETE, INSERT by primary key) and the list a commit runs.
// Pure functions; identifiers and values are quoted by SQLBuilder.

#include "models/CatalogTypes.h"
#include "models/ResultRows.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace RowStatements {

// A (column, value) pair: an absent value is SQL NULL.
using ColumnValue = std::pair<QString, OptionalText>;
using ColumnValues = std::vector<ColumnValue>;

// Staged row edits of a table tab: row index -> (column index -> new value).
using RowUpdates = std::map<int, std::map<int, OptionalText>>;
using RowDeletes = std::set<int>;
using RowInserts = std::vector<RowValues>;

// UPDATE t SET "a" = 'x', "b" = NULL WHERE "k" = '1' AND "n" IS NULL
// A value compared in the condition is cast to its column's entry of types
// ('(1,x)'::"public"."pair"), if it has one. Without a condition (an empty
// where) there is no row to address, and no statement.
std::optional<QString> update(const TableRef &table, const ColumnValues &set, const ColumnValues &where,
                              const LiteralTypes &types = {});
// DELETE FROM t WHERE ... (the condition as for update(); none without one).
std::optional<QString> deleteFrom(const TableRef &table, const ColumnValues &where, const LiteralTypes &types = {});
// INSERT INTO t ("a", "b") VALUES ('x', NULL)
QString insert(const TableRef &table, const QStringList &columns, const std::vector<OptionalText> &values);
// INSERT INTO t DEFAULT VALUES
QString insertDefaults(const TableRef &table);

// True when rows of a result with these columns can be addressed by their
// primary key: pkColumns is not empty and every key column occurs in columns.
// A table tab whose result fails this must stay read-only.
bool canAddressRows(const QStringList &columns, const QStringList &pkColumns);

// One statement of a commit. mustAffectOneRow is set for UPDATE and DELETE:
// the commit must fail unless the server reports exactly one affected row.
struct PendingStatement
{
    QString sql;
    bool mustAffectOneRow = false;

    bool operator==(const PendingStatement &other) const = default;
};

// The statements of a commit, in running order: UPDATEs (ascending row order,
// rows also staged for deletion skipped, SET columns in ascending column
// order), then DELETEs (ascending), then INSERTs (list order, naming only the
// cells that hold a value; a row with no value inserts DEFAULT VALUES). Rows are found
// by their loaded primary-key values (cast as types says). Row or column
// indexes outside rows and columns are passed over. Without key columns, or
// when a key column named in pkColumns does not occur in columns, no UPDATE
// or DELETE is produced at all: no condition could hit any row, a partial one
// could hit other rows too. Callers check canAddressRows() first.
std::vector<PendingStatement> pendingStatementList(const TableRef &table, const QStringList &columns,
                                                   const QStringList &pkColumns, const ResultRows &rows,
                                                   const RowUpdates &updates, const RowDeletes &deletes,
                                                   const RowInserts &inserts, const LiteralTypes &types = {});
// The texts of pendingStatementList(), same order.
QStringList pendingStatements(const TableRef &table, const QStringList &columns, const QStringList &pkColumns,
                              const ResultRows &rows, const RowUpdates &updates, const RowDeletes &deletes,
                              const RowInserts &inserts, const LiteralTypes &types = {});

} // namespace RowStatements
