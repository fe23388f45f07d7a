/*
 * Builds the SQL text that writes a table tab's staged row edits. keyPositions maps the
 * primary-key names onto result column indexes. pendingStatementList uses those indexes to read
 * each edited row's loaded key values into a where list, and update and deleteFrom turn that list
 * into conditions through whereClause. It emits UPDATEs, then DELETEs, then INSERTs, and
 * pendingStatements keeps only their texts. Every name and value passes through SQLBuilder's
 * quoting.
 */
#include "services/sql/RowStatements.h"

#include "services/sql/SQLBuilder.h"

#include <algorithm>

namespace RowStatements {

// Every identifier and value goes through SQLBuilder's quoting.
using SQLBuilder::qualified;
using SQLBuilder::quoteIdentifier;
using SQLBuilder::quoteLiteral;
using SQLBuilder::quotedList;
using SQLBuilder::typedLiteral;

namespace {

// "a" = 'x' AND "b" IS NULL
QString whereClause(const ColumnValues &pairs, const LiteralTypes &types)
{
    // One condition per pair. An absent value becomes IS NULL, because "= NULL" never matches a
    // row. Only compared values get typedLiteral's cast, which is looked up by column name, so a
    // column without an entry in types is compared uncast.
    QStringList conditions;
    conditions.reserve(qsizetype(pairs.size()));
    for (const auto &[column, value] : pairs) {
        if (value)
            conditions.append(quoteIdentifier(column) + QLatin1String(" = ") + typedLiteral(value, types.value(column)));
        else
            conditions.append(quoteIdentifier(column) + QLatin1String(" IS NULL"));
    }
    // An empty pairs list gives an empty string. update and deleteFrom return before calling here
    // when where is empty, so no statement ends in a bare WHERE.
    return conditions.join(QLatin1String(" AND "));
}

// Positions of the key columns in columns, in key order. Names are compared
// exactly (code unit for code unit): the server tells two columns apart that
// way, and a loose match could address a row by the wrong column.
std::vector<int> keyPositions(const QStringList &columns, const QStringList &pkColumns, bool *complete)
{
    // complete starts true and turns false for any key name that is not found, while positions
    // keeps only the names that were found. Callers must check complete before using positions as
    // the whole key. Example: columns [id, name] and pkColumns [id, ver] give positions [0] with
    // complete false.
    std::vector<int> positions;
    *complete = true;
    for (const QString &key : pkColumns) {
        const qsizetype at = columns.indexOf(key);
        if (at < 0)
            *complete = false;
        else
            positions.push_back(int(at));
    }
    return positions;
}

} // namespace

std::optional<QString> update(const TableRef &table, const ColumnValues &set, const ColumnValues &where,
                              const LiteralTypes &types)
{
    // Without conditions the UPDATE would reach every row of the table, so no statement is built.
    if (where.empty())
        return std::nullopt;
    QStringList assignments;
    assignments.reserve(qsizetype(set.size()));
    // SET values are not cast: the server converts an assigned literal to the column's type. Only
    // the compared values in whereClause need typedLiteral.
    for (const auto &[column, value] : set)
        assignments.append(quoteIdentifier(column) + QLatin1String(" = ") + quoteLiteral(value));
    return QLatin1String("UPDATE ") + qualified(table) + QLatin1String(" SET ")
        + assignments.join(QLatin1String(", ")) + QLatin1String(" WHERE ") + whereClause(where, types);
}

std::optional<QString> deleteFrom(const TableRef &table, const ColumnValues &where, const LiteralTypes &types)
{
    // Same guard as in update(): a DELETE without WHERE would empty the table.
    if (where.empty())
        return std::nullopt;
    return QLatin1String("DELETE FROM ") + qualified(table) + QLatin1String(" WHERE ") + whereClause(where, types);
}

// columns and values pair up by position. pendingStatementList fills both lists in the same loop,
// so they always have the same length.
QString insert(const TableRef &table, const QStringList &columns, const std::vector<OptionalText> &values)
{
    QStringList literals;
    literals.reserve(qsizetype(values.size()));
    for (const OptionalText &value : values)
        literals.append(quoteLiteral(value));
    return QLatin1String("INSERT INTO ") + qualified(table) + QLatin1String(" (") + quotedList(columns)
        + QLatin1String(") VALUES (") + literals.join(QLatin1String(", ")) + QLatin1Char(')');
}

QString insertDefaults(const TableRef &table)
{
    return QLatin1String("INSERT INTO ") + qualified(table) + QLatin1String(" DEFAULT VALUES");
}

// An empty key addresses nothing. Otherwise the only question is whether every key name is found,
// so the positions are thrown away.
bool canAddressRows(const QStringList &columns, const QStringList &pkColumns)
{
    if (pkColumns.isEmpty())
        return false;
    bool complete = false;
    keyPositions(columns, pkColumns, &complete);
    return complete;
}

std::vector<PendingStatement> pendingStatementList(const TableRef &table, const QStringList &columns,
                                                   const QStringList &pkColumns, const ResultRows &rows,
                                                   const RowUpdates &updates, const RowDeletes &deletes,
                                                   const RowInserts &inserts, const LiteralTypes &types)
{
    std::vector<PendingStatement> out;
    const qsizetype columnCount = columns.size();
    const qsizetype rowCount = rows.rowCount();

    bool keyComplete = false;
    const std::vector<int> keys = keyPositions(columns, pkColumns, &keyComplete);
    // Guards row indexes from updates and deletes against the rows actually loaded.
    auto loadedRow = [&](int row) { return row >= 0 && row < rowCount; };
    // For each key position, takes the column name and that row's exact loaded text. A position at
    // or past rows.columnCount() becomes absent, which gives an IS NULL condition.
    auto keyConditions = [&](int row) {
        ColumnValues where;
        where.reserve(keys.size());
        for (int position : keys)
            where.emplace_back(columns[position],
                               position < rows.columnCount() ? rows.exactText(row, position) : std::nullopt);
        return where;
    };

    // No key addresses no row, and a key column missing from the result would
    // leave a partial key that may match other rows too: such a table gets no
    // UPDATE or DELETE at all.
    if (keyComplete && !keys.empty()) {
        for (const auto &[row, changes] : updates) {
            // A row that is staged for both update and deletion is only deleted. Empty change sets
            // and rows outside the loaded range are skipped.
            if (deletes.count(row) || changes.empty() || !loadedRow(row))
                continue;
            ColumnValues set;
            // changes is a std::map, so SET columns come in ascending index order. Indexes outside
            // columns are dropped, and a row with none left gets no UPDATE.
            for (const auto &[column, value] : changes)
                if (column >= 0 && column < columnCount)
                    set.emplace_back(columns[column], value);
            if (set.empty())
                continue;
            // mustAffectOneRow is true here and for DELETE, so the commit can detect a key that
            // matched no row or several rows.
            if (std::optional<QString> sql = update(table, set, keyConditions(row), types))
                out.push_back({std::move(*sql), true});
        }
        // deletes is a std::set, so DELETEs run in ascending row order.
        for (int row : deletes) {
            if (!loadedRow(row))
                continue;
            if (std::optional<QString> sql = deleteFrom(table, keyConditions(row), types))
                out.push_back({std::move(*sql), true});
        }
    }

    // Only the first min(values.size(), columnCount) cells are read. Absent cells are left out so
    // that their columns take their defaults rather than NULL. Example: columns [id, name, note]
    // and values [absent, 'a'] give INSERT INTO ... ("name") VALUES ('a').
    for (const RowValues &values : inserts) {
        QStringList names;
        std::vector<OptionalText> present;
        const size_t width = std::min(values.size(), size_t(columnCount));
        for (size_t i = 0; i < width; ++i) {
            if (values[i]) {
                names.append(columns[qsizetype(i)]);
                present.push_back(values[i]);
            }
        }
        // A row left empty still inserts a row: every column takes its
        // default, and a NOT NULL column without one fails as in psql.
        out.push_back({present.empty() ? insertDefaults(table) : insert(table, names, present), false});
    }
    return out;
}

// Same statements in the same order, with the mustAffectOneRow flag dropped.
QStringList pendingStatements(const TableRef &table, const QStringList &columns, const QStringList &pkColumns,
                              const ResultRows &rows, const RowUpdates &updates, const RowDeletes &deletes,
                              const RowInserts &inserts, const LiteralTypes &types)
{
    QStringList out;
    for (PendingStatement &statement :
         pendingStatementList(table, columns, pkColumns, rows, updates, deletes, inserts, types))
        out.append(std::move(statement.sql));
    return out;
}

} // namespace RowStatements
