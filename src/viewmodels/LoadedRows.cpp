/*
 * Holds a result's rows as the server sent them, with a shown order over them and committed cell
 * values kept apart by stored row. Each lookup maps the shown row to a stored one with storedRow,
 * then prefers a committed value to the stored cell. assign replaces everything, append adds
 * pages, and removeRows rebuilds the rows without the removed ones.
 */
#include "viewmodels/LoadedRows.h"

#include "services/text/ValueRenderer.h"

#include <algorithm>

void LoadedRows::clear()
{
    *this = LoadedRows();
}

// The order and committed values describe the previous rows, so they are dropped; result is left
// without its rows and types.
void LoadedRows::assign(QueryResult &&result)
{
    m_rows = std::move(result.rows);
    m_columnTypes = std::move(result.columnTypes);
    m_order.clear();
    m_patches.clear();
}

void LoadedRows::append(QueryResult &&page)
{
    // Nothing is loaded yet, neither rows nor columns, so the first page is taken whole along with
    // its column types.
    if (m_rows.rowCount() == 0 && m_rows.columnCount() == 0) {
        assign(std::move(page));
        return;
    }
    // A page read with other column types leaves the columns without a type
    // to show or key them by. An empty page (the one after the last) carries
    // no column description at all and changes nothing.
    if (page.rows.rowCount() == 0)
        return;
    m_rows.append(page.rows);
    // For example, a page typed int and text followed by one typed int and varchar clears the
    // types, so hasExactText is false and typeOid is 0 for every column.
    if (page.columnTypes != m_columnTypes)
        m_columnTypes.clear();
}

const OptionalText *LoadedRows::patched(qsizetype stored, int column) const
{
    if (m_patches.empty())
        return nullptr;
    const auto rowIt = m_patches.find(stored);
    if (rowIt == m_patches.end())
        return nullptr;
    const auto cellIt = rowIt->second.find(column);
    return cellIt == rowIt->second.end() ? nullptr : &cellIt->second;
}

OptionalText LoadedRows::value(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return std::nullopt;
    const qsizetype stored = storedRow(row);
    if (const OptionalText *committed = patched(stored, column))
        return *committed;
    // Stored cells are rendered with the column's type, which is 0 once the types were cleared.
    return ValueRenderer::displayValue(m_rows, stored, column, typeOid(column));
}

OptionalText LoadedRows::serverText(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return std::nullopt;
    const qsizetype stored = storedRow(row);
    if (const OptionalText *committed = patched(stored, column))
        return *committed;
    // Unlike value, this returns the stored cell's exact text rather than its rendering.
    return m_rows.exactText(stored, column);
}

bool LoadedRows::hasExactText(int column) const
{
    return column >= 0 && size_t(column) < m_columnTypes.size();
}

bool LoadedRows::isServerText(qsizetype row, int column) const
{
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount()
        && !patched(storedRow(row), column);
}

quint32 LoadedRows::typeOid(int column) const
{
    return hasExactText(column) ? m_columnTypes[size_t(column)].baseOid : 0;
}

void LoadedRows::setOrder(std::vector<qsizetype> order)
{
    m_order = std::move(order);
}

void LoadedRows::patch(qsizetype row, int column, const OptionalText &value)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    // The value is keyed by stored row, so a later setOrder leaves it on the same row.
    m_patches[storedRow(row)][column] = value;
}

void LoadedRows::removeRows(const std::set<int> &rows)
{
    if (rows.empty())
        return;
    // The stored cells are copied as bytes once; shown order and committed
    // values follow the rows that stay.
    std::vector<qsizetype> keep;
    keep.reserve(size_t(rowCount()));
    // rows holds shown positions. For example, order 2,0,3,1 with rows {1} gives keep 2,3,1, and a
    // committed value of stored row 3 moves to key 1.
    for (qsizetype r = 0; r < rowCount(); ++r) {
        if (!rows.count(int(r)))
            keep.push_back(storedRow(r));
    }
    std::map<qsizetype, std::map<int, OptionalText>> patches;
    for (size_t i = 0; i < keep.size(); ++i) {
        const auto it = m_patches.find(keep[i]);
        if (it != m_patches.end())
            patches[qsizetype(i)] = std::move(it->second);
    }
    // The rows are rebuilt in keep's order, so the shown order becomes the stored one and m_order
    // is no longer needed.
    m_rows = m_rows.reordered(keep);
    m_patches = std::move(patches);
    m_order.clear();
}
