#include "viewmodels/TableTabModel.h"

#include "services/DatabaseService.h"
#include "services/LocalSort.h"
#include "services/SQLBuilder.h"
#include "viewmodels/AppState.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace {

QList<ColumnInfo> columnInfosOf(const StructureInfo &structure)
{
    QList<ColumnInfo> infos;
    infos.reserve(structure.columns.size());
    for (const StructureColumn &column : structure.columns)
        infos.append(ColumnInfo{column.name, column.dataType});
    return infos;
}

QStringList namesOf(const QList<ColumnInfo> &infos)
{
    QStringList names;
    names.reserve(infos.size());
    for (const ColumnInfo &info : infos)
        names.append(info.name);
    return names;
}

// Types whose shown text is not the server's own: timestamps are shown in UTC
// and cut to milliseconds, so a key condition built from the shown value can
// miss its row. Takes the catalogue's type text, with or without a precision
// ("timestamp(3) with time zone"). Floats are shown as their shortest exact
// text and numeric as sent, so both stay usable as keys.
bool isShownInexactly(const QString &dataType)
{
    static const QRegularExpression precision(QStringLiteral("\\(\\s*\\d+\\s*\\)"));
    QString type = dataType.trimmed().toLower();
    type.remove(precision);
    type = type.simplified();
    return type == QLatin1String("timestamp without time zone") || type == QLatin1String("timestamp with time zone")
        || type == QLatin1String("timestamp") || type == QLatin1String("timestamptz");
}

} // namespace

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
    m_page = page;
    Q_EMIT pageChanged();
    if (m_app)
        m_app->noteTablePage(m_page);
}

void TableTabModel::setSqlText(const QString &text)
{
    m_sqlText = text;
    Q_EMIT sqlTextChanged();
}

void TableTabModel::setFilters(const QList<FilterClause> &filters)
{
    m_filters = filters;
    Q_EMIT filtersChanged();
}

void TableTabModel::addInsertRow()
{
    if (!isEditable())
        return;
    m_inserts.push_back(RowValues(size_t(m_columnInfos.size())));
    Q_EMIT insertsChanged();
}

void TableTabModel::setInserts(const RowInserts &inserts)
{
    m_inserts = inserts;
    Q_EMIT insertsChanged();
}

void TableTabModel::setStructureChanges(const QList<StructureChange> &changes)
{
    m_structureChanges = changes;
    Q_EMIT structureChangesChanged();
}

void TableTabModel::setColumnInfos(QList<ColumnInfo> infos)
{
    m_columnInfos = std::move(infos);
    Q_EMIT columnInfosChanged();
}

void TableTabModel::setRows(ResultRows rows)
{
    m_rows = std::move(rows);
    Q_EMIT rowsChanged();
}

void TableTabModel::setPkColumns(QStringList columns)
{
    m_pkColumns = std::move(columns);
    Q_EMIT pkColumnsChanged();
}

void TableTabModel::setFkTargets(QHash<QString, FKTarget> targets)
{
    m_fkTargets = std::move(targets);
    Q_EMIT fkTargetsChanged();
}

void TableTabModel::setIsCustomResult(bool value)
{
    m_isCustomResult = value;
    Q_EMIT isCustomResultChanged();
}

void TableTabModel::setResultColumns(std::optional<QStringList> columns)
{
    m_resultColumns = std::move(columns);
    Q_EMIT resultColumnsChanged();
}

void TableTabModel::setSort(std::optional<SortState> sort)
{
    m_sort = std::move(sort);
    Q_EMIT sortChanged();
}

void TableTabModel::setIsLoading(bool value)
{
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void TableTabModel::setReachedEnd(bool value)
{
    m_reachedEnd = value;
    Q_EMIT reachedEndChanged();
}

void TableTabModel::setElapsedMS(double value)
{
    m_elapsedMS = value;
    Q_EMIT elapsedMSChanged();
}

void TableTabModel::setError(std::optional<QString> text)
{
    m_error = std::move(text);
    Q_EMIT errorChanged();
}

void TableTabModel::setColumnsOutOfDate(bool value)
{
    m_columnsOutOfDate = value;
    Q_EMIT columnsOutOfDateChanged();
}

void TableTabModel::setReloadQueued(bool value)
{
    m_reloadQueued = value;
    Q_EMIT reloadQueuedChanged();
}

void TableTabModel::setUpdates(RowUpdates updates)
{
    m_updates = std::move(updates);
    Q_EMIT updatesChanged();
}

void TableTabModel::setDeletes(RowDeletes deletes)
{
    m_deletes = std::move(deletes);
    Q_EMIT deletesChanged();
}

void TableTabModel::setIsCommitting(bool value)
{
    m_isCommitting = value;
    Q_EMIT isCommittingChanged();
}

void TableTabModel::setStructure(std::optional<StructureInfo> structure)
{
    m_structure = std::move(structure);
    Q_EMIT structureChanged();
}

void TableTabModel::setStructureError(std::optional<QString> text)
{
    m_structureError = std::move(text);
    Q_EMIT structureErrorChanged();
}

void TableTabModel::setIsApplyingStructure(bool value)
{
    m_isApplyingStructure = value;
    Q_EMIT isApplyingStructureChanged();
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
        && SQLBuilder::canAddressRows(columns(), m_pkColumns) && keyShownExactly();
}

bool TableTabModel::keyShownExactly() const
{
    for (const ColumnInfo &info : m_columnInfos) {
        if (m_pkColumns.contains(info.name) && isShownInexactly(info.dataType))
            return false;
    }
    return true;
}

bool TableTabModel::hasPending() const
{
    return !m_updates.empty() || !m_deletes.empty() || !m_inserts.empty();
}

int TableTabModel::pendingCount() const
{
    size_t count = m_deletes.size() + m_inserts.size();
    for (const auto &[row, cells] : m_updates)
        count += cells.size();
    return int(count);
}

QStringList TableTabModel::pendingSQL() const
{
    return SQLBuilder::pendingStatements(m_ref, columns(), m_pkColumns, m_rows, m_updates, m_deletes, m_inserts);
}

qsizetype TableTabModel::displayRowCount() const
{
    return m_rows.rowCount() + qsizetype(m_inserts.size());
}

QString TableTabModel::currentSQL() const
{
    const qint64 loaded = m_rows.rowCount();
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
    const qsizetype loaded = m_rows.rowCount();
    if (row < loaded) {
        if (column >= m_rows.columnCount())
            return std::nullopt;
        const auto rowIt = m_updates.find(int(row));
        if (rowIt != m_updates.end()) {
            const auto cellIt = rowIt->second.find(column);
            if (cellIt != rowIt->second.end())
                return cellIt->second;
        }
        return m_rows.value(row, column);
    }
    const size_t i = size_t(row - loaded);
    if (i >= m_inserts.size() || size_t(column) >= m_inserts[i].size())
        return std::nullopt;
    return m_inserts[i][size_t(column)];
}

GridCellState TableTabModel::cellState(qsizetype row, int column) const
{
    if (m_isCustomResult)
        return GridCellState::Normal;
    if (row >= m_rows.rowCount())
        return GridCellState::Inserted;
    if (m_deletes.count(int(row)))
        return GridCellState::Deleted;
    const auto rowIt = m_updates.find(int(row));
    if (rowIt != m_updates.end() && rowIt->second.count(column))
        return GridCellState::Edited;
    return GridCellState::Normal;
}

void TableTabModel::setCell(qsizetype row, int column, const QString &rawText)
{
    if (!isEditable() || row < 0 || column < 0)
        return;
    const OptionalText value = rawText == QLatin1String("NULL") ? OptionalText() : OptionalText(rawText);
    const qsizetype loaded = m_rows.rowCount();
    if (row < loaded) {
        if (column >= m_rows.columnCount())
            return;
        const int r = int(row);
        if (value == m_rows.value(row, column)) {
            const auto rowIt = m_updates.find(r);
            if (rowIt != m_updates.end()) {
                rowIt->second.erase(column);
                if (rowIt->second.empty())
                    m_updates.erase(rowIt);
            }
        } else {
            m_updates[r][column] = value;
        }
        Q_EMIT updatesChanged();
        return;
    }
    const size_t i = size_t(row - loaded);
    if (i >= m_inserts.size() || size_t(column) >= m_inserts[i].size())
        return;
    m_inserts[i][size_t(column)] = value;
    Q_EMIT insertsChanged();
}

void TableTabModel::markDelete(const QList<qsizetype> &rowIndexes)
{
    if (!isEditable())
        return;
    const qsizetype loaded = m_rows.rowCount();
    bool touchedDeletes = false;
    std::set<size_t> removedInserts;
    for (qsizetype row : rowIndexes) {
        if (row < 0)
            continue;
        if (row < loaded) {
            const int r = int(row);
            if (!m_deletes.erase(r))
                m_deletes.insert(r);
            touchedDeletes = true;
        } else if (size_t(row - loaded) < m_inserts.size()) {
            removedInserts.insert(size_t(row - loaded));
        }
    }
    if (touchedDeletes)
        Q_EMIT deletesChanged();
    if (!removedInserts.empty()) {
        for (auto it = removedInserts.rbegin(); it != removedInserts.rend(); ++it)
            m_inserts.erase(m_inserts.begin() + qsizetype(*it));
        Q_EMIT insertsChanged();
    }
}

void TableTabModel::discardPending()
{
    setUpdates({});
    setDeletes({});
    setInserts({});
}

// ---- Loading ----------------------------------------------------------------

void TableTabModel::initialLoad()
{
    runInitialLoad();
}

QCoro::Task<> TableTabModel::runInitialLoad()
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;
    if (!app)
        co_return;
    const TableRef ref = m_ref;

    // A failed lookup leaves the tab without keys (read-only) or links.
    QStringList pk;
    try {
        pk = co_await app->db().primaryKeyColumns(ref);
    } catch (...) {
        pk.clear();
    }
    if (!self)
        co_return;
    setPkColumns(pk);

    QHash<QString, FKTarget> fks;
    if (app) {
        try {
            fks = co_await app->db().foreignKeys(ref);
        } catch (...) {
            fks.clear();
        }
        if (!self)
            co_return;
    }
    setFkTargets(fks);

    co_await load(true);
}

QCoro::Task<> TableTabModel::load(bool reset)
{
    if (!m_app)
        co_return;
    if (m_isLoading) {
        // The rows on screen no longer match what was asked for: load again
        // once the running page load is done. A custom run in flight is not
        // followed by a reload: its result, or its error, is what the user
        // asked to see; the new sort or filters shape the next load.
        if (reset && !m_customRunInFlight)
            setReloadQueued(true);
        co_return;
    }
    QPointer<TableTabModel> self(this);
    co_await loadOnce(reset);
    if (!self)
        co_return;
    co_await runQueuedReload();
}

QCoro::Task<> TableTabModel::runQueuedReload()
{
    QPointer<TableTabModel> self(this);
    while (self && m_reloadQueued && !m_isLoading) {
        setReloadQueued(false);
        // A reload drops staged edits; never do that for a request that was
        // made before they were staged.
        if (hasPending() || !m_app)
            co_return;
        co_await loadOnce(true);
    }
}

QCoro::Task<> TableTabModel::loadOnce(bool reset)
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;
    if (!app)
        co_return;
    if (reset) {
        ++m_rowsGeneration;
        m_pagesOutOfStep = false;
        setRows(ResultRows());
        setReachedEnd(false);
        discardPending();
    }
    if (m_reachedEnd)
        co_return;
    setIsLoading(true);
    setError(std::nullopt);

    if (reset && m_columnsOutOfDate) {
        co_await reloadColumnList();
        if (!self)
            co_return;
    }

    const quint64 generation = m_rowsGeneration;
    const qsizetype offset = m_rows.rowCount();
    // The user's sort, then the key: consecutive pages split one total order.
    const QString sql = SQLBuilder::selectPage(m_ref, m_filters, m_sort, m_pkColumns, pageSize, offset);

    std::optional<QueryResult> result;
    std::optional<QString> failure;
    if (app) {
        try {
            result = co_await app->db().execute(sql, SqlOrigin::Generated);
        } catch (...) {
            failure = DatabaseService::readableMessage(std::current_exception());
        }
    } else {
        failure = TavruneError::notConnected().description();
    }
    if (!self)
        co_return;

    std::optional<QStringList> resultColumns = m_resultColumns;
    if (generation != m_rowsGeneration) {
        // The loaded rows were replaced while this page was read: it belongs
        // to another set of rows and is dropped.
    } else if (result) {
        const QStringList expected = offset == 0 ? columns() : shownColumns();
        const bool hasNames = !result->columns.isEmpty();
        if (offset == 0) {
            // The rows are read with SELECT *: when the table's columns are not
            // the ones the tab knows, values and keys would be read from the
            // wrong positions, so the rows are shown under their own names and
            // the tab stays read-only until the column list is read again.
            if (hasNames) {
                const bool drift = result->columns != columns();
                resultColumns = drift ? std::optional<QStringList>(result->columns) : std::nullopt;
                if (drift != m_columnsOutOfDate)
                    setColumnsOutOfDate(drift);
            } else {
                resultColumns = std::nullopt;
            }
        }
        if (offset != 0 && hasNames && result->columns != expected) {
            // A later page with other columns cannot join the rows loaded so far.
            setColumnsOutOfDate(true);
            setError(Language::pick(app ? app->language() : AppLanguage::En,
                                    QStringLiteral("The table's columns have changed. Reload the table."),
                                    QStringLiteral("表的列已更改。请重新加载该表。")));
            setReachedEnd(true);
        } else {
            const qsizetype received = result->rows.rowCount();
            ResultRows rows = std::move(m_rows);
            rows.append(result->rows);
            setRows(std::move(rows));
            setElapsedMS(result->elapsedMS);
            if (received < pageSize)
                setReachedEnd(true);
        }
    } else {
        setError(failure);
        setReachedEnd(true);
    }

    setIsCustomResult(false);
    setResultColumns(resultColumns);
    m_unsortedCustomRows.reset();
    setSqlText(currentSQL());
    setIsLoading(false);
}

QCoro::Task<bool> TableTabModel::reloadColumnList()
{
    QPointer<TableTabModel> self(this);
    const bool ok = co_await readStructure();
    if (!self || !ok || !m_structure)
        co_return false;
    setColumnInfos(columnInfosOf(*m_structure));
    setColumnsOutOfDate(false);
    co_return true;
}

void TableTabModel::loadMore()
{
    if (m_isLoading || m_reachedEnd || hasPending() || m_isCustomResult || !m_app)
        return;
    // After a commit changed the table under the loaded rows, rows it added
    // or moved may lie before the local row count on the server: read the
    // pages again from the first so none is repeated or skipped.
    load(m_pagesOutOfStep);
}

void TableTabModel::refresh()
{
    if (hasPending())
        return;
    load(true);
}

void TableTabModel::addFilter(const FilterClause &filter)
{
    if (hasPending())
        return;
    m_filters.append(filter);
    Q_EMIT filtersChanged();
    load(true);
}

void TableTabModel::removeFilter(const QUuid &id)
{
    if (hasPending())
        return;
    m_filters.removeIf([&id](const FilterClause &clause) { return clause.id == id; });
    Q_EMIT filtersChanged();
    load(true);
}

void TableTabModel::toggleSort(const QString &columnName)
{
    if (hasPending())
        return;
    std::optional<SortState> next;
    if (m_sort && m_sort->columnName == columnName) {
        if (m_sort->ascending)
            next = SortState{columnName, false};
    } else {
        next = SortState{columnName, true};
    }
    setSort(next);
    if (m_isCustomResult)
        applyLocalSort();
    else
        load(true);
}

void TableTabModel::applyLocalSort()
{
    if (!m_unsortedCustomRows)
        m_unsortedCustomRows = m_rows;
    const ResultRows &base = *m_unsortedCustomRows;
    const QStringList names = shownColumns();
    const qsizetype column = m_sort ? names.indexOf(m_sort->columnName) : -1;
    if (column < 0) {
        setRows(base);
        return;
    }
    setRows(LocalSort::sorted(base, int(column), m_sort->ascending));
}

void TableTabModel::runSQL()
{
    if (!m_app || m_isLoading)
        return;
    const QString sql = m_sqlText.trimmed();
    if (sql.isEmpty())
        return;
    if (sql == currentSQL() && !m_isCustomResult) {
        refresh();
        return;
    }
    // Anything still queued was asked for before this statement; its result
    // replaces the rows, so the reload would only hide it.
    if (m_reloadQueued)
        setReloadQueued(false);
    m_customRunInFlight = true;
    setIsLoading(true);
    setError(std::nullopt);
    runCustomSQL(sql);
}

QCoro::Task<> TableTabModel::runCustomSQL(QString sql)
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;

    std::optional<QueryResult> result;
    QString failure;
    try {
        result = co_await app->db().execute(sql, SqlOrigin::User);
    } catch (...) {
        failure = DatabaseService::readableMessage(std::current_exception());
    }
    // The history keeps the statement even when the tab closed meanwhile.
    if (app)
        app->recordHistory(sql, result ? result->elapsedMS : 0, result.has_value());
    if (!self)
        co_return;

    if (result) {
        discardPending();
        ++m_rowsGeneration;
        setRows(std::move(result->rows));
        setElapsedMS(result->elapsedMS);
        const bool sameColumns = result->columns.isEmpty() || result->columns == columns();
        setResultColumns(sameColumns ? std::nullopt : std::optional<QStringList>(result->columns));
        setIsCustomResult(true);
        setReachedEnd(true);
        setSort(std::nullopt);
        m_unsortedCustomRows.reset();
    } else {
        setError(failure);
    }
    m_customRunInFlight = false;
    setIsLoading(false);
}

// ---- Commit -----------------------------------------------------------------

void TableTabModel::commit()
{
    if (!hasPending() || m_isCommitting || !m_app)
        return;
    const std::vector<SQLBuilder::PendingStatement> pending = SQLBuilder::pendingStatementList(
        m_ref, columns(), m_pkColumns, m_rows, m_updates, m_deletes, m_inserts);
    QStringList statements;
    QSet<int> exactlyOneRow;
    for (const SQLBuilder::PendingStatement &statement : pending) {
        if (statement.mustAffectOneRow)
            exactlyOneRow.insert(int(statements.size()));
        statements.append(statement.sql);
    }
    setIsCommitting(true);
    setError(std::nullopt);
    runCommit(statements, exactlyOneRow, Snapshot{m_updates, m_deletes, m_inserts, m_rowsGeneration});
}

QCoro::Task<> TableTabModel::runCommit(QStringList statements, QSet<int> exactlyOneRow, Snapshot committed)
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;
    const QString joined = statements.join(QStringLiteral(";\n"));

    TransactionOptions options;
    // A key that no longer matches (the row was changed or deleted
    // meanwhile) must fail the batch instead of silently changing nothing.
    options.exactlyOneRow = exactlyOneRow;
    options.origin = SqlOrigin::Generated;
    std::optional<QString> failure;
    try {
        co_await app->db().executeInTransaction(statements, options);
    } catch (...) {
        failure = DatabaseService::readableMessage(std::current_exception());
    }
    if (!self) {
        if (app)
            app->recordHistory(joined, 0, !failure);
        co_return;
    }

    if (failure) {
        setError(failure);
        if (app)
            app->recordHistory(joined, 0, false);
        setIsCommitting(false);
        co_return;
    }

    if (app)
        app->recordHistory(joined, 0, true);
    clearCommitted(committed);
    setIsCommitting(false);
    // Edits staged while the commit ran refer to the rows on screen; a
    // reload would drop them, so it waits for their own commit or discard.
    if (!hasPending())
        co_await load(true);
}

void TableTabModel::clearCommitted(const Snapshot &committed)
{
    if (committed.rowsGeneration != m_rowsGeneration) {
        // The rows were reloaded meanwhile, which dropped the committed edits;
        // whatever is staged now belongs to the new rows.
        return;
    }
    // The server's rows changed under the loaded ones; until a reload from the
    // first page they no longer match the server's pages.
    m_pagesOutOfStep = true;

    // What is staged now, less what the transaction carried (an edit changed
    // again meanwhile stays, with its new value). Edits of a row the commit
    // deleted go with the row: there is nothing left for them to change.
    RowUpdates updates = m_updates;
    for (auto rowIt = updates.begin(); rowIt != updates.end();) {
        const int row = rowIt->first;
        const auto committedRow = committed.updates.find(row);
        const bool rowDeleted = committed.deletes.count(row) > 0;
        for (auto cellIt = rowIt->second.begin(); cellIt != rowIt->second.end();) {
            bool done = rowDeleted;
            if (!done && committedRow != committed.updates.end()) {
                const auto committedCell = committedRow->second.find(cellIt->first);
                done = committedCell != committedRow->second.end() && committedCell->second == cellIt->second;
            }
            cellIt = done ? rowIt->second.erase(cellIt) : std::next(cellIt);
        }
        rowIt = rowIt->second.empty() ? updates.erase(rowIt) : std::next(rowIt);
    }
    RowDeletes deletes;
    for (int row : m_deletes) {
        if (!committed.deletes.count(row))
            deletes.insert(row);
    }
    RowInserts inserts = m_inserts;
    for (const RowValues &row : committed.inserts) {
        const auto it = std::find(inserts.begin(), inserts.end(), row);
        if (it != inserts.end())
            inserts.erase(it);
    }

    if (updates.empty() && deletes.empty() && inserts.empty()) {
        discardPending();
        return;
    }

    // Edits remain: keep them, and bring the loaded rows in line with what
    // the server now holds (committed values in place, deleted rows gone) so
    // that the remaining edits still address their rows by the right keys.
    const int columnCount = m_rows.columnCount();
    ResultRows rows(columnCount);
    std::map<int, int> newIndex;
    for (qsizetype r = 0; r < m_rows.rowCount(); ++r) {
        const int row = int(r);
        if (committed.deletes.count(row))
            continue;
        RowValues values = m_rows.row(r);
        const auto committedRow = committed.updates.find(row);
        if (committedRow != committed.updates.end()) {
            for (const auto &[column, value] : committedRow->second) {
                if (column >= 0 && size_t(column) < values.size())
                    values[size_t(column)] = value;
            }
        }
        newIndex[row] = int(rows.rowCount());
        rows.appendRow(values);
    }
    RowUpdates movedUpdates;
    for (auto &[row, cells] : updates) {
        const auto it = newIndex.find(row);
        if (it != newIndex.end())
            movedUpdates[it->second] = std::move(cells);
    }
    RowDeletes movedDeletes;
    for (int row : deletes) {
        const auto it = newIndex.find(row);
        if (it != newIndex.end())
            movedDeletes.insert(it->second);
    }
    ++m_rowsGeneration;
    setRows(std::move(rows));
    setUpdates(std::move(movedUpdates));
    setDeletes(std::move(movedDeletes));
    setInserts(inserts);
}

// ---- Structure --------------------------------------------------------------

void TableTabModel::loadStructure(bool force)
{
    if (!m_app)
        return;
    if (m_structure && !force)
        return;
    readStructure();
}

QCoro::Task<bool> TableTabModel::readStructure()
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;
    if (!app)
        co_return false;
    // Every read starts without the last failure, so a structure read now is
    // never shown next to an error from an older read.
    setStructureError(std::nullopt);
    const TableRef ref = m_ref;
    std::optional<StructureInfo> structure;
    QString failure;
    try {
        structure = co_await app->db().tableStructure(ref);
    } catch (...) {
        failure = DatabaseService::readableMessage(std::current_exception());
    }
    if (!self)
        co_return false;
    if (!structure) {
        setStructureError(failure);
        co_return false;
    }
    setStructure(std::move(structure));
    co_return true;
}

void TableTabModel::stageStructureChange(const QString &summary, const QString &sql,
                                         const std::optional<QString> &dropsName)
{
    StructureChange change;
    change.id = QUuid::createUuid();
    change.summary = summary;
    change.sql = sql;
    change.dropsName = dropsName;
    m_structureChanges.append(change);
    Q_EMIT structureChangesChanged();
}

void TableTabModel::applyStructureChanges()
{
    if (m_structureChanges.isEmpty() || m_isApplyingStructure || !m_app)
        return;
    QStringList statements;
    QSet<QUuid> ids;
    for (const StructureChange &change : std::as_const(m_structureChanges)) {
        statements.append(change.sql);
        ids.insert(change.id);
    }
    setIsApplyingStructure(true);
    setStructureError(std::nullopt);
    runApplyStructure(statements, ids);
}

QCoro::Task<> TableTabModel::runApplyStructure(QStringList statements, QSet<QUuid> ids)
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;
    const TableRef ref = m_ref;
    const QString joined = statements.join(QStringLiteral(";\n"));

    TransactionOptions options;
    options.origin = SqlOrigin::Generated;
    std::optional<QString> failure;
    try {
        co_await app->db().executeInTransaction(statements, options);
    } catch (...) {
        failure = DatabaseService::readableMessage(std::current_exception());
    }
    if (!self) {
        if (app)
            app->recordHistory(joined, 0, !failure);
        co_return;
    }
    if (failure) {
        setStructureError(failure);
        if (app)
            app->recordHistory(joined, 0, false);
        setIsApplyingStructure(false);
        co_return;
    }

    if (app)
        app->recordHistory(joined, 0, true);
    // Changes staged while the transaction ran were not part of it.
    QList<StructureChange> remaining = m_structureChanges;
    remaining.removeIf([&ids](const StructureChange &change) { return ids.contains(change.id); });
    setStructureChanges(remaining);

    if (app) {
        try {
            QStringList pk = co_await app->db().primaryKeyColumns(ref);
            if (!self)
                co_return;
            setPkColumns(std::move(pk));
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (app) {
        try {
            QHash<QString, FKTarget> fks = co_await app->db().foreignKeys(ref);
            if (!self)
                co_return;
            setFkTargets(std::move(fks));
        } catch (...) {
        }
        if (!self)
            co_return;
    }

    const bool structureRead = co_await readStructure();
    if (!self)
        co_return;

    // The rows are read with SELECT *, so a changed column list must be read
    // again together with the rows, or values land under the wrong names.
    bool reloadRows = false;
    if (structureRead && m_structure) {
        const QList<ColumnInfo> infos = columnInfosOf(*m_structure);
        const bool namesChanged = namesOf(infos) != columns();
        if (m_isCustomResult) {
            // A custom result keeps its own column names on screen.
            if (namesChanged && !m_resultColumns && m_rows.rowCount() > 0)
                setResultColumns(columns());
            setColumnInfos(infos);
            if (m_columnsOutOfDate)
                setColumnsOutOfDate(false);
        } else if (!hasPending()) {
            setColumnInfos(infos);
            if (m_columnsOutOfDate)
                setColumnsOutOfDate(false);
            reloadRows = true;
        } else if (namesChanged) {
            // Staged row edits refer to the old column positions: keep both
            // until they are committed or dropped; the next reload reads the
            // new columns.
            setColumnsOutOfDate(true);
        } else {
            setColumnInfos(infos);
        }
    } else if (!m_isCustomResult) {
        setColumnsOutOfDate(true);
        reloadRows = !hasPending();
    }
    setIsApplyingStructure(false);
    if (reloadRows)
        co_await load(true);
}
