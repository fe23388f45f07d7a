/*
 * Each test gets an AppState whose preferences, connection and history stores live in a temporary
 * folder, connected to a scratch database, with the orders tab and then the items tab open, so
 * items is the selected tab. Handlers on the request coordinator log each new question, each
 * window-close approval and each carried-out request. make() issues one request of a given kind
 * and done() checks for its effect, so a test can issue a request and then wait on done(). hold()
 * and releaseHold() bracket a blocking second session. TearDown releases that hold first, then
 * drops the tabs, the app and the database in that order.
 */
#pragma once

// An application state connected to a fresh database holding items and
// orders (stagedWorkTablesSql()), with a table tab open on each, and what a test of the
// requests made to it needs: a second session that holds a row or the table
// (so a commit or a structure apply stays on its way), the server's view of
// the rows, the columns and the application's session, and whether each kind
// of request has been carried out.

#include "services/db/DatabaseService.h"
#include "services/stores/ConnectionStore.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"
#include "support/StagedWorkTables.h"
#include "support/WaitUntil.h"
#include "viewmodels/AppState.h"
#include "viewmodels/RequestCoordinator.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace requests_test {

using test_support::waitUntil;
using Kind = RequestCoordinator::Kind;
using QuestionKind = RequestCoordinator::QuestionKind;
using Answer = RequestCoordinator::Answer;

// hasExtraColumn() looks for the column this statement adds, so a test can tell whether a
// structure change reached the server.
inline const QString addExtra = QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "extra" int)");
// done(Kind::SqlBar) waits for a custom result of exactly four rows, which this statement is
// expected to give on the staged data.
inline const QString sqlBarStatement = QStringLiteral("SELECT id, qty FROM items WHERE id < 5");

class RequestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TVR_REQUIRE_PG();
        ASSERT_TRUE(m_folder.isValid());
        // The scratch database is built from stagedWorkTablesSql() before the app exists, because
        // the app connects to its config.
        m_database = std::make_unique<ScratchDatabase>(stagedWorkTablesSql());
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(m_folder.filePath(QStringLiteral("prefs.json")));
        services.store = std::make_unique<ConnectionStore>(m_folder.filePath(QStringLiteral("connections.json")));
        services.history = std::make_unique<HistoryStore>(m_folder.filePath(QStringLiteral("history.sqlite")));
        m_app = std::make_unique<AppState>(std::move(services));
        m_app->connect(m_database->config(), QString());
        // Setup goes on only once the schema has finished loading, because openTable() walks it;
        // on failure the connection error, if any, is printed.
        ASSERT_TRUE(waitUntil([&] { return m_app->stage() == AppState::Stage::Browsing && !m_app->schemaLoading(); }))
            << m_app->connectionError().value_or(InterfaceText{}).en.toStdString();
        // value_or(0) makes a missing pid fail the next assertion; sessionState() finds the
        // session in pg_stat_activity by this pid.
        m_pid = m_app->db().backendPID().value_or(0);
        ASSERT_GT(m_pid, 0);
        // Items is opened last so that it stays the selected tab; the row counts are what each
        // staged table holds.
        m_orders = openTable(QStringLiteral("orders"), 1);
        m_items = openTable(QStringLiteral("items"), 20);
        ASSERT_TRUE(m_orders && m_items);
        ASSERT_TRUE(m_items->isEditable());
        // A question is logged only when one appears where none was, so repeated stateChanged
        // signals while the same question stays open add it once.
        QObject::connect(requests(), &RequestCoordinator::stateChanged, requests(), [this] {
            const bool asking = requests()->question().has_value();
            if (asking && !m_asking)
                m_questions.append(requests()->question()->kind);
            m_asking = asking;
        });
        QObject::connect(requests(), &RequestCoordinator::windowCloseApproved, requests(),
            [this](bool quit) { m_approvals.append(quit); });
        QObject::connect(requests(), &RequestCoordinator::carriedOut, requests(),
            [this](const RequestCoordinator::Request &request) { m_carriedOut.append(request.kind); });
    }

    void TearDown() override
    {
        // Releasing the hold first lets any request still waiting on the lock finish before the
        // app goes away.
        releaseHold();
        m_items.reset();
        m_orders.reset();
        m_app.reset();
        // Runs pending deleteLater deletions so objects released with the app are gone before the
        // scratch database is destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_database.reset();
    }

    std::shared_ptr<TableTabModel> openTable(const QString &name, int rows)
    {
        // Every schema group is searched and each table with this name is opened, so the last
        // match is the one left selected.
        for (const SchemaGroup &group : m_app->schema()) {
            for (const TableInfo &table : group.tables) {
                if (table.ref.name == name)
                    m_app->openTable(table, TablePage::Data);
            }
        }
        // Returns nullptr when no table tab is selected or when waitUntil gives up before the tab
        // shows exactly rows rows and stops loading.
        if (!m_app->selectedTab() || !m_app->selectedTab()->isTable())
            return nullptr;
        std::shared_ptr<TableTabModel> model = m_app->selectedTab()->sharedTableModel();
        if (!waitUntil([&] { return model->rows().rowCount() == rows && !model->isLoading(); }))
            return nullptr;
        return model;
    }

    RequestCoordinator *requests() const { return m_app->requests(); }

    // A second session holds lockSql in an open transaction until
    // releaseHold(): "SELECT ... FOR UPDATE" keeps a commit of that row on
    // its way, "LOCK TABLE ..." a structure apply.
    void hold(const QString &lockSql)
    {
        m_holder = std::make_unique<DatabaseService>();
        TestTask::run(m_holder->connect(m_database->config(), QString()));
        TestTask::run(m_holder->execute(QStringLiteral("BEGIN")));
        TestTask::run(m_holder->execute(lockSql));
    }
    void holdFirstRow() { hold(QStringLiteral("SELECT 1 FROM items WHERE id = 1 FOR UPDATE")); }
    // ACCESS SHARE conflicts only with ACCESS EXCLUSIVE, the lock an ALTER TABLE needs, so reads
    // still pass while a structure apply waits.
    void holdItemsTable() { hold(QStringLiteral("LOCK TABLE items IN ACCESS SHARE MODE")); }
    void releaseHold()
    {
        // With no hold this does nothing, so TearDown can always call it.
        if (!m_holder)
            return;
        // Rolling back ends the holder's transaction and frees its lock.
        TestTask::run(m_holder->execute(QStringLiteral("ROLLBACK")));
        m_holder->disconnect();
        m_holder.reset();
    }

    // Opens a transaction on the application's session, as BEGIN in a query
    // tab would, and changes item 2 in it.
    void beginTransaction()
    {
        TestTask::run(m_app->db().execute(QStringLiteral("BEGIN"), SqlOrigin::User));
        // Item 2 is changed, not item 1, so this never meets the row that holdFirstRow() locks.
        TestTask::run(m_app->db().execute(QStringLiteral("UPDATE items SET qty = 999 WHERE id = 2"), SqlOrigin::User));
    }

    QString qty(int id) const
    {
        return m_database->scalar(QStringLiteral("SELECT qty FROM items WHERE id = %1").arg(id));
    }
    bool hasExtraColumn() const
    {
        return m_database->scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                                 "WHERE table_name = 'items' AND column_name = 'extra'"))
            == QStringLiteral("1");
    }
    // The application's session as the server reports it; empty once gone.
    QString sessionState() const
    {
        // pg_stat_activity lists the sessions of every database, so it is read from the postgres
        // database.
        return PgTestServer::scalar(
            QStringLiteral("postgres"), QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = %1").arg(m_pid));
    }
    qsizetype historyCount(const QString &sql) const
    {
        qsizetype count = 0;
        // An empty filter with a limit of 100 is searched, and only entries whose SQL matches
        // exactly are counted.
        for (const HistoryStore::Entry &entry : m_app->history().search(QString(), 100))
            count += entry.sql == sql ? 1 : 0;
        return count;
    }

    bool tabOpen(const std::shared_ptr<TableTabModel> &model) const
    {
        // A tab matches by id, so the check holds even after the model is detached from the app.
        for (const BrowserTab &tab : m_app->tabs()) {
            if (tab.id() == model->id())
                return true;
        }
        return false;
    }

    void make(Kind kind)
    {
        // Requests that need a tab or a table all target items; the key jump looks for items.id =
        // 1.
        switch (kind) {
        case Kind::CloseTab:
            requests()->closeTab(m_items->id());
            break;
        case Kind::CloseWindow:
            requests()->closeWindow();
            break;
        case Kind::Quit:
            requests()->quit();
            break;
        case Kind::Disconnect:
            requests()->disconnect();
            break;
        case Kind::SwitchDatabase:
            requests()->switchDatabase(QStringLiteral("postgres"));
            break;
        case Kind::KeyJump:
            requests()->jumpToForeignKey(
                FKTarget { QStringLiteral("public"), QStringLiteral("items"), QStringLiteral("id") },
                QStringLiteral("1"));
            break;
        case Kind::SqlBar:
            requests()->runSqlBar(m_items->id(), sqlBarStatement);
            break;
        case Kind::Commit:
            requests()->commit(m_items->id());
            break;
        }
    }

    // Whether what the request asked for has happened.
    bool done(Kind kind) const
    {
        switch (kind) {
        case Kind::CloseTab:
            return !tabOpen(m_items);
        case Kind::CloseWindow:
        case Kind::Quit:
            // CloseWindow is done once an approval with quit false has been seen, and Quit once
            // one with quit true has.
            return m_approvals.contains(kind == Kind::Quit);
        case Kind::Disconnect:
            return m_app->stage() == AppState::Stage::Connections;
        case Kind::SwitchDatabase:
            return m_app->activeConfig() && m_app->activeConfig()->database == QStringLiteral("postgres")
                && !m_app->schemaLoading();
        case Kind::KeyJump:
            // The key jump is done when items is selected with a single filter on the value 1, has
            // loaded, and shows one row.
            return m_app->selectedTabID() == m_items->id() && m_items->filters().size() == 1
                && m_items->filters().constFirst().value == QStringLiteral("1") && !m_items->isLoading()
                && m_items->rows().rowCount() == 1;
        case Kind::SqlBar:
            return m_items->isCustomResult() && !m_items->isLoading() && m_items->rows().rowCount() == 4;
        case Kind::Commit:
            // A commit with nothing pending also counts as done.
            return !m_items->hasPending() && !m_items->isCommitting();
        }
        // Reached only for a value outside the listed kinds.
        return false;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<ScratchDatabase> m_database;
    std::unique_ptr<AppState> m_app;
    qint32 m_pid = 0;
    std::shared_ptr<TableTabModel> m_items;
    std::shared_ptr<TableTabModel> m_orders;
    std::unique_ptr<DatabaseService> m_holder;
    // Every question asked, in order.
    QList<QuestionKind> m_questions;
    // Whether a question was showing at the last stateChanged, so the handler can spot a new one.
    bool m_asking = false;
    // windowCloseApproved(quit), each time.
    QList<bool> m_approvals;
    // The kind of each carried-out request, in the order carriedOut was emitted.
    QList<Kind> m_carriedOut;
};

} // namespace requests_test
