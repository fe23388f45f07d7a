#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "models/FilterTypes.h"
#include "services/db/SessionTransaction.h"
#include "services/stores/HistoryStore.h"
#include "viewmodels/BrowserTab.h"
#include "viewmodels/TabContext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class ConnectionStore;
class DatabaseService;
class ExportJobs;
class Preferences;
class QNetworkAccessManager;
class RequestCoordinator;


// The one application state of the window application: the stage the main
// window shows, the active connection, the schema tree, the open tabs, the
// interface preferences and the outcome of the update check.
//
// Lives on the GUI thread; every member is used there. Each published field
// has its own change signal, emitted on every assignment, also when the value
// does not change (noteTablePage() alone compares first). Operations that
// talk to the server or the network return at once and finish in a coroutine
// on the GUI thread; failures land in the error fields as readable text in
// both languages (the views show the form of the interface language of the
// moment), never as exceptions.
//
// Owns the services for its whole life and the tab models through its tab
// list; the tab models keep only a weak reference back, to the TabContext
// part of it.
class AppState : public TabContext
{
    Q_OBJECT

public:
    enum class Stage { Connections, Connecting, Browsing };
    Q_ENUM(Stage)

    // The services the state owns. Tests hand in their own (a temporary
    // folder, a test server); any left empty is created with its defaults,
    // in the order preferences, store, db, history.
    struct Services
    {
        std::unique_ptr<Preferences> preferences;
        std::unique_ptr<ConnectionStore> store;
        std::unique_ptr<DatabaseService> db;
        std::unique_ptr<HistoryStore> history;

        Services();
        Services(Services &&) noexcept;
        Services &operator=(Services &&) noexcept;
        ~Services();
    };

    // Reads the preferences, loads the saved connections, creates the
    // database service (not connected) and opens the history store. No
    // database work, network access or update check happens here.
    explicit AppState(QObject *parent = nullptr);
    explicit AppState(Services services, QObject *parent = nullptr);
    ~AppState() override;

    // ---- Published fields -------------------------------------------------
    Stage stage() const { return m_stage; }
    AppLanguage language() const override { return m_language; }
    double gridFontSize() const { return m_gridFontSize; }
    double editorFontSize() const { return m_editorFontSize; }
    const QList<SchemaGroup> &schema() const { return m_schema; }
    const QList<BrowserTab> &tabs() const { return m_tabs; }
    // Null when no tab is selected.
    QUuid selectedTabID() const { return m_selectedTabID; }
    TablePage activeTablePage() const { return m_activeTablePage; }
    const std::optional<InterfaceText> &connectionError() const { return m_connectionError; }
    const std::optional<ConnectionConfig> &activeConfig() const { return m_activeConfig; }
    bool schemaLoading() const { return m_schemaLoading; }
    const QStringList &availableDatabases() const { return m_availableDatabases; }
    bool sidebarSearchPresented() const { return m_sidebarSearchPresented; }
    const std::optional<UpdateInfo> &availableUpdate() const { return m_availableUpdate; }
    const std::optional<QString> &updateCheckMessage() const { return m_updateCheckMessage; }

    // The password used for activeConfig; not published. Reused by the
    // database switcher.
    QString activePassword() const { return m_activePassword; }

    // ---- Services ---------------------------------------------------------
    ConnectionStore &store() const { return *m_store; }
    DatabaseService &db() const override { return *m_db; }
    HistoryStore &history() const override { return *m_history; }
    Preferences &preferences() const { return *m_preferences; }

    // ---- Stage and connection ---------------------------------------------
    // Starts connecting; the newest connect wins: an older attempt that ends
    // later closes what it opened and publishes nothing.
    void connect(const ConnectionConfig &config, const QString &password);
    // Leaves the connection and returns to the saved-connection list.
    void disconnect();
    // Reloads the schema tree; a failure is dropped and keeps the old tree.
    void refreshSchema();
    // The transaction block the session is in as its last finished statement
    // left it: Open or Failed while a transaction that the user began (BEGIN
    // in a query tab or the SQL bar) has not ended. Disconnecting or
    // switching the database would roll it back.
    SessionTransaction openTransaction() const;
    // Why a transaction did not end as asked: the readable error (a COMMIT
    // that the server answered with ROLLBACK is one), whether the connection went while COMMIT ran, so that the server
    // may have committed, and whether the transaction is over all the same.
    struct TransactionEndFailure
    {
        InterfaceText message;
        bool outcomeUnknown = false;
        // No transaction is open after the failure: the connection was gone
        // (the server ended the session and the transaction with it), or the
        // server rolled back a COMMIT it refused.
        bool transactionEnded = false;
    };
    // Ends that transaction with COMMIT (commit true) or ROLLBACK, recorded in
    // the history like any statement. Gives nothing when it ended as asked.
    QCoro::Task<std::optional<TransactionEndFailure>> endTransaction(bool commit);

    // The requests that would end or drop work (closing tabs and the window,
    // quitting, disconnecting, switching the database, key jumps, the SQL
    // bar) and the questions asked before them. Lives as long as the state.
    RequestCoordinator *requests() const { return m_requests; }
    // The running exports (files and INSERT text), whichever screen started
    // them. Lives as long as the state.
    ExportJobs *exports() const { return m_exports; }

    // ---- Tabs -------------------------------------------------------------
    void newQueryTab(const std::optional<QString> &sql = std::nullopt);
    // Selects the table's open tab (switching its page; with a filter also
    // dropping its staged edits, replacing its filters and reloading), or
    // opens a new one.
    void openTable(const TableInfo &table, TablePage page, const std::optional<FilterClause> &filter = std::nullopt);
    // Closes one tab; a selected tab passes the selection to its right-hand
    // neighbour, else to the last tab.
    void closeTab(const QUuid &id);
    // The tab whose id is selectedTabID, if any.
    std::optional<BrowserTab> selectedTab() const;
    // Selects a tab (null for none); a table tab's page becomes the active
    // table page.
    void setSelectedTabID(const QUuid &id);
    // Opens the referenced table filtered on "=" value; nothing when the
    // table is not in the loaded schema.
    void jumpToForeignKey(const FKTarget &target, const QString &value);

    // ---- History and table page -------------------------------------------
    // Queues one history entry under the active connection's display name, or
    // "unknown"; returns without waiting. A blank statement is not recorded.
    void recordHistory(const QString &sql, double elapsedMS, bool ok) override;
    void recordUnknownOutcome(const QString &sql, double elapsedMS) override;
    // Records the page a table tab shows; assigns only when it differs.
    void noteTablePage(TablePage page) override;

    // ---- Preferences and sidebar memory -----------------------------------
    void setLanguage(AppLanguage language);
    void setGridFontSize(double size);
    void setEditorFontSize(double size);
    void setSidebarSearchPresented(bool presented);
    // host:port/database of the active connection, "none" without one.
    QString connectionKey() const;
    QSet<QString> collapsedSchemas() const;
    void setCollapsedSchemas(const QSet<QString> &names);
    bool isTableExpanded(const QString &key) const;
    void setTableExpanded(const QString &key, bool expanded);
    // Every expanded table key of the current connection, in one read.
    QSet<QString> expandedTables() const;
    // The sidebar column's width, kept for every connection alike.
    int sidebarWidth() const;
    void setSidebarWidth(int width);

    // ---- Update check -----------------------------------------------------
    // An automatic check (force false) runs at most once per 20 hours and
    // shows no message of its own; a forced one always asks and reports in
    // updateCheckMessage. TVR_SKIP_UPDATE_CHECK=1 turns both off.
    void checkForUpdates(bool force);

Q_SIGNALS:
    void stageChanged();
    void languageChanged();
    void gridFontSizeChanged();
    void editorFontSizeChanged();
    void schemaChanged();
    void tabsChanged();
    void selectedTabIDChanged();
    void activeTablePageChanged();
    void connectionErrorChanged();
    void activeConfigChanged();
    void schemaLoadingChanged();
    void availableDatabasesChanged();
    void sidebarSearchPresentedChanged();
    void availableUpdateChanged();
    void updateCheckMessageChanged();

private:
    QCoro::Task<void> runConnect(ConnectionConfig config, QString password, quint64 generation);
    QCoro::Task<void> runDisconnect();
    QCoro::Task<void> runRefreshSchema();
    QCoro::Task<void> runUpdateCheck(std::optional<QUrl> endpoint, QString runningVersion, bool force);
    static void finishOvertakenConnect(const QPointer<AppState> &self);

    void recordEntry(const QString &sql, double elapsedMS, HistoryStore::Outcome outcome);
    void setStage(Stage stage);
    void setSchema(QList<SchemaGroup> schema);
    void setTabs(QList<BrowserTab> tabs);
    void setConnectionError(std::optional<InterfaceText> text);
    void setActiveConfig(std::optional<ConnectionConfig> config);
    void setSchemaLoading(bool loading);
    void setAvailableDatabases(QStringList names);
    void setAvailableUpdate(std::optional<UpdateInfo> info);
    void setUpdateCheckMessage(std::optional<QString> text);

    Stage m_stage = Stage::Connections;
    AppLanguage m_language = AppLanguage::En;
    double m_gridFontSize = 12;
    double m_editorFontSize = 13;
    QList<SchemaGroup> m_schema;
    QList<BrowserTab> m_tabs;
    QUuid m_selectedTabID;
    TablePage m_activeTablePage = TablePage::Data;
    std::optional<InterfaceText> m_connectionError;
    std::optional<ConnectionConfig> m_activeConfig;
    bool m_schemaLoading = false;
    QStringList m_availableDatabases;
    bool m_sidebarSearchPresented = false;
    QString m_activePassword;
    std::optional<UpdateInfo> m_availableUpdate;
    std::optional<QString> m_updateCheckMessage;

    // Each connect takes the next number; only the newest may publish.
    quint64 m_connectGeneration = 0;
    // The newest connect has not ended yet.
    bool m_connectPending = false;
    // Created for the first update check.
    QNetworkAccessManager *m_network = nullptr;
    // A child of this object, deleted before the tabs and services: it may
    // hold tab models.
    RequestCoordinator *m_requests = nullptr;
    // A child of this object; the coordinator follows it.
    ExportJobs *m_exports = nullptr;

    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<ConnectionStore> m_store;
    std::unique_ptr<DatabaseService> m_db;
    std::unique_ptr<HistoryStore> m_history;
};
