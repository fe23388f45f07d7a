/*
 * Keeps staged edits in three independent containers: per-cell values keyed by loaded row then
 * column, a set of loaded rows marked for deletion, and a list of new rows of fixed width. Updates
 * hold only cells whose value differs from the loaded one, and no row entry without cells.
 */
#include "models/StagedRowEdits.h"

#include <algorithm>
#include <iterator>

int StagedRowEdits::count() const
{
    // Each deleted row, new row and updated cell counts one: 2 deletions, 1 new row and 3 cells
    // over two rows give 6.
    size_t total = m_deletes.size() + m_inserts.size();
    for (const auto &[row, cells] : m_updates)
        total += cells.size();
    return int(total);
}

const OptionalText *StagedRowEdits::stagedValue(int row, int column) const
{
    const auto rowIt = m_updates.find(row);
    if (rowIt == m_updates.end())
        return nullptr;
    const auto cellIt = rowIt->second.find(column);
    // A pointer into the map, good while that cell stays staged.
    return cellIt == rowIt->second.end() ? nullptr : &cellIt->second;
}

bool StagedRowEdits::setLoadedCell(int row, int column, const OptionalText &value, const OptionalText &loaded)
{
    if (value == loaded) {
        const auto rowIt = m_updates.find(row);
        // Setting back the loaded value drops the staged cell, and a row left with no cells is
        // dropped too; false when nothing was staged.
        if (rowIt == m_updates.end() || !rowIt->second.erase(column))
            return false;
        if (rowIt->second.empty())
            m_updates.erase(rowIt);
        return true;
    }
    // operator[] creates the row's map on its first staged cell.
    m_updates[row][column] = value;
    return true;
}

bool StagedRowEdits::setInsertedCell(size_t index, int column, const OptionalText &value)
{
    if (index >= m_inserts.size() || column < 0 || size_t(column) >= m_inserts[index].size())
        return false;
    m_inserts[index][size_t(column)] = value;
    return true;
}

void StagedRowEdits::toggleDelete(int row)
{
    // erase() returning 0 means the row was not marked, so it is marked.
    if (!m_deletes.erase(row))
        m_deletes.insert(row);
}

void StagedRowEdits::removeInserts(const std::set<size_t> &indexes)
{
    // Going from the highest position down keeps the lower positions valid: {1, 3} removes 3, then
    // 1. Positions past the end are ignored.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it < m_inserts.size())
            m_inserts.erase(m_inserts.begin() + qsizetype(*it));
    }
}
