#include "viewmodels/TableRowLoader.h"

#include "services/db/DatabaseService.h"
#include "viewmodels/Publish.h"
#include "viewmodels/TabContext.h"
#include "viewmodels/TableTabModel.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <exception>

TableRowLoader::TableRowLoader(TableTabModel *tab)
    : m_tab(tab)
    , m_statementOwner(DatabaseService::newOwner())
{
    // A reading that ended between pages (its cursor's idle bound) is told
    // at once: the rows read stay, no further page can be read.
    m_pageReader.setEndedHandler([this](const InterfaceText &why) {
        if (m_isLoading || m_reachedEnd || m_tab->m_isCustomResult)
            return;
        m_tab->setError(why);
        setReachedEnd(true, true);
    });
}

void TableRowLoader::setIsLoading(bool value)
{
    publish(m_tab, m_isLoading, value, &TableTabModel::isLoadingChanged);
}

void TableRowLoader::setIsLoadingAll(bool value)
{
    publish(m_tab, m_isLoadingAll, value, &TableTabModel::isLoadingAllChanged);
}

void TableRowLoader::setReachedEnd(bool value, bool cutShort)
{
    m_cutShort = value && cutShort;
    publish(m_tab, m_reachedEnd, value, &TableTabModel::reachedEndChanged);
}

void TableRowLoader::setElapsedMS(double value)
{
    publish(m_tab, m_elapsedMS, value, &TableTabModel::elapsedMSChanged);
}

void TableRowLoader::setReloadQueued(bool value)
{
    publish(m_tab, m_reloadQueued, value, &TableTabModel::reloadQueuedChanged);
}

// ---- Pages --------------------------------------------------------------------

void TableRowLoader::initialLoad()
{
    runInitialLoad();
}

QCoro::Task<> TableRowLoader::runInitialLoad()
{
    TableTabModel *tab = m_tab;
    QPointer<TableTabModel> self(tab);
    QPointer<TabContext> app = tab->m_app;
    if (!app)
        co_return;
    const TableRef ref = tab->m_ref;
    // The tab loads from the moment it opens: the SQL bar shows what it
    // reads and the key lookups count as part of the load, so a slow table or
    // view never passes for an empty one until its first page arrives.
    tab->setSqlText(tab->currentSQL());
    setIsLoading(true);
    // Rows without a key are read through a cursor in a session of their own
    // (outside a transaction of the user's): it is opened meanwhile.
    if (tab->m_kind != TableKind::Table)
        app->db().prepareReading();

    co_await readKeys();
    if (!self)
        co_return;

    // Handed over to the page load, which sets it again at once.
    setIsLoading(false);
    co_await load(true);
}

QCoro::Task<> TableRowLoader::readKeys()
{
    TableTabModel *tab = m_tab;
    QPointer<TableTabModel> self(tab);
    QPointer<TabContext> app = tab->m_app;
    if (!app)
        co_return;
    const TableRef ref = tab->m_ref;
    // A failed lookup leaves the tab without keys (read-only, saying why,
    // until a reload looks again) or links.
    QStringList pk;
    std::optional<InterfaceText> failure;
    try {
        pk = co_await app->db().primaryKeyColumns(ref);
    } catch (...) {
        pk.clear();
        failure = DatabaseService::readableText(std::current_exception());
    }
    if (!self)
        co_return;
    tab->setPkColumns(pk, failure);
    co_await tab->readLiteralTypes();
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
    tab->setFkTargets(fks);
}

QCoro::Task<> TableRowLoader::load(bool reset)
{
    if (!m_tab->m_app)
        co_return;
    if (m_isLoading) {
        // The rows on screen no longer match what was asked for: the page on
        // its way is stopped on the server and dropped, and the rows are
        // loaded again once that load has ended. A custom run in flight is
        // not followed by a reload: its result, or its error, is what the
        // user asked to see; the new sort or filters shape the next load.
        if (reset && !m_customRunInFlight) {
            setReloadQueued(true);
            ++m_rowsGeneration;
            m_pageReader.release();
        }
        co_return;
    }
    QPointer<TableTabModel> self(m_tab);
    co_await loadOnce(reset);
    if (!self)
        co_return;
    co_await runQueuedReload();
}

QCoro::Task<> TableRowLoader::runQueuedReload()
{
    QPointer<TableTabModel> self(m_tab);
    while (self && m_reloadQueued && !m_isLoading) {
        setReloadQueued(false);
        // A reload drops staged edits; never do that for a request that was
        // made before they were staged.
        if (m_tab->hasPending() || !m_tab->m_app)
            co_return;
        co_await loadOnce(true);
    }
}

QCoro::Task<> TableRowLoader::loadOnce(bool reset)
{
    TableTabModel *tab = m_tab;
    QPointer<TableTabModel> self(tab);
    QPointer<TabContext> app = tab->m_app;
    if (!app)
        co_return;
    if (reset) {
        ++m_rowsGeneration;
        m_pagesOutOfStep = false;
        m_statementRolledBack = false;
        tab->m_rowEdits.discardPending();
        tab->m_loaded.clear();
        Q_EMIT tab->rowsChanged();
        Q_EMIT tab->displayRowsReset();
        setReachedEnd(false);
        tab->setSqlText(tab->currentSQL());
    }
    if (m_reachedEnd)
        co_return;
    setIsLoading(true);
    tab->setError(std::nullopt);

    // The key lookup failed before (inside a failed transaction, say): a
    // reload looks again.
    if (reset && tab->m_keyLookupFailure) {
        co_await readKeys();
        if (!self)
            co_return;
    }

    if (reset && tab->m_columnsOutOfDate) {
        co_await tab->reloadColumnList();
        if (!self)
            co_return;
    }

    const quint64 generation = m_rowsGeneration;
    const qsizetype offset = tab->m_loaded.rowCount();
    // Named: g++ 12 destroys a temporary built inside a co_await expression
    // twice.
    const TablePager::Request request{tab->m_ref,         tab->m_filters,          tab->m_sort,
                                      tab->m_pkColumns,   tab->shownColumns(),     TableTabModel::pageSize,
                                      tab->m_literalTypes, tab->m_kind};

    std::optional<QueryResult> result;
    std::optional<InterfaceText> failure;
    if (app) {
        try {
            result = co_await m_pageReader.next(app->db(), request, tab->m_loaded);
        } catch (...) {
            failure = DatabaseService::readableText(std::current_exception());
        }
    } else {
        failure = TavruneError::notConnected().text();
    }
    if (!self)
        co_return;

    std::optional<QStringList> resultColumns = tab->m_resultColumns;
    if (generation != m_rowsGeneration) {
        // The loaded rows were replaced while this page was read: it belongs
        // to another set of rows and is dropped.
    } else if (result) {
        const QStringList expected = offset == 0 ? tab->columns() : tab->shownColumns();
        const bool hasNames = !result->columns.isEmpty();
        if (offset == 0) {
            // The rows are read with SELECT *: when the table's columns are not
            // the ones the tab knows, values and keys would be read from the
            // wrong positions, so the rows are shown under their own names and
            // the tab stays read-only until the column list is read again.
            if (hasNames) {
                const bool drift = result->columns != tab->columns();
                resultColumns = drift ? std::optional<QStringList>(result->columns) : std::nullopt;
                if (drift != tab->m_columnsOutOfDate)
                    tab->setColumnsOutOfDate(drift);
            } else {
                resultColumns = std::nullopt;
            }
        }
        if (offset != 0 && hasNames && result->columns != expected) {
            // A later page with other columns cannot join the rows loaded so far.
            tab->setColumnsOutOfDate(true);
            tab->setError(InterfaceText{QStringLiteral("The table's columns have changed. Reload the table."),
                                        QStringLiteral("表的列已更改。请重新加载该表。")});
            setReachedEnd(true, true);
        } else {
            const qsizetype received = result->rows.rowCount();
            const double elapsed = result->elapsedMS;
            // An empty last page adds nothing; appended, it would count as
            // a page without the exact texts and leave the rows without keys.
            if (offset == 0)
                tab->m_loaded.assign(std::move(*result));
            else if (received > 0)
                tab->m_loaded.append(std::move(*result));
            Q_EMIT tab->rowsChanged();
            if (offset == 0)
                Q_EMIT tab->displayRowsReset();
            else if (received > 0)
                Q_EMIT tab->displayRowsInserted(offset, received);
            setElapsedMS(elapsed);
            if (received < TableTabModel::pageSize)
                setReachedEnd(true);
        }
    } else {
        tab->setError(failure);
        setReachedEnd(true, true);
    }

    tab->setIsCustomResult(false);
    tab->setResultColumns(resultColumns);
    tab->setSqlText(tab->currentSQL());
    setIsLoading(false);
}

void TableRowLoader::loadMore()
{
    if (m_isLoading || m_reachedEnd || m_tab->hasPending() || m_tab->m_isCustomResult || !m_tab->m_app)
        return;
    // After a commit changed the table under the loaded rows, rows it added
    // or moved may lie before the local row count on the server: read the
    // pages again from the first so none is repeated or skipped.
    load(m_pagesOutOfStep);
}

bool TableRowLoader::mayReadNextPage() const
{
    return m_tab->m_app && !m_reachedEnd && !m_tab->hasPending() && !m_tab->m_isCustomResult && !m_customRunInFlight
        && !m_reloadQueued;
}

void TableRowLoader::loadAll()
{
    if (m_isLoadingAll || !mayReadNextPage())
        return;
    setIsLoadingAll(true);
    runLoadAll(++m_loadAllRun);
}

void TableRowLoader::stopLoadingAll()
{
    if (m_isLoadingAll)
        setIsLoadingAll(false);
}

QCoro::Task<> TableRowLoader::runLoadAll(quint64 run)
{
    using namespace std::chrono_literals;
    QPointer<TableTabModel> self(m_tab);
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

// ---- The SQL bar's statement ----------------------------------------------------

void TableRowLoader::runStatement(const QString &sql)
{
    // Anything still queued was asked for before this statement; its result
    // replaces the rows, so the reload would only hide it.
    if (m_reloadQueued)
        setReloadQueued(false);
    m_customRunInFlight = true;
    m_statementRolledBack = false;
    setIsLoading(true);
    m_tab->setError(std::nullopt);
    m_tab->setServerMessages(StatementMessages());
    runCustomSQL(sql);
}

void TableRowLoader::stopStatement()
{
    if (m_customRunInFlight && m_tab->m_app)
        m_tab->m_app->db().stop(m_statementOwner);
}

QCoro::Task<> TableRowLoader::runCustomSQL(QString sql)
{
    TableTabModel *tab = m_tab;
    QPointer<TableTabModel> self(tab);
    QPointer<TabContext> app = tab->m_app;

    std::optional<QueryResult> result;
    std::exception_ptr error;
    try {
        result = co_await app->db().execute(sql, SqlOrigin::User, m_statementOwner);
    } catch (...) {
        error = std::current_exception();
    }
    // The history keeps the statement even when the tab closed meanwhile;
    // a COMMIT of the user's own transaction cut off by the loss of the
    // connection is recorded and shown as of unknown outcome, and one the
    // server answered with ROLLBACK as failed.
    InterfaceText failure;
    if (result && app)
        app->recordHistory(sql, result->elapsedMS, !result->rolledBack);
    else if (error)
        failure = app ? app->recordFailure(sql, error) : DatabaseService::readableText(error);
    if (!self)
        co_return;

    m_tab->setServerMessages(result ? result->messages : DatabaseService::messagesOf(error));
    if (result) {
        const bool rolledBack = result->rolledBack;
        tab->m_rowEdits.discardPending();
        ++m_rowsGeneration;
        m_pageReader.release();
        const bool sameColumns = result->columns.isEmpty() || result->columns == tab->columns();
        std::optional<QStringList> resultColumns =
            sameColumns ? std::nullopt : std::optional<QStringList>(result->columns);
        const double elapsed = result->elapsedMS;
        tab->m_loaded.assign(std::move(*result));
        Q_EMIT tab->rowsChanged();
        Q_EMIT tab->displayRowsReset();
        setElapsedMS(elapsed);
        tab->setResultColumns(std::move(resultColumns));
        tab->setIsCustomResult(true);
        setReachedEnd(true);
        tab->setSort(std::nullopt);
        if (rolledBack) {
            m_statementRolledBack = true;
            tab->setError(InterfaceText{QStringLiteral("The server answered ROLLBACK: the transaction had failed, "
                                                       "and nothing of it was committed"),
                                        QStringLiteral("服务器应答 ROLLBACK：事务已失败，其中的任何内容都未提交")});
        }
    } else {
        tab->setError(failure);
    }
    m_customRunInFlight = false;
    setIsLoading(false);
}
