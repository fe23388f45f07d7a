#include "viewmodels/LoadedRows.h"

#include "services/ValueRenderer.h"

#include <algorithm>

void LoadedRows::clear()
{
    *this = LoadedRows();
}

void LoadedRows::assign(QueryResult &&result)
{
    m_rows = std::move(result.rows);
    m_exactColumns = std::move(result.exactColumns);
    m_exactRows = std::move(result.exactRows);
    m_columnTypes = std::move(result.columnTypes);
    m_order.clear();
    m_patches.clear();
}

void LoadedRows::append(QueryResult &&page)
{
    if (m_rows.rowCount() == 0 && m_rows.columnCount() == 0) {
        assign(std::move(page));
        return;
    }
    m_rows.append(page.rows);
    if (!m_exactColumns.empty()) {
        if (page.exactColumns == m_exactColumns) {
            m_exactRows.append(page.exactRows);
        } else {
            // A page without the exact texts leaves its rows without keys;
            // keep the stores aligned row for row.
            for (qsizetype r = 0; r < page.rows.rowCount(); ++r) {
                for (size_t i = 0; i < m_exactColumns.size(); ++i)
                    m_exactRows.appendNull();
            }
            m_columnTypes.clear();
        }
    }
}

OptionalText LoadedRows::value(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return std::nullopt;
    const qsizetype stored = storedRow(row);
    if (!m_patches.empty()) {
        const auto rowIt = m_patches.find(stored);
        if (rowIt != m_patches.end()) {
            const auto cellIt = rowIt->second.find(column);
            if (cellIt != rowIt->second.end())
                return cellIt->second;
        }
    }
    return m_rows.value(stored, column);
}

OptionalText LoadedRows::serverText(qsizetype row, int column) const
{
    const int exact = exactIndex(column);
    if (exact < 0 || row < 0 || row >= rowCount())
        return value(row, column);
    const qsizetype stored = storedRow(row);
    if (!m_patches.empty()) {
        const auto rowIt = m_patches.find(stored);
        if (rowIt != m_patches.end() && rowIt->second.count(column))
            return rowIt->second.at(column);
    }
    return m_exactRows.value(stored, exact);
}

bool LoadedRows::hasExactText(int column) const
{
    if (column < 0 || size_t(column) >= m_columnTypes.size())
        return false;
    return exactIndex(column) >= 0 || ValueRenderer::displayIsServerText(m_columnTypes[size_t(column)].baseOid);
}

int LoadedRows::exactIndex(int column) const
{
    const auto it = std::lower_bound(m_exactColumns.begin(), m_exactColumns.end(), column);
    if (it == m_exactColumns.end() || *it != column)
        return -1;
    return int(it - m_exactColumns.begin());
}

void LoadedRows::setOrder(std::vector<qsizetype> order)
{
    m_order = std::move(order);
}

void LoadedRows::patch(qsizetype row, int column, const OptionalText &value)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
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
    m_rows = m_rows.reordered(keep);
    if (!m_exactColumns.empty())
        m_exactRows = m_exactRows.reordered(keep);
    m_patches = std::move(patches);
    m_order.clear();
}
