/*
 * Holds the window's application state: the stage, the connection, the schema tree, the tabs, the
 * preferences and the update check. Each setter goes through publish(), which assigns the field
 * and emits its signal. Connecting, refreshing, ending a transaction and checking for updates
 * start coroutines that are not awaited; each guards itself with a QPointer to this object.
 * Connect attempts are numbered by m_connectGeneration, so an older attempt or an older schema
 * read that ends later publishes nothing. The destructor releases the coordinator, the exports and
 * the tabs while the services they reach are still alive.
 */
#include "viewmodels/AppState.h"

#include "models/VersionCompare.h"
#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/ExportJobs.h"
#include "viewmodels/Publish.h"
#include "viewmodels/QueryTabModel.h"
#include "viewmodels/RequestCoordinator.h"
#include "viewmodels/TableTabModel.h"
#include "viewmodels/UpdateChecker.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>

namespace {

// Keeps a table tab's model alive while its reload runs.
QCoro::Task<void> reloadFromFirstPage(std::shared_ptr<TableTabModel> model)
{
    // The model is held in the coroutine frame, so a tab closed during the reload does not destroy
    // the model under the running load.
    co_await model->load(true);
}

} // namespace

// These are defaulted here rather than in the header because the unique_ptr members need complete
// service types wherever they are moved or destroyed.
AppState::Services::Services() = default;
AppState::Services::Services(Services &&) noexcept = default;
AppState::Services &AppState::Services::operator=(Services &&) noexcept = default;
AppState::Services::~Services() = default;

// Delegates with an empty Services, so every service is created with its defaults.
AppState::AppState(QObject *parent)
    : AppState(Services(), parent)
{
}

// The preferences are set in the initializer list because the constructor body reads them straight
// away.
AppState::AppState(Services services, QObject *parent)
    : TabContext(parent)
    , m_preferences(services.preferences ? std::move(services.preferences) : std::make_unique<Preferences>())
{
    // The constructor copies these three values, so their getters never reach the preferences
    // store.
    m_language = m_preferences->language();
    m_gridFontSize = m_preferences->gridFontSize();
    m_editorFontSize = m_preferences->editorFontSize();
    m_store = services.store ? std::move(services.store) : std::make_unique<ConnectionStore>();
    m_db = services.db ? std::move(services.db) : std::make_unique<DatabaseService>();
    m_history = services.history ? std::move(services.history) : std::make_unique<HistoryStore>();
    // Both are children of this object; the destructor deletes them explicitly so that they go
    // before the tabs and the services.
    m_exports = new ExportJobs(this);
    m_requests = new RequestCoordinator(this);
}

AppState::~AppState()
{
    // Tab models go before the services they reach through this object.
    delete m_requests;
    // Deleting a QObject child removes it from its parent's child list, so ~QObject does not
    // delete it a second time.
    delete m_exports;
    // The unique_ptr services are declared after m_tabs, so they are destroyed first. Without this
    // clear, the tab models would outlive the database service and the history store.
    m_tabs.clear();
}

// ---- Setters of published fields ----------------------------------------------

void AppState::setStage(Stage stage)
{
    publish(this, m_stage, stage, &AppState::stageChanged);
}

void AppState::setSchema(QList<SchemaGroup> schema)
{
    publish(this, m_schema, std::move(schema), &AppState::schemaChanged);
}

void AppState::setTabs(QList<BrowserTab> tabs)
{
    // The old list is released after the signal so that no model dies while
    // observers still look at the list they were handed.
    QList<BrowserTab> old = std::exchange(m_tabs, std::move(tabs));
    Q_EMIT tabsChanged();
}

void AppState::setConnectionError(std::optional<InterfaceText> text)
{
    publish(this, m_connectionError, std::move(text), &AppState::connectionErrorChanged);
}

void AppState::setActiveConfig(std::optional<ConnectionConfig> config)
{
    publish(this, m_activeConfig, std::move(config), &AppState::activeConfigChanged);
}

void AppState::setSchemaLoading(bool loading)
{
    publish(this, m_schemaLoading, loading, &AppState::schemaLoadingChanged);
}

void AppState::setAvailableDatabases(QStringList names)
{
    publish(this, m_availableDatabases, std::move(names), &AppState::availableDatabasesChanged);
}

void AppState::setAvailableUpdate(std::optional<UpdateInfo> info)
{
    publish(this, m_availableUpdate, std::move(info), &AppState::availableUpdateChanged);
}

void AppState::setUpdateCheckMessage(std::optional<QString> text)
{
    publish(this, m_updateCheckMessage, std::move(text), &AppState::updateCheckMessageChanged);
}

void AppState::setSidebarSearchPresented(bool presented)
{
    publish(this, m_sidebarSearchPresented, presented, &AppState::sidebarSearchPresentedChanged);
}

// ---- Stage and connection -----------------------------------------------------

void AppState::connect(const ConnectionConfig &config, const QString &password)
{
    // When the state is already Browsing, as on a database switch, the stage stays Browsing so
    // that the browser remains on screen.
    setConnectionError(std::nullopt);
    if (m_stage != Stage::Browsing)
        setStage(Stage::Connecting);
    setSchemaLoading(true);
    // Example: two quick connects take generations 1 and 2. When the first resumes, 2 != 1, so it
    // is overtaken.
    const quint64 generation = ++m_connectGeneration;
    m_connectPending = true;
    // The task is not awaited; its results arrive later through the setters.
    runConnect(config, password, generation);
}

QCoro::Task<void> AppState::runConnect(ConnectionConfig config, QString password, quint64 generation)
{
    // The pointer turns null if the state is destroyed while suspended. overtaken() checks this
    // before anything touches self.
    QPointer<AppState> self(this);
    // A newer connect or a disconnect has overtaken this attempt: the service
    // has already closed what it opened, and nothing of it is published.
    auto overtaken = [&self, generation] { return !self || self->m_connectGeneration != generation; };

    // The exception is stored rather than handled inside the catch, so that the overtaken check
    // runs before any error is published.
    std::exception_ptr failure;
    // This is set only when connect returned. Only then is there a session of this attempt to
    // close on failure.
    bool opened = false;
    QList<SchemaGroup> schema;
    try {
        co_await m_db->connect(config, password);
        opened = true;
        // The attempt stops before reading the schema of a database that will not be published.
        if (overtaken()) {
            finishOvertakenConnect(self);
            co_return;
        }
        schema = co_await m_db->loadSchema();
    } catch (...) {
        failure = std::current_exception();
    }
    // This check covers both a finished schema read and a failure. An overtaken attempt publishes
    // neither a tree nor an error.
    if (overtaken()) {
        finishOvertakenConnect(self);
        co_return;
    }

    if (failure) {
        m_connectPending = false;
        // The state keeps naming the earlier connection, so the service must
        // not stay on the database whose tree could not be read.
        if (opened)
            m_db->disconnect();
        // The stage returns to Connections even when the attempt began from Browsing.
        setConnectionError(DatabaseService::readableText(failure));
        setStage(Stage::Connections);
        setSchemaLoading(false);
        co_return;
    }

    // A failed listing is tolerated. The switcher then offers only the configured database.
    QStringList databases;
    try {
        databases = co_await m_db->listDatabases();
    } catch (...) {
        databases = QStringList{config.database};
    }
    // A third check is needed because listDatabases suspended again.
    if (overtaken()) {
        finishOvertakenConnect(self);
        co_return;
    }

    // Old tabs are released, one empty query tab is created and selected, and only then does the
    // stage become Browsing. The browser therefore first appears with that tab.
    m_connectPending = false;
    setSchema(std::move(schema));
    setActiveConfig(config);
    m_activePassword = password;
    setAvailableDatabases(std::move(databases));
    setTabs({});
    newQueryTab(std::nullopt);
    setStage(Stage::Browsing);
    // Views and foreign tables are read in a session of their own: one is
    // opened now, so that the first of them opened shows its first page
    // without waiting for a new connection.
    const bool readsThroughCursors = std::any_of(m_schema.cbegin(), m_schema.cend(), [](const SchemaGroup &group) {
        return std::any_of(group.tables.cbegin(), group.tables.cend(),
                           [](const TableInfo &table) { return table.kind != TableKind::Table; });
    });
    if (readsThroughCursors)
        m_db->prepareReading();
    // The loading flag clears last, after the stage and the prepared reading session.
    setSchemaLoading(false);
}

// Static with a QPointer, because the state may already be gone. Example: if connect A is
// overtaken by connect B, pending is true and the flag stays set for B. If A is overtaken by
// disconnect, pending is false and the flag clears.
void AppState::finishOvertakenConnect(const QPointer<AppState> &self)
{
    // Only the last attempt clears the busy flag; one overtaken by a
    // disconnect leaves no attempt behind it.
    if (self && !self->m_connectPending)
        self->setSchemaLoading(false);
}

void AppState::disconnect()
{
    // Raising the generation makes any running connect or schema refresh drop its result.
    ++m_connectGeneration;
    m_connectPending = false;
    m_db->disconnect();
    setTabs({});
    // The selection is cleared because no tab is left to hold it.
    setSelectedTabID(QUuid());
    setSchema({});
    setActiveConfig(std::nullopt);
    m_activePassword.clear();
    setAvailableDatabases({});
    setStage(Stage::Connections);
}

void AppState::refreshSchema()
{
    setSchemaLoading(true);
    // The schema read is not awaited; the flag set just before is cleared when it ends.
    runRefreshSchema();
}

SessionTransaction AppState::openTransaction() const
{
    return m_db->transactionState();
}

QCoro::Task<std::optional<AppState::TransactionEndFailure>> AppState::endTransaction(bool commit)
{
    QPointer<AppState> self(this);
    // The same statement text is used for the server and for the history entry.
    const QString sql = commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK");
    std::optional<QueryResult> result;
    std::exception_ptr error;
    try {
        result = co_await m_db->execute(sql, SqlOrigin::User);
    } catch (...) {
        error = std::current_exception();
    }
    // If the state was destroyed during the statement, nothing is reported.
    if (!self)
        co_return std::nullopt;
    if (error) {
        TransactionEndFailure failure;
        // recordFailure gives the readable message and sets outcomeUnknown through the pointer.
        failure.message = recordFailure(sql, error, &failure.outcomeUnknown);
        // A ROLLBACK (or COMMIT) that finds the session gone fails, and yet
        // the transaction is over: the server ended it with the session.
        failure.transactionEnded = openTransaction() == SessionTransaction::None;
        co_return failure;
    }
    // COMMIT in a failed transaction rolls it back, and says so in its tag.
    if (commit && result->commandTag != QLatin1String("COMMIT")) {
        // Example: the tag "ROLLBACK" is recorded as a failed COMMIT, and the message reads "(it
        // answered ROLLBACK to COMMIT)". transactionEnded stays at its default.
        recordHistory(sql, result->elapsedMS, false);
        co_return TransactionEndFailure{ InterfaceText{
            QStringLiteral("The server rolled the transaction back (it answered %1 to COMMIT)."),
            QStringLiteral("服务器回滚了事务（COMMIT 的应答为 %1）。")}.arg(result->commandTag) };
    }
    recordHistory(sql, result->elapsedMS, true);
    co_return std::nullopt;
}

QCoro::Task<void> AppState::runRefreshSchema()
{
    QPointer<AppState> self(this);
    // The generation is captured before the read, so a connect or disconnect during it is
    // detected.
    const quint64 generation = m_connectGeneration;
    std::optional<QList<SchemaGroup>> schema;
    try {
        // Any exception leaves schema empty, and the old tree stays.
        schema = co_await m_db->loadSchema();
    } catch (...) {
    }
    if (!self)
        co_return;
    // A tree read before a connect or disconnect belongs to another database.
    if (schema && m_connectGeneration == generation)
        setSchema(std::move(*schema));
    // If a connect started during the refresh, the flag stays true until that connect ends.
    setSchemaLoading(m_connectPending);
}

// ---- Tabs -----------------------------------------------------------------

void AppState::newQueryTab(const std::optional<QString> &sql)
{
    // The model receives this object as its TabContext.
    auto model = std::make_shared<QueryTabModel>(this);
    if (sql)
        model->setSql(*sql);
    // The list is copied, extended and then published, so tabsChanged fires once with the new
    // list.
    QList<BrowserTab> tabs = m_tabs;
    tabs.append(BrowserTab::query(model));
    setTabs(std::move(tabs));
    // Selection comes after setTabs, so that selectedTab() can find the new tab.
    setSelectedTabID(model->id());
}

void AppState::openTable(const TableInfo &table, TablePage page, const std::optional<FilterClause> &filter)
{
    // An open tab is matched by schema and table name only.
    for (const BrowserTab &tab : std::as_const(m_tabs)) {
        const std::shared_ptr<TableTabModel> model = tab.sharedTableModel();
        if (!model || model->ref().schema != table.ref.schema || model->ref().name != table.ref.name)
            continue;
        setSelectedTabID(model->id());
        // The page switches whether or not a filter is given. Without a filter, nothing else
        // changes.
        model->setPage(page);
        if (!filter)
            return;
        // Staged edits are dropped before the filters change, because the reload replaces the rows
        // they refer to.
        model->discardPending();
        model->setFilters({*filter});
        reloadFromFirstPage(model);
        return;
    }

    auto model = std::make_shared<TableTabModel>(this, table);
    model->setPage(page);
    // The filter is set before initialLoad, so the first load already applies it.
    if (filter)
        model->setFilters({*filter});
    QList<BrowserTab> tabs = m_tabs;
    tabs.append(BrowserTab::table(model));
    setTabs(std::move(tabs));
    setSelectedTabID(model->id());
    model->initialLoad();
}

void AppState::closeTab(const QUuid &id)
{
    // Stays -1 when no tab has the id, and then nothing is closed.
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i).id() == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;

    QList<BrowserTab> tabs = m_tabs;
    tabs.removeAt(index);
    setTabs(std::move(tabs));
    // Closing an unselected tab leaves the selection as it was.
    if (m_selectedTabID != id || id.isNull())
        return;

    // Example: tabs [A,B,C], with B (index 1) selected and closed, become [A,C]; 1 < 2 selects C.
    // Closing C at index 2 leaves [A,B]; 2 is not < 2, so B, the last tab, is selected. Closing
    // the only tab leaves a null id.
    QUuid next;
    if (index < m_tabs.size())
        next = m_tabs.at(index).id();
    else if (!m_tabs.isEmpty())
        next = m_tabs.constLast().id();
    setSelectedTabID(next);
}

std::optional<BrowserTab> AppState::selectedTab() const
{
    // A null id means no selection, so the search is skipped.
    if (m_selectedTabID.isNull())
        return std::nullopt;
    for (const BrowserTab &tab : m_tabs) {
        if (tab.id() == m_selectedTabID)
            return tab;
    }
    return std::nullopt;
}

void AppState::setSelectedTabID(const QUuid &id)
{
    // The signal fires even when the id does not change, and the table page is noted again each
    // time.
    publish(this, m_selectedTabID, id, &AppState::selectedTabIDChanged);
    const std::optional<BrowserTab> tab = selectedTab();
    if (tab && tab->isTable())
        noteTablePage(tab->tableModel()->page());
}

void AppState::jumpToForeignKey(const FKTarget &target, const QString &value)
{
    // Only the first schema group whose name matches is searched. If its table is missing, the
    // jump does nothing.
    for (const SchemaGroup &group : std::as_const(m_schema)) {
        if (group.name != target.schema)
            continue;
        for (const TableInfo &table : group.tables) {
            if (table.ref.name != target.table)
                continue;
            openTable(table, TablePage::Data, FilterClause::make(target.column, FilterOperator::Eq, value));
            return;
        }
        return;
    }
}

// ---- History and table page ---------------------------------------------------

void AppState::recordHistory(const QString &sql, double elapsedMS, bool ok)
{
    // The flag maps to Succeeded or Failed. recordUnknownOutcome covers the third outcome.
    recordEntry(sql, elapsedMS, ok ? HistoryStore::Outcome::Succeeded : HistoryStore::Outcome::Failed);
}

void AppState::recordUnknownOutcome(const QString &sql, double elapsedMS)
{
    recordEntry(sql, elapsedMS, HistoryStore::Outcome::Unknown);
}

void AppState::recordEntry(const QString &sql, double elapsedMS, HistoryStore::Outcome outcome)
{
    // An entry without a statement tells nothing and could only be picked
    // to run nothing.
    if (sql.trimmed().isEmpty())
        return;
    // "unknown" names entries recorded while no connection is active.
    const QString name = m_activeConfig ? m_activeConfig->displayName() : QStringLiteral("unknown");
    m_history->record(name, sql, elapsedMS, outcome);
}

void AppState::noteTablePage(TablePage page)
{
    // The only setter that compares first, so reselecting a tab on the same page emits nothing.
    if (page == m_activeTablePage)
        return;
    m_activeTablePage = page;
    Q_EMIT activeTablePageChanged();
}

// ---- Preferences and sidebar memory ---------------------------------------------

void AppState::setLanguage(AppLanguage language)
{
    publish(this, m_language, language, &AppState::languageChanged);
    // The preference is stored after the signal, so observers see the new value first.
    m_preferences->setLanguage(language);
}

void AppState::setGridFontSize(double size)
{
    publish(this, m_gridFontSize, size, &AppState::gridFontSizeChanged);
    m_preferences->setGridFontSize(size);
}

void AppState::setEditorFontSize(double size)
{
    publish(this, m_editorFontSize, size, &AppState::editorFontSizeChanged);
    m_preferences->setEditorFontSize(size);
}

QString AppState::connectionKey() const
{
    // The key follows the active config, so switching the connection switches the sidebar memory
    // below.
    return Preferences::connectionKey(m_activeConfig);
}

QSet<QString> AppState::collapsedSchemas() const
{
    return m_preferences->collapsedSchemas(connectionKey());
}

void AppState::setCollapsedSchemas(const QSet<QString> &names)
{
    m_preferences->setCollapsedSchemas(connectionKey(), names);
}

bool AppState::isTableExpanded(const QString &key) const
{
    return m_preferences->isTableExpanded(connectionKey(), key);
}

void AppState::setTableExpanded(const QString &key, bool expanded)
{
    m_preferences->setTableExpanded(connectionKey(), key, expanded);
}

QSet<QString> AppState::expandedTables() const
{
    return m_preferences->expandedTables(connectionKey());
}

int AppState::sidebarWidth() const
{
    // The width is not keyed by connection.
    return m_preferences->sidebarWidth();
}

void AppState::setSidebarWidth(int width)
{
    m_preferences->setSidebarWidth(width);
}

// ---- Update check ---------------------------------------------------------------

void AppState::checkForUpdates(bool force)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the exact value "1" disables both kinds of check.
    if (environment.value(QStringLiteral("TVR_SKIP_UPDATE_CHECK")) == QLatin1String("1"))
        return;

    // Seconds since the epoch, in the unit lastUpdateCheck stores.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (!force && !UpdateChecker::automaticCheckDue(now, m_preferences->lastUpdateCheck()))
        return;
    // The time is saved before the request, so a failed automatic check still waits a full
    // interval.
    m_preferences->setLastUpdateCheck(now);

    // The override applies whenever the variable is set, even to an empty value.
    const QString runningVersion = environment.contains(QStringLiteral("TVR_CURRENT_VERSION"))
        ? environment.value(QStringLiteral("TVR_CURRENT_VERSION"))
        : UpdateChecker::builtInVersion();
    if (force)
        setUpdateCheckMessage(Language::pick(m_language, QStringLiteral("Checking…"), QStringLiteral("检查中…")));
    runUpdateCheck(UpdateChecker::endpoint(environment), runningVersion, force);
}

QCoro::Task<void> AppState::runUpdateCheck(std::optional<QUrl> endpoint, QString runningVersion, bool force)
{
    QPointer<AppState> self(this);
    std::optional<UpdateInfo> answer;
    // Without an endpoint, answer stays empty and is handled as a failed check.
    if (endpoint) {
        // Created on the first check that has an endpoint, as a child of this object, and reused
        // afterwards.
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        answer = co_await UpdateChecker::fetch(m_network, *endpoint);
    }
    if (!self)
        co_return;

    if (!answer) {
        // An automatic check fails silently.
        if (force)
            setUpdateCheckMessage(Language::pick(m_language, QStringLiteral("Check failed"), QStringLiteral("检查失败")));
        co_return;
    }
    // An equal or older version leaves any update already published in place. Only a forced check
    // says it is up to date.
    if (VersionCompare::isNewer(answer->version, runningVersion)) {
        setAvailableUpdate(std::move(answer));
        setUpdateCheckMessage(std::nullopt);
    } else if (force) {
        setUpdateCheckMessage(
            Language::pick(m_language, QStringLiteral("You're up to date"), QStringLiteral("已是最新版本")));
    }
}
