#include "viewmodels/TableTabModel.h"

#include "services/DatabaseService.h"
#include "services/SQLBuilder.h"
#include "viewmodels/AppState.h"
#include "viewmodels/Publish.h"

#include <algorithm>
#include <exception>

QList<ColumnInfo> TableTabModel::columnInfosOf(const StructureInfo &structure)
{
    QList<ColumnInfo> infos;
    infos.reserve(structure.columns.size());
    for (const StructureColumn &column : structure.columns)
        infos.append(ColumnInfo{column.name, column.dataType, column.generation});
    return infos;
}

QStringList TableTabModel::namesOf(const QList<ColumnInfo> &infos)
{
    QStringList names;
    names.reserve(infos.size());
    for (const ColumnInfo &info : infos)
        names.append(info.name);
    return names;
}

TableTabModel::TableTabModel(AppState *app, const TableInfo &table, QObject *parent)
    : QObject(parent), m_ref(table.ref), m_kind(table.kind), m_app(app), m_columnInfos(table.columns)
{
}

TableTabModel::~TableTabModel() = default;

AppState *TableTabModel::app() const
{
    return m_app.data();
}

// ---- Published fields -------------------------------------------------------

void TableTabModel::setPage(TablePage page)
{
    publish(this, m_page, page, &TableTabModel::pageChanged);
    if (m_app)
        m_app->noteTablePage(m_page);
}

void TableTabModel::setSqlText(const QString &text)
{
    publish(this, m_sqlText, text, &TableTabModel::sqlTextChanged);
}

void TableTabModel::setFilters(const QList<FilterClause> &filters)
{
    publish(this, m_filters, filters, &TableTabModel::filtersChanged);
}

void TableTabModel::addInsertRow()
{
    if (!isEditable())
        return;
    m_edits.addInsert(size_t(m_columnInfos.size()));
    Q_EMIT insertsChanged();
    Q_EMIT displayRowsInserted(displayRowCount() - 1, 1);
}

void TableTabModel::setInserts(const RowInserts &inserts)
{
    const qsizetype loaded = m_loaded.rowCount();
    const qsizetype before = qsizetype(m_edits.inserts().size());
    m_edits.setInserts(inserts);
    Q_EMIT insertsChanged();
    if (before > 0)
        Q_EMIT displayRowsRemoved(loaded, before);
    if (!inserts.empty())
        Q_EMIT displayRowsInserted(loaded, qsizetype(inserts.size()));
}

void TableTabModel::setStructureChanges(const QList<StructureChange> &changes)
{
    publish(this, m_structureChanges, changes, &TableTabModel::structureChangesChanged);
}

void TableTabModel::setColumnInfos(QList<ColumnInfo> infos)
{
    const bool shownChanged = !m_resultColumns && namesOf(infos) != columns();
    publish(this, m_columnInfos, std::move(infos), &TableTabModel::columnInfosChanged);
    if (shownChanged)
        Q_EMIT displayRowsReset();
}

void TableTabModel::setPkColumns(QStringList columns)
{
    publish(this, m_pkColumns, std::move(columns), &TableTabModel::pkColumnsChanged);
}

void TableTabModel::setFkTargets(QHash<QString, FKTarget> targets)
{
    publish(this, m_fkTargets, std::move(targets), &TableTabModel::fkTargetsChanged);
}

void TableTabModel::setIsCustomResult(bool value)
{
    publish(this, m_isCustomResult, value, &TableTabModel::isCustomResultChanged);
}

void TableTabModel::setResultColumns(std::optional<QStringList> columns)
{
    const bool changed = columns != m_resultColumns;
    publish(this, m_resultColumns, std::move(columns), &TableTabModel::resultColumnsChanged);
    if (changed)
        Q_EMIT displayRowsReset();
}

void TableTabModel::setSort(std::optional<SortState> sort)
{
    publish(this, m_sort, std::move(sort), &TableTabModel::sortChanged);
}

void TableTabModel::setIsLoading(bool value)
{
    publish(this, m_isLoading, value, &TableTabModel::isLoadingChanged);
}

void TableTabModel::setReachedEnd(bool value)
{
    publish(this, m_reachedEnd, value, &TableTabModel::reachedEndChanged);
}

void TableTabModel::setElapsedMS(double value)
{
    publish(this, m_elapsedMS, value, &TableTabModel::elapsedMSChanged);
}

void TableTabModel::setError(std::optional<QString> text)
{
    publish(this, m_error, std::move(text), &TableTabModel::errorChanged);
}

void TableTabModel::setColumnsOutOfDate(bool value)
{
    publish(this, m_columnsOutOfDate, value, &TableTabModel::columnsOutOfDateChanged);
}

void TableTabModel::setReloadQueued(bool value)
{
    publish(this, m_reloadQueued, value, &TableTabModel::reloadQueuedChanged);
}

void TableTabModel::setIsCommitting(bool value)
{
    publish(this, m_isCommitting, value, &TableTabModel::isCommittingChanged);
}

void TableTabModel::setStructure(std::optional<StructureInfo> structure)
{
    publish(this, m_structure, std::move(structure), &TableTabModel::structureChanged);
}

void TableTabModel::setStructureError(std::optional<QString> text)
{
    publish(this, m_structureError, std::move(text), &TableTabModel::structureErrorChanged);
}

void TableTabModel::setIsApplyingStructure(bool value)
{
    publish(this, m_isApplyingStructure, value, &TableTabModel::isApplyingStructureChanged);
}

// ---- Derived values ---------------------------------------------------------

QStringList TableTabModel::columns() const
{
    return namesOf(m_columnInfos);
}

QStringList TableTabModel::shownColumns() const
{
    return m_resultColumns ? *m_resultColumns : columns();
}

bool TableTabModel::isEditable() const
{
    // Staged edits address rows by position and by their loaded key values:
    // that needs the full key among the columns the rows were read with, and
    // rows that will not be replaced by a reload already asked for.
    return !m_pkColumns.isEmpty() && !m_isCustomResult && !m_columnsOutOfDate && !m_reloadQueued
        && SQLBuilder::canAddressRows(columns(), m_pkColumns) && keyTextExact();
}

bool TableTabModel::keyTextExact() const
{
    // Before the first page no row exists to address; the types come with it.
    if (m_loaded.rowCount() == 0 && m_loaded.columnTypes().empty())
        return true;
    const QStringList names = columns();
    for (const QString &key : m_pkColumns) {
        if (!m_loaded.hasExactText(int(names.indexOf(key))))
            return false;
    }
    return true;
}

bool TableTabModel::hasPending() const
{
    return !m_edits.isEmpty();
}

int TableTabModel::pendingCount() const
{
    return m_edits.count();
}

QStringList TableTabModel::buildPending(std::vector<bool> *mustAffectOneRow) const
{
    // Key conditions are built from the server's exact texts. Only the rows
    // the edits touch are handed over, renumbered in ascending order (so the
    // statement order stays the same).
    const QStringList names = columns();
    std::set<int> touched(m_edits.deletes().begin(), m_edits.deletes().end());
    for (const auto &[row, cells] : m_edits.updates())
        touched.insert(row);
    ResultRows keyRows(int(names.size()));
    std::map<int, int> renumbered;
    for (int row : touched) {
        if (row < 0 || row >= m_loaded.rowCount())
            continue;
        renumbered[row] = int(keyRows.rowCount());
        RowValues values(size_t(names.size()));
        for (const QString &key : m_pkColumns) {
            const qsizetype column = names.indexOf(key);
            if (column >= 0)
                values[size_t(column)] = m_loaded.serverText(row, int(column));
        }
        keyRows.appendRow(values);
    }
    RowUpdates updates;
    for (const auto &[row, cells] : m_edits.updates()) {
        const auto it = renumbered.find(row);
        if (it != renumbered.end())
            updates[it->second] = cells;
    }
    RowDeletes deletes;
    for (int row : m_edits.deletes()) {
        const auto it = renumbered.find(row);
        if (it != renumbered.end())
            deletes.insert(it->second);
    }
    const std::vector<SQLBuilder::PendingStatement> pending =
        SQLBuilder::pendingStatementList(m_ref, names, m_pkColumns, keyRows, updates, deletes, m_edits.inserts());
    QStringList statements;
    for (const SQLBuilder::PendingStatement &statement : pending) {
        statements.append(statement.sql);
        if (mustAffectOneRow)
            mustAffectOneRow->push_back(statement.mustAffectOneRow);
    }
    return statements;
}

QStringList TableTabModel::pendingSQL() const
{
    return buildPending(nullptr);
}

qsizetype TableTabModel::displayRowCount() const
{
    return m_loaded.rowCount() + qsizetype(m_edits.inserts().size());
}

QString TableTabModel::currentSQL() const
{
    const qint64 loaded = m_loaded.rowCount();
    const qint64 limit = loaded > pageSize ? loaded : pageSize;
    return SQLBuilder::select(m_ref, m_filters, m_sort, limit, 0);
}

std::optional<FKTarget> TableTabModel::fkTarget(int column) const
{
    const QStringList names = shownColumns();
    if (column < 0 || column >= names.size())
        return std::nullopt;
    const auto it = m_fkTargets.constFind(names.at(column));
    if (it == m_fkTargets.constEnd())
        return std::nullopt;
    return *it;
}

QSet<QString> TableTabModel::droppedStructureNames() const
{
    QSet<QString> names;
    for (const StructureChange &change : m_structureChanges) {
        if (change.dropsName)
            names.insert(*change.dropsName);
    }
    return names;
}

// ---- Cells ------------------------------------------------------------------

OptionalText TableTabModel::displayValue(qsizetype row, int column) const
{
    if (row < 0 || column < 0)
        return std::nullopt;
    const qsizetype loaded = m_loaded.rowCount();
    if (row < loaded) {
        if (const OptionalText *staged = m_edits.stagedValue(int(row), column))
            return *staged;
        return m_loaded.value(row, column);
    }
    const size_t i = size_t(row - loaded);
    const RowInserts &inserts = m_edits.inserts();
    if (i >= inserts.size() || size_t(column) >= inserts[i].size())
        return std::nullopt;
    return inserts[i][size_t(column)];
}

OptionalText TableTabModel::serverText(qsizetype row, int column) const
{
    if (row < 0 || column < 0)
        return std::nullopt;
    if (row < m_loaded.rowCount()) {
        if (const OptionalText *staged = m_edits.stagedValue(int(row), column))
            return *staged;
        return m_loaded.serverText(row, column);
    }
    return displayValue(row, column);
}

GridCellState TableTabModel::cellState(qsizetype row, int column) const
{
    if (m_isCustomResult)
        return GridCellState::Normal;
    if (row >= m_loaded.rowCount())
        return GridCellState::Inserted;
    if (m_edits.isDeleted(int(row)))
        return GridCellState::Deleted;
    if (m_edits.stagedValue(int(row), column))
        return GridCellState::Edited;
    return GridCellState::Normal;
}

void TableTabModel::setCell(qsizetype row, int column, const QString &rawText)
{
    if (!isEditable() || row < 0 || column < 0)
        return;
    const OptionalText value = rawText == QLatin1String("NULL") ? OptionalText() : OptionalText(rawText);
    const qsizetype loaded = m_loaded.rowCount();
    if (row < loaded) {
        if (column >= m_loaded.columnCount())
            return;
        // Typing back what is shown, or the server's own text, stages
        // nothing: retyping a timestamp as shown must not cut its digits.
        const OptionalText shown = m_loaded.value(row, column);
        m_edits.setLoadedCell(int(row), column, value, value == shown ? shown : m_loaded.serverText(row, column));
        Q_EMIT updatesChanged();
        Q_EMIT displayCellChanged(row, column);
        return;
    }
    if (!m_edits.setInsertedCell(size_t(row - loaded), column, value))
        return;
    Q_EMIT insertsChanged();
    Q_EMIT displayCellChanged(row, column);
}

void TableTabModel::markDelete(const QList<qsizetype> &rowIndexes)
{
    if (!isEditable())
        return;
    const qsizetype loaded = m_loaded.rowCount();
    std::set<qsizetype> toggled;
    std::set<size_t> removedInserts;
    for (qsizetype row : rowIndexes) {
        if (row < 0)
            continue;
        if (row < loaded) {
            m_edits.toggleDelete(int(row));
            toggled.insert(row);
        } else if (size_t(row - loaded) < m_edits.inserts().size()) {
            removedInserts.insert(size_t(row - loaded));
        }
    }
    if (!toggled.empty()) {
        Q_EMIT deletesChanged();
        // One notice per run of consecutive rows.
        qsizetype first = *toggled.begin();
        qsizetype last = first;
        for (auto it = std::next(toggled.begin()); it != toggled.end(); ++it) {
            if (*it != last + 1) {
                Q_EMIT displayRowsChanged(first, last);
                first = *it;
            }
            last = *it;
        }
        Q_EMIT displayRowsChanged(first, last);
    }
    if (!removedInserts.empty()) {
        m_edits.removeInserts(removedInserts);
        Q_EMIT insertsChanged();
        for (auto it = removedInserts.rbegin(); it != removedInserts.rend(); ++it)
            Q_EMIT displayRowsRemoved(loaded + qsizetype(*it), 1);
    }
}

void TableTabModel::notifyStagedCells(const StagedRowEdits &edits, qsizetype loadedRows)
{
    for (const auto &[row, cells] : edits.updates()) {
        if (row < loadedRows) {
            for (const auto &[column, value] : cells)
                Q_EMIT displayCellChanged(row, column);
        }
    }
    for (int row : edits.deletes()) {
        if (row < loadedRows)
            Q_EMIT displayRowsChanged(row, row);
    }
}

void TableTabModel::notifyEditSignals()
{
    Q_EMIT updatesChanged();
    Q_EMIT deletesChanged();
    Q_EMIT insertsChanged();
}

void TableTabModel::replaceEdits(StagedRowEdits edits)
{
    const qsizetype loaded = m_loaded.rowCount();
    const StagedRowEdits before = std::exchange(m_edits, std::move(edits));
    notifyEditSignals();
    notifyStagedCells(before, loaded);
    notifyStagedCells(m_edits, loaded);
    if (!before.inserts().empty())
        Q_EMIT displayRowsRemoved(loaded, qsizetype(before.inserts().size()));
    if (!m_edits.inserts().empty())
        Q_EMIT displayRowsInserted(loaded, qsizetype(m_edits.inserts().size()));
}

void TableTabModel::discardPending()
{
    replaceEdits(StagedRowEdits());
}
