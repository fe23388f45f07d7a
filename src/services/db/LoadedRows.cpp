#include "services/db/LoadedRows.h"

#include "services/text/ValueRenderer.h"

#include <algorithm>

void LoadedRows::clear()
{
    *this = LoadedRows();
}

void LoadedRows::assign(QueryResult &&result)
{
    m_rows = std::move(result.rows);
    m_columnTypes = std::move(result.columnTypes);
    m_order.clear();
}

void LoadedRows::append(QueryResult &&page)
{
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
    if (page.columnTypes != m_columnTypes)
        m_columnTypes.clear();
}

OptionalText LoadedRows::value(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return std::nullopt;
    const qsizetype stored = storedRow(row);
    return ValueRenderer::displayValue(m_rows, stored, column, typeOid(column));
}

OptionalText LoadedRows::serverText(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return std::nullopt;
    return m_rows.exactText(storedRow(row), column);
}

bool LoadedRows::hasExactText(int column) const
{
    return column >= 0 && size_t(column) < m_columnTypes.size();
}

quint32 LoadedRows::typeOid(int column) const
{
    return hasExactText(column) ? m_columnTypes[size_t(column)].baseOid : 0;
}

void LoadedRows::setOrder(std::vector<qsizetype> order)
{
    m_order = std::move(order);
}
