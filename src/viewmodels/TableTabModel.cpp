#include "viewmodels/TableTabModel.h"

#include "services/db/DatabaseService.h"
#include "services/text/LocalSort.h"
#include "services/sql/SQLBuilder.h"
#include "viewmodels/Publish.h"
#include "viewmodels/TablePager.h"
#include "viewmodels/TabContext.h"
#include "viewmodels/TableStructureModel.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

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

TableTabModel::TableTabModel(TabContext *app, const TableInfo &table, QObject *parent)
    : QObject(parent), m_ref(table.ref), m_kind(table.kind), m_app(app), m_columnInfos(table.columns)
{
    m_structure = new TableStructureModel(this);
}

TableTabModel::~TableTabModel() = default;

TabContext *TableTabModel::context() const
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

// ---- Loading ----------------------------------------------------------------

void TableTabModel::initialLoad()
{
    runInitialLoad();
}

QCoro::Task<> TableTabModel::runInitialLoad()
{
    QPointer<TableTabModel> self(this);
    QPointer<TabContext> app = m_app;
    if (!app)
        co_return;
    const TableRef ref = m_ref;
    // The tab loads from the moment it opens: the SQL bar shows what it
    // reads and the key lookups count as part of the load, so a slow table or
    // view never passes for an empty one until its first page arrives.
    setSqlText(currentSQL());
    setIsLoading(true);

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

    // Handed over to the page load, which sets it again at once.
    setIsLoading(false);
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
    QPointer<TabContext> app = m_app;
    if (!app)
        co_return;
    if (reset) {
        ++m_rowsGeneration;
        m_pagesOutOfStep = false;
        discardPending();
        m_loaded.clear();
        Q_EMIT rowsChanged();
        Q_EMIT displayRowsReset();
        setReachedEnd(false);
        setSqlText(currentSQL());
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
    const qsizetype offset = m_loaded.rowCount();
    // The user's sort, then the key: consecutive pages split one total order.
    const QString sql = TablePager::nextPageSQL({m_ref, m_filters, m_sort, m_pkColumns, shownColumns(), pageSize},
                                                m_loaded);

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
            const double elapsed = result->elapsedMS;
            // An empty last page adds nothing; appended, it would count as
            // a page without the exact texts and leave the rows without keys.
            if (offset == 0)
                m_loaded.assign(std::move(*result));
            else if (received > 0)
                m_loaded.append(std::move(*result));
            Q_EMIT rowsChanged();
            if (offset == 0)
                Q_EMIT displayRowsReset();
            else if (received > 0)
                Q_EMIT displayRowsInserted(offset, received);
            setElapsedMS(elapsed);
            if (received < pageSize)
                setReachedEnd(true);
        }
    } else {
        setError(failure);
        setReachedEnd(true);
    }

    setIsCustomResult(false);
    setResultColumns(resultColumns);
    setSqlText(currentSQL());
    setIsLoading(false);
}

QCoro::Task<bool> TableTabModel::reloadColumnList()
{
    QPointer<TableTabModel> self(this);
    const bool ok = co_await m_structure->readStructure();
    if (!self || !ok || !m_structure->structure())
        co_return false;
    setColumnInfos(columnInfosOf(*m_structure->structure()));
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

bool TableTabModel::mayReadNextPage() const
{
    return m_app && !m_reachedEnd && !hasPending() && !m_isCustomResult && !m_customRunInFlight && !m_reloadQueued;
}

void TableTabModel::loadAll()
{
    if (m_isLoadingAll || !mayReadNextPage())
        return;
    setIsLoadingAll(true);
    runLoadAll(++m_loadAllRun);
}

void TableTabModel::stopLoadingAll()
{
    if (m_isLoadingAll)
        setIsLoadingAll(false);
}

QCoro::Task<> TableTabModel::runLoadAll(quint64 run)
{
    using namespace std::chrono_literals;
    QPointer<TableTabModel> self(this);
    quint64 generation = m_rowsGeneration;
    while (self && m_isLoadingAll && run == m_loadAllRun && generation == m_rowsGeneration && mayReadNextPage()) {
        if (m_isLoading) {
            // A page asked for by scrolling is still on its way.
            co_await QCoro::sleepFor(5ms);
            continue;
        }
        if (m_pagesOutOfStep) {
            // After a commit the pages are read again from the first.
            co_await load(true);
            if (self)
                generation = m_rowsGeneration;
            continue;
        }
        co_await load(false);
    }
    if (self && run == m_loadAllRun && m_isLoadingAll)
        setIsLoadingAll(false);
}

void TableTabModel::setIsLoadingAll(bool value)
{
    publish(this, m_isLoadingAll, value, &TableTabModel::isLoadingAllChanged);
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
    // A permutation over the stored rows: the result itself is not copied.
    const QStringList names = shownColumns();
    const qsizetype column = m_sort ? names.indexOf(m_sort->columnName) : -1;
    if (column < 0)
        m_loaded.setOrder({});
    else
        m_loaded.setOrder(LocalSort::order(m_loaded.stored(), int(column), m_sort->ascending,
                                           size_t(column) < m_loaded.columnTypes().size()
                                               ? m_loaded.columnTypes()[size_t(column)].baseOid
                                               : 0));
    Q_EMIT rowsChanged();
    Q_EMIT displayRowsReset();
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
    QPointer<TabContext> app = m_app;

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
        const bool sameColumns = result->columns.isEmpty() || result->columns == columns();
        std::optional<QStringList> resultColumns =
            sameColumns ? std::nullopt : std::optional<QStringList>(result->columns);
        const double elapsed = result->elapsedMS;
        m_loaded.assign(std::move(*result));
        Q_EMIT rowsChanged();
        Q_EMIT displayRowsReset();
        setElapsedMS(elapsed);
        setResultColumns(std::move(resultColumns));
        setIsCustomResult(true);
        setReachedEnd(true);
        setSort(std::nullopt);
    } else {
        setError(failure);
    }
    m_customRunInFlight = false;
    setIsLoading(false);
}

// ---- Commit -----------------------------------------------------------------

// Runs generated statements in one transaction and records them in the
// history, also when the tab went away meanwhile. The readable failure, or
// nothing when the transaction committed.
QCoro::Task<std::optional<QString>> TableTabModel::runInTransaction(QPointer<TabContext> app, QStringList statements,
                                                                    QSet<int> exactlyOneRow)
{
    const QString joined = statements.join(QStringLiteral(";\n"));
    TransactionOptions options;
    options.exactlyOneRow = exactlyOneRow;
    options.origin = SqlOrigin::Generated;
    std::optional<QString> failure;
    try {
        co_await app->db().executeInTransaction(statements, options);
    } catch (...) {
        failure = DatabaseService::readableMessage(std::current_exception());
    }
    if (app)
        app->recordHistory(joined, 0, !failure);
    co_return failure;
}

void TableTabModel::commit()
{
    if (!hasPending() || m_isCommitting || !m_app)
        return;
    std::vector<bool> mustAffectOneRow;
    const QStringList statements = buildPending(&mustAffectOneRow);
    // Every staged row and cell gives a statement; staged work that gives
    // none is not reported as committed.
    if (statements.isEmpty())
        return;
    QSet<int> exactlyOneRow;
    for (size_t i = 0; i < mustAffectOneRow.size(); ++i) {
        if (mustAffectOneRow[i])
            exactlyOneRow.insert(int(i));
    }
    setIsCommitting(true);
    setError(std::nullopt);
    runCommit(statements, exactlyOneRow, Snapshot{m_edits, m_rowsGeneration});
}

QCoro::Task<> TableTabModel::runCommit(QStringList statements, QSet<int> exactlyOneRow, Snapshot committed)
{
    QPointer<TableTabModel> self(this);
    // A key that no longer matches (the row was changed or deleted
    // meanwhile) must fail the batch instead of silently changing nothing.
    const std::optional<QString> failure = co_await runInTransaction(m_app, statements, exactlyOneRow);
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
        setIsCommitting(false);
        co_return;
    }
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

    StagedRowEdits remaining = m_edits;
    remaining.removeCommitted(committed.edits);
    if (remaining.isEmpty()) {
        discardPending();
        return;
    }

    // Edits remain: keep them, and bring the loaded rows in line with what
    // the server now holds (committed values in place, deleted rows gone) so
    // that the remaining edits still address their rows by the right keys.
    // Only the touched cells are patched; the other rows are not rebuilt.
    const qsizetype loaded = m_loaded.rowCount();
    const StagedRowEdits before = m_edits;
    for (const auto &[row, cells] : committed.edits.updates()) {
        if (committed.edits.isDeleted(row))
            continue;
        for (const auto &[column, value] : cells)
            m_loaded.patch(row, column, value);
    }
    std::set<int> removed;
    for (int row : committed.edits.deletes()) {
        if (row >= 0 && row < loaded)
            removed.insert(row);
    }
    remaining.dropRows(removed);
    if (!removed.empty()) {
        ++m_rowsGeneration;
        m_loaded.removeRows(removed);
        m_edits = std::move(remaining);
        Q_EMIT rowsChanged();
        notifyEditSignals();
        Q_EMIT displayRowsReset();
        return;
    }
    m_edits = std::move(remaining);
    Q_EMIT rowsChanged();
    notifyEditSignals();
    notifyStagedCells(before, loaded);
    const qsizetype insertsBefore = qsizetype(before.inserts().size());
    const qsizetype insertsAfter = qsizetype(m_edits.inserts().size());
    if (insertsBefore != insertsAfter) {
        if (insertsBefore > 0)
            Q_EMIT displayRowsRemoved(loaded, insertsBefore);
        if (insertsAfter > 0)
            Q_EMIT displayRowsInserted(loaded, insertsAfter);
    }
}

// ---- Structure apply --------------------------------------------------------

QCoro::Task<bool> TableTabModel::adoptAppliedStructure()
{
    QPointer<TableTabModel> self(this);
    QPointer<TabContext> app = m_app;
    const TableRef ref = m_ref;
    if (app) {
        try {
            QStringList pk = co_await app->db().primaryKeyColumns(ref);
            if (!self)
                co_return false;
            setPkColumns(std::move(pk));
        } catch (...) {
        }
        if (!self)
            co_return false;
    }
    if (app) {
        try {
            QHash<QString, FKTarget> fks = co_await app->db().foreignKeys(ref);
            if (!self)
                co_return false;
            setFkTargets(std::move(fks));
        } catch (...) {
        }
        if (!self)
            co_return false;
    }

    const bool structureRead = co_await m_structure->readStructure();
    if (!self)
        co_return false;

    // The rows are read with SELECT *, so a changed column list must be read
    // again together with the rows, or values land under the wrong names.
    bool reloadRows = false;
    if (structureRead && m_structure->structure()) {
        const QList<ColumnInfo> infos = columnInfosOf(*m_structure->structure());
        const bool namesChanged = namesOf(infos) != columns();
        if (m_isCustomResult) {
            // A custom result keeps its own column names on screen.
            if (namesChanged && !m_resultColumns && m_loaded.rowCount() > 0)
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
    co_return reloadRows;
}
