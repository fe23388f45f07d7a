#include "viewmodels/TableTabModel.h"

#include "services/db/DatabaseService.h"
#include "services/text/LocalSort.h"
#include "services/sql/SQLBuilder.h"
#include "viewmodels/Publish.h"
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

void TableTabModel::setColumnInfos(QList<ColumnInfo> infos)
{
    const bool shownChanged = !m_resultColumns && namesOf(infos) != columns();
    publish(this, m_columnInfos, std::move(infos), &TableTabModel::columnInfosChanged);
    if (shownChanged)
        Q_EMIT displayRowsReset();
}

void TableTabModel::setPkColumns(QStringList columns)
{
    m_keysKnown = true;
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

void TableTabModel::setReachedEnd(bool value, bool cutShort)
{
    m_cutShort = value && cutShort;
    publish(this, m_reachedEnd, value, &TableTabModel::reachedEndChanged);
}

void TableTabModel::setElapsedMS(double value)
{
    publish(this, m_elapsedMS, value, &TableTabModel::elapsedMSChanged);
}

void TableTabModel::setError(std::optional<InterfaceText> text)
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

// ---- Derived values ---------------------------------------------------------

QStringList TableTabModel::columns() const
{
    return namesOf(m_columnInfos);
}

QStringList TableTabModel::shownColumns() const
{
    return m_resultColumns ? *m_resultColumns : columns();
}

qsizetype TableTabModel::displayRowCount() const
{
    return m_loaded.rowCount() + qsizetype(m_rowEdits.staged().inserts().size());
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
    co_await readLiteralTypes();
    if (!self)
        co_return;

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

QCoro::Task<> TableTabModel::readLiteralTypes()
{
    QPointer<TableTabModel> self(this);
    QPointer<TabContext> app = m_app;
    if (!app)
        co_return;
    // A failed lookup keeps what was known; a composite key is then refused
    // by the server when a statement compares it.
    try {
        LiteralTypes types = co_await app->db().literalTypes(m_ref);
        if (self)
            m_literalTypes = std::move(types);
    } catch (...) {
    }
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
        m_rowEdits.discardPending();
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
    // Named: g++ 12 destroys a temporary built inside a co_await expression
    // twice.
    const TablePager::Request request{m_ref, m_filters, m_sort, m_pkColumns, shownColumns(), pageSize,
                                      m_literalTypes};

    std::optional<QueryResult> result;
    std::optional<InterfaceText> failure;
    if (app) {
        try {
            result = co_await m_pageReader.next(app->db(), request, m_loaded);
        } catch (...) {
            failure = DatabaseService::readableText(std::current_exception());
        }
    } else {
        failure = TavruneError::notConnected().text();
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
            setError(InterfaceText{QStringLiteral("The table's columns have changed. Reload the table."),
                                   QStringLiteral("表的列已更改。请重新加载该表。")});
            setReachedEnd(true, true);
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
        setReachedEnd(true, true);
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

void TableTabModel::discardPending()
{
    const bool rowsPredateKey = m_rowEdits.outlivedKey();
    m_rowEdits.discardPending();
    // Edits staged before an apply changed the key kept the rows of then
    // on screen; the new key finds its rows among the table's rows now.
    if (rowsPredateKey)
        load(true);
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
    if (sqlBarReloads(sql)) {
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

bool TableTabModel::sqlBarReloads(const QString &trimmed) const
{
    return trimmed == currentSQL() && !m_isCustomResult;
}

bool TableTabModel::runSQLDropsEdits(const QString &sql) const
{
    const QString trimmed = sql.trimmed();
    return hasPending() && m_app && !trimmed.isEmpty() && !sqlBarReloads(trimmed);
}

QCoro::Task<> TableTabModel::runCustomSQL(QString sql)
{
    QPointer<TableTabModel> self(this);
    QPointer<TabContext> app = m_app;

    std::optional<QueryResult> result;
    std::exception_ptr error;
    try {
        result = co_await app->db().execute(sql, SqlOrigin::User);
    } catch (...) {
        error = std::current_exception();
    }
    // The history keeps the statement even when the tab closed meanwhile;
    // a COMMIT of the user's own transaction cut off by the loss of the
    // connection is recorded and shown as of unknown outcome.
    InterfaceText failure;
    if (result && app)
        app->recordHistory(sql, result->elapsedMS, true);
    else if (error)
        failure = app ? app->recordFailure(sql, error) : DatabaseService::readableText(error);
    if (!self)
        co_return;

    if (result) {
        m_rowEdits.discardPending();
        ++m_rowsGeneration;
        m_pageReader.release();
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

// ---- Structure apply --------------------------------------------------------

QCoro::Task<bool> TableTabModel::adoptAppliedStructure()
{
    QPointer<TableTabModel> self(this);
    QPointer<TabContext> app = m_app;
    const TableRef ref = m_ref;
    const std::optional<StructureInfo> structureBefore = m_structure->structure();
    // Set once the structure is read: whether the staged edits can still be
    // addressed is decided first, so the key's change shows with it.
    std::optional<QStringList> key;
    if (app) {
        try {
            key = co_await app->db().primaryKeyColumns(ref);
        } catch (...) {
        }
        if (!self)
            co_return false;
        co_await readLiteralTypes();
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
    // Staged changes and deletions find their rows by the key's values as
    // loaded: under another key, or a key column of another type, they
    // might find none, or other rows.
    const QStringList keyAfter = key.value_or(m_pkColumns);
    if (keyAfter != m_pkColumns
        || (structureBefore && structureRead
            && m_structure->structure()->dataTypesOf(keyAfter) != structureBefore->dataTypesOf(keyAfter)))
        m_rowEdits.keyChanged();
    if (key)
        setPkColumns(std::move(*key));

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
