#pragma once

#include "models/ResultRows.h"

#include <map>
#include <set>
#include <vector>

// The row edits staged in a table tab: new cell values of loaded rows,
// loaded rows marked for deletion and new rows. Rows are addressed by loaded
// row index, new rows by their position in the list. A plain value: it knows
// nothing of the loaded rows beyond the values handed to it.
class StagedRowEdits
{
public:
    // Loaded row index -> (column index -> new value).
    using RowUpdates = std::map<int, std::map<int, OptionalText>>;
    using RowDeletes = std::set<int>;
    using RowInserts = std::vector<RowValues>;

    const RowUpdates &updates() const { return m_updates; }
    const RowDeletes &deletes() const { return m_deletes; }
    const RowInserts &inserts() const { return m_inserts; }

    bool isEmpty() const { return m_updates.empty() && m_deletes.empty() && m_inserts.empty(); }
    // Staged cells, plus rows marked for deletion, plus new rows.
    int count() const;

    // The staged value of a loaded cell, or null when none is staged.
    const OptionalText *stagedValue(int row, int column) const;
    bool isDeleted(int row) const { return m_deletes.count(row) > 0; }

    // Stages a loaded cell's value; a value equal to the loaded one drops the
    // staged edit instead. Returns whether anything changed.
    bool setLoadedCell(int row, int column, const OptionalText &value, const OptionalText &loaded);
    // Sets a cell of a new row; false when the row or column does not exist.
    bool setInsertedCell(size_t index, int column, const OptionalText &value);
    void addInsert(size_t width) { m_inserts.push_back(RowValues(width)); }
    // Marks or unmarks a loaded row for deletion.
    void toggleDelete(int row);
    // Removes new rows at the given positions.
    void removeInserts(const std::set<size_t> &indexes);

    void setUpdates(RowUpdates updates) { m_updates = std::move(updates); }
    void setDeletes(RowDeletes deletes) { m_deletes = std::move(deletes); }
    void clear() { *this = StagedRowEdits(); }

    bool operator==(const StagedRowEdits &other) const = default;

private:
    RowUpdates m_updates;
    RowDeletes m_deletes;
    RowInserts m_inserts;
};
