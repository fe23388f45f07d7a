/*
 * Exercises AppState over private local stores: connecting and switching databases, disconnecting,
 * refreshing the schema tree, opening and reusing table tabs, foreign-key jumps, history naming,
 * tab closing and preferences. Tests that need the server derive from ServerAppStateTest, which
 * skips when TVR_TEST_PGHOST is unset, and each builds its own ScratchDatabase so no two share
 * tables. Connecting and loading run as coroutines: a test starts an action, checks the state it
 * enters at once, then waits with waitUntil on schemaLoading or a tab model's loading flag before
 * checking the outcome.
 */
#include "AppStateFixture.h"

#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableTabModel.h"

#include <QSignalSpy>

using namespace appstate_test;

namespace {

// Two tables named users, in public and audit, so lookups must go by schema and name; public ends
// up with two tables, users holds three rows and orders two, the counts the tests below expect.
const QStringList kSampleSchema = {
    QStringLiteral("CREATE SCHEMA audit"),
    QStringLiteral("CREATE TABLE public.users (id int PRIMARY KEY, name text)"),
    QStringLiteral("CREATE TABLE public.orders (id int PRIMARY KEY, user_id int REFERENCES public.users(id))"),
    QStringLiteral("CREATE TABLE audit.users (id int PRIMARY KEY, note text)"),
    QStringLiteral("INSERT INTO public.users VALUES (1, 'ann'), (2, 'bob'), (3, 'cy')"),
    QStringLiteral("INSERT INTO public.orders VALUES (10, 1), (11, 2)"),
};

// Null when no group has that name, which tests use to show that a schema is absent from the tree.
const SchemaGroup *findGroup(const QList<SchemaGroup> &schema, const QString &name)
{
    for (const SchemaGroup &group : schema) {
        if (group.name == name)
            return &group;
    }
    return nullptr;
}

// A missing table records a non-fatal failure and yields an empty TableInfo, so the test goes on
// and fails at its later checks.
TableInfo findTable(const AppState &app, const QString &schema, const QString &name)
{
    const SchemaGroup *group = findGroup(app.schema(), schema);
    if (group) {
        for (const TableInfo &table : group->tables) {
            if (table.ref.name == name)
                return table;
        }
    }
    ADD_FAILURE() << "no table " << schema.toStdString() << "." << name.toStdString();
    return {};
}

// Null when no tab is selected; otherwise whatever tableModel() gives for the selected tab.
TableTabModel *selectedTable(const AppState &app)
{
    const std::optional<BrowserTab> tab = app.selectedTab();
    return tab ? tab->tableModel() : nullptr;
}

QStringList tabIds(const AppState &app)
{
    QStringList ids;
    for (const BrowserTab &tab : app.tabs())
        ids.append(tab.id().toString());
    return ids;
}

// A null model counts as not loaded, so waitUntil keeps waiting until a table tab is selected and
// done.
bool loaded(TableTabModel *model)
{
    return model && !model->isLoading();
}

class ServerAppStateTest : public AppStateTest
{
protected:
    // Skips before the base SetUp, so no AppState is built for a skipped test.
    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set (start scripts/pg-cluster.sh)";
        AppStateTest::SetUp();
    }
};

} // namespace

TEST_F(ServerAppStateTest, ConnectFromTheListBrowsesWithOneEmptyQueryTab)
{
    ScratchDatabase database(kSampleSchema);
    // Before any connection the key is "none", the same word the sidebar memory is stored under.
    EXPECT_EQ(app().connectionKey(), QStringLiteral("none"));

    const ConnectionConfig config = database.config();
    QSignalSpy stageSpy(&app(), &AppState::stageChanged);
    app().connect(config, QString());
    // connect() moves the stage and the loading flag before it returns; the result arrives later
    // through the event loop.
    EXPECT_EQ(app().stage(), AppState::Stage::Connecting);
    EXPECT_TRUE(app().schemaLoading());
    EXPECT_FALSE(app().connectionError());

    ASSERT_TRUE(waitUntil([&] { return !app().schemaLoading(); }));
    ASSERT_EQ(app().stage(), AppState::Stage::Browsing) << app().connectionError().value_or(InterfaceText{}).en.toStdString();
    // Two stage changes: into Connecting, then into Browsing.
    EXPECT_EQ(stageSpy.count(), 2);

    ASSERT_EQ(app().tabs().size(), 1);
    const BrowserTab tab = app().tabs().first();
    ASSERT_TRUE(tab.isQuery());
    EXPECT_EQ(app().selectedTabID(), tab.id());
    EXPECT_EQ(tab.queryModel()->sql(), QString());

    ASSERT_TRUE(app().activeConfig());
    EXPECT_EQ(*app().activeConfig(), config);
    EXPECT_EQ(app().activePassword(), QString());
    // The key is host:port/database, without the user.
    EXPECT_EQ(app().connectionKey(),
              QStringLiteral("%1:%2/%3").arg(database.config().host).arg(database.config().port).arg(database.name()));

    const SchemaGroup *publicGroup = findGroup(app().schema(), QStringLiteral("public"));
    ASSERT_TRUE(publicGroup);
    // public holds users and orders; audit's users sits in a group of its own.
    EXPECT_EQ(publicGroup->tables.size(), 2);
    EXPECT_TRUE(findGroup(app().schema(), QStringLiteral("audit")));
    EXPECT_TRUE(app().availableDatabases().contains(database.name()));
    EXPECT_TRUE(app().availableDatabases().contains(QStringLiteral("postgres")));
}

TEST_F(ServerAppStateTest, FailedConnectFromTheListShowsTheReadableText)
{
    struct Case
    {
        const char *what;
        ConnectionConfig config;
        QString expected;
    };
    // Both cases run on the same AppState, so the second also shows that the first failure left
    // nothing behind.
    ConnectionConfig closedPort = serverConfig();
    closedPort.port = 1; // nothing listens there
    ConnectionConfig needsPassword = serverConfig();
    // The password role with no password, which the server refuses.
    needsPassword.username = qEnvironmentVariable("TVR_TEST_PGPW_USER");
    const Case cases[] = {
        {"closed port", closedPort,
         QStringLiteral("Cannot reach the server (network or address error) / 无法连接到服务器")},
        {"password required", needsPassword, QStringLiteral("The server requires a password / 该服务器要求密码认证")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(connectAndWait(c.config));
        EXPECT_EQ(app().stage(), AppState::Stage::Connections);
        // Even the en field holds both languages, joined by " / ".
        EXPECT_EQ(app().connectionError().value_or(InterfaceText{}).en, c.expected);
        EXPECT_FALSE(app().schemaLoading());
        EXPECT_TRUE(app().tabs().isEmpty());
        EXPECT_FALSE(app().activeConfig());
    }
}

TEST_F(ServerAppStateTest, DatabaseSwitchKeepsTheBrowserAndReplacesTheTabsOrReturnsToTheListOnFailure)
{
    ScratchDatabase first(kSampleSchema);
    ScratchDatabase second({QStringLiteral("CREATE TABLE only_here (id int)")});
    ASSERT_TRUE(connectAndWait(first.config()));
    app().openTable(findTable(app(), QStringLiteral("public"), QStringLiteral("users")), TablePage::Data);
    ASSERT_EQ(app().tabs().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return loaded(selectedTable(app())); }));

    // A failed switch: back to the list with the server's text, all else kept.
    ConnectionConfig missing = first.config();
    missing.database = QStringLiteral("tvr_no_such_database");
    app().connect(missing, QString());
    // A switch started while browsing keeps the stage at Browsing instead of moving to Connecting.
    EXPECT_EQ(app().stage(), AppState::Stage::Browsing);
    ASSERT_TRUE(waitUntil([&] { return !app().schemaLoading(); }));
    // The failed switch returns to Connections but keeps the tabs, the earlier config and the
    // schema tree.
    EXPECT_EQ(app().stage(), AppState::Stage::Connections);
    EXPECT_TRUE(app().connectionError().value_or(InterfaceText{}).en.contains(QStringLiteral("tvr_no_such_database")));
    EXPECT_EQ(app().tabs().size(), 2);
    EXPECT_EQ(app().activeConfig()->database, first.name());
    EXPECT_TRUE(findGroup(app().schema(), QStringLiteral("audit")));

    // A successful one: one new query tab, the other database's tree.
    ASSERT_TRUE(connectAndWait(first.config()));
    const QUuid earlierTab = app().tabs().first().id();
    app().newQueryTab(QStringLiteral("select 1"));
    ConnectionConfig other = first.config();
    other.database = second.name();
    app().connect(other, QString());
    EXPECT_EQ(app().stage(), AppState::Stage::Browsing);
    ASSERT_TRUE(waitUntil([&] { return !app().schemaLoading(); }));
    EXPECT_EQ(app().stage(), AppState::Stage::Browsing);
    EXPECT_FALSE(app().connectionError());
    ASSERT_EQ(app().tabs().size(), 1);
    // A successful switch replaces every tab, the added query tab included, with one fresh query
    // tab.
    EXPECT_NE(app().tabs().first().id(), earlierTab);
    EXPECT_EQ(app().activeConfig()->database, second.name());
    EXPECT_FALSE(findGroup(app().schema(), QStringLiteral("audit")));
    // Asks the live service which database it is on, so the switch is proved by the server and not
    // only by activeConfig.
    const QueryResult current = await(app().db().execute(QStringLiteral("select current_database()")));
    EXPECT_EQ(current.rows.value(0, 0), second.name());
}

TEST_F(ServerAppStateTest, DisconnectClearsTheConnectionButKeepsTheLastError)
{
    ScratchDatabase database(kSampleSchema);
    ConnectionConfig closedPort = serverConfig();
    closedPort.port = 1;
    // A first failed connect leaves an error to compare against at the end.
    EXPECT_FALSE(connectAndWait(closedPort));
    const std::optional<InterfaceText> error = app().connectionError();
    ASSERT_TRUE(error);

    // The password is kept as given although the trust role does not use it.
    ASSERT_TRUE(connectAndWait(database.config(), QStringLiteral("unused")));
    EXPECT_EQ(app().activePassword(), QStringLiteral("unused"));
    app().disconnect();
    EXPECT_EQ(app().stage(), AppState::Stage::Connections);
    EXPECT_TRUE(app().tabs().isEmpty());
    EXPECT_TRUE(app().selectedTabID().isNull());
    EXPECT_TRUE(app().schema().isEmpty());
    EXPECT_FALSE(app().activeConfig());
    EXPECT_EQ(app().activePassword(), QString());
    EXPECT_TRUE(app().availableDatabases().isEmpty());
    EXPECT_FALSE(app().db().isConnected());
    // Connecting cleared the earlier error; disconnecting leaves the field.
    EXPECT_FALSE(app().connectionError());

    EXPECT_FALSE(connectAndWait(closedPort));
    app().disconnect();
    // The error of the last failed connect survives disconnect() and equals the first, since both
    // tried the same closed port.
    EXPECT_EQ(app().connectionError(), error);
}

TEST_F(ServerAppStateTest, RefreshSchemaReadsTheTreeAgainAndKeepsTabs)
{
    ScratchDatabase database(kSampleSchema);
    ASSERT_TRUE(connectAndWait(database.config()));
    app().openTable(findTable(app(), QStringLiteral("audit"), QStringLiteral("users")), TablePage::Data);
    // Changes the tree on a separate admin connection, so only a fresh read can show it.
    runAdmin(database.name(), {QStringLiteral("CREATE TABLE public.fresh (id int)"),
                               QStringLiteral("DROP TABLE audit.users")});

    // The tree shows that it is loading; a busy machine may already have
    // finished the read by the time refreshSchema() returns.
    QList<bool> loading;
    const QMetaObject::Connection watch
        = QObject::connect(&app(), &AppState::schemaLoadingChanged, [&] { loading << app().schemaLoading(); });
    // Each change of the flag is recorded; the first recorded value must be true whether or not
    // the read has already ended.
    app().refreshSchema();
    ASSERT_FALSE(loading.isEmpty());
    EXPECT_TRUE(loading.first());
    ASSERT_TRUE(waitUntil([&] { return !app().schemaLoading(); }));
    QObject::disconnect(watch);
    // public now holds users, orders and fresh.
    EXPECT_EQ(findGroup(app().schema(), QStringLiteral("public"))->tables.size(), 3);
    EXPECT_EQ(app().tabs().size(), 2); // the dropped table's tab stays

    // A failed refresh keeps the tree.
    const qsizetype groups = app().schema().size();
    // Closing the app's own connection makes the next read fail.
    app().db().disconnect();
    app().refreshSchema();
    ASSERT_TRUE(waitUntil([&] { return !app().schemaLoading(); }));
    // The same number of groups shows the failed read kept the earlier tree.
    EXPECT_EQ(app().schema().size(), groups);
}

TEST_F(ServerAppStateTest, OpenTableReusesTheTabOfTheSameTableOnly)
{
    ScratchDatabase database(kSampleSchema);
    ASSERT_TRUE(connectAndWait(database.config()));
    const QUuid queryTab = app().tabs().first().id();

    // openTable selects the new tab and sets the page on the tab model and as the app's active
    // table page.
    app().openTable(findTable(app(), QStringLiteral("public"), QStringLiteral("users")), TablePage::Columns);
    TableTabModel *users = selectedTable(app());
    ASSERT_TRUE(users);
    EXPECT_EQ(users->page(), TablePage::Columns);
    EXPECT_EQ(app().activeTablePage(), TablePage::Columns);
    // Three rows, the sample users.
    ASSERT_TRUE(waitUntil([&] { return loaded(users) && users->rows().rowCount() == 3; }));

    // Same name in another schema: a tab of its own.
    app().openTable(findTable(app(), QStringLiteral("audit"), QStringLiteral("users")), TablePage::Data);
    // The query tab, public.users and audit.users.
    EXPECT_EQ(app().tabs().size(), 3);
    EXPECT_EQ(app().activeTablePage(), TablePage::Data);

    // Reopening switches the page of the existing tab without reloading.
    QSignalSpy loads(users, &TableTabModel::isLoadingChanged);
    app().openTable(findTable(app(), QStringLiteral("public"), QStringLiteral("users")), TablePage::Indexes);
    EXPECT_EQ(app().tabs().size(), 3);
    EXPECT_EQ(selectedTable(app()), users);
    EXPECT_EQ(users->page(), TablePage::Indexes);
    EXPECT_EQ(app().activeTablePage(), TablePage::Indexes);
    QTest::qWait(50);
    EXPECT_EQ(loads.count(), 0);

    // Selecting a query tab leaves the active table page alone.
    app().setSelectedTabID(queryTab);
    EXPECT_EQ(app().activeTablePage(), TablePage::Indexes);
    QSignalSpy pageSpy(&app(), &AppState::activeTablePageChanged);
    // noteTablePage announces only a change: the same page gives no signal, a different one gives
    // one.
    app().noteTablePage(TablePage::Indexes);
    EXPECT_EQ(pageSpy.count(), 0);
    app().noteTablePage(TablePage::Ddl);
    EXPECT_EQ(pageSpy.count(), 1);
}

TEST_F(ServerAppStateTest, JumpToForeignKeyOpensOrReusesTheFilteredTable)
{
    ScratchDatabase database(kSampleSchema);
    ASSERT_TRUE(connectAndWait(database.config()));
    app().openTable(findTable(app(), QStringLiteral("public"), QStringLiteral("users")), TablePage::Ddl);
    TableTabModel *users = selectedTable(app());
    ASSERT_TRUE(waitUntil([&] { return loaded(users) && users->rows().rowCount() == 3; }));
    // Stages an edit in row 0, column 1 (the name) so the jump can be seen to drop it.
    users->setCell(0, 1, QStringLiteral("staged"));
    ASSERT_TRUE(users->hasPending());
    // newQueryTab selects the new tab, so the jump must also bring the users tab back.
    app().newQueryTab();

    // An open tab of the target: selected, edits dropped, one filter, reloaded.
    app().jumpToForeignKey(FKTarget{QStringLiteral("public"), QStringLiteral("users"), QStringLiteral("id")},
                           QStringLiteral("2"));
    // Still three tabs: the jump reused the users tab instead of opening another.
    EXPECT_EQ(app().tabs().size(), 3);
    EXPECT_EQ(selectedTable(app()), users);
    // The Ddl page gives way to Data, where the filtered rows show.
    EXPECT_EQ(users->page(), TablePage::Data);
    EXPECT_FALSE(users->hasPending());
    ASSERT_EQ(users->filters().size(), 1);
    EXPECT_EQ(users->filters().first().column, QStringLiteral("id"));
    EXPECT_EQ(users->filters().first().op, FilterOperator::Eq);
    EXPECT_EQ(users->filters().first().value, QStringLiteral("2"));
    // The filter id = 2 leaves one row, bob.
    ASSERT_TRUE(waitUntil([&] { return loaded(users) && users->rows().rowCount() == 1; }));
    EXPECT_EQ(users->rows().value(0, 1), QStringLiteral("bob"));

    // No tab yet: a new one with the filter in place from the first load.
    app().jumpToForeignKey(FKTarget{QStringLiteral("public"), QStringLiteral("orders"), QStringLiteral("user_id")},
                           QStringLiteral("1"));
    EXPECT_EQ(app().tabs().size(), 4);
    TableTabModel *orders = selectedTable(app());
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->ref().name, QStringLiteral("orders"));
    // The filter holds from the first load: user 1 has only order 10.
    ASSERT_TRUE(waitUntil([&] { return loaded(orders) && !orders->rows().isEmpty(); }));
    EXPECT_EQ(orders->rows().rowCount(), 1);
    EXPECT_EQ(orders->rows().value(0, 0), QStringLiteral("10"));

    // Targets missing from the loaded tree do nothing.
    const QStringList before = tabIds(app());
    const QUuid selected = app().selectedTabID();
    app().jumpToForeignKey(FKTarget{QStringLiteral("nowhere"), QStringLiteral("users"), QStringLiteral("id")},
                           QStringLiteral("1"));
    app().jumpToForeignKey(FKTarget{QStringLiteral("public"), QStringLiteral("nothing"), QStringLiteral("id")},
                           QStringLiteral("1"));
    EXPECT_EQ(tabIds(app()), before);
    EXPECT_EQ(app().selectedTabID(), selected);
}

// Three entries, newest first: the named connection, the unnamed one, then the one recorded before
// any connection.
TEST_F(ServerAppStateTest, HistoryIsRecordedUnderTheConnectionDisplayName)
{
    ScratchDatabase database;
    // With no connection the entry is filed under "unknown".
    app().recordHistory(QStringLiteral("select 'before'"), 1.5, true);

    ConnectionConfig unnamed = database.config();
    ASSERT_TRUE(connectAndWait(unnamed));
    app().recordHistory(QStringLiteral("select 'unnamed'"), 0, false);

    ConnectionConfig named = database.config();
    // A name on the config is used as it stands instead of the user@host:port/database form.
    named.name = QStringLiteral("Staging 库");
    ASSERT_TRUE(connectAndWait(named));
    app().recordHistory(QStringLiteral("select 'named'"), 2, true);

    const QList<HistoryStore::Entry> entries = app().history().search(QString(), 10);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].connectionName, QStringLiteral("Staging 库"));
    EXPECT_EQ(entries[1].connectionName,
              QStringLiteral("%1@%2:%3/%4").arg(unnamed.username, unnamed.host).arg(unnamed.port).arg(database.name()));
    EXPECT_FALSE(entries[1].ok);
    EXPECT_EQ(entries[2].connectionName, QStringLiteral("unknown"));
    EXPECT_EQ(entries[2].elapsedMS, 1.5);
}

TEST_F(AppStateTest, CloseTabPassesTheSelectionToTheRightThenTheLast)
{
    struct Case
    {
        const char *what;
        int selected; // index into A, B, C; -1: nothing selected
        int closed;   // -1: an id no tab has
        QStringList remaining;
        QString expectedSelection; // "" for none
    };
    // Closing the selected tab passes the selection to the tab on its right, or to the new last
    // tab when it was last; closing another tab or an unknown id keeps the selection, and no
    // selection stays none.
    const Case cases[] = {
        {"close the selected middle tab", 1, 1, {"A", "C"}, "C"},
        {"close the selected last tab", 2, 2, {"A", "B"}, "B"},
        {"close another tab", 1, 0, {"B", "C"}, "B"},
        {"close with nothing selected", -1, 1, {"A", "C"}, ""},
        {"close an unknown id", 1, -1, {"A", "B", "C"}, "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh AppState for each case over the fixture's folder, so every case starts with no
        // tabs.
        AppState state(servicesIn(m_folder));
        QHash<QUuid, QString> names;
        for (const char *name : {"A", "B", "C"}) {
            // newQueryTab selects the tab it makes, so selectedTabID right after is that tab's id.
            state.newQueryTab(QString::fromLatin1(name));
            names.insert(state.selectedTabID(), QString::fromLatin1(name));
        }
        const QList<BrowserTab> tabs = state.tabs();
        // A null id clears the selection.
        state.setSelectedTabID(c.selected < 0 ? QUuid() : tabs[c.selected].id());
        state.closeTab(c.closed < 0 ? QUuid::createUuid() : tabs[c.closed].id());

        QStringList remaining;
        for (const BrowserTab &tab : state.tabs())
            remaining.append(names.value(tab.id()));
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_EQ(names.value(state.selectedTabID()), c.expectedSelection);
        // Tabs open and close without a connection, and the stage stays at Connections.
        EXPECT_EQ(state.stage(), AppState::Stage::Connections);
    }

    // Closing the only tab leaves no selection.
    app().newQueryTab();
    app().closeTab(app().selectedTabID());
    EXPECT_TRUE(app().tabs().isEmpty());
    EXPECT_TRUE(app().selectedTabID().isNull());
    EXPECT_FALSE(app().selectedTab());
}

TEST_F(AppStateTest, PreferencesAreReadOnceAndEveryAssignmentIsAnnounced)
{
    QSignalSpy gridSpy(&app(), &AppState::gridFontSizeChanged);
    // The same size twice still emits twice: every assignment is announced, not only changes.
    app().setGridFontSize(14);
    app().setGridFontSize(14);
    EXPECT_EQ(gridSpy.count(), 2);
    app().setEditorFontSize(17);
    app().setLanguage(AppLanguage::Zh);

    // Sidebar memory without a connection lives under "none".
    app().setTableExpanded(QStringLiteral("public.users"), true);
    app().setTableExpanded(QStringLiteral("audit.log"), true);
    app().setCollapsedSchemas({QStringLiteral("pg_toast")});
    // The stored list is in name order, not the order of the calls.
    EXPECT_EQ(app().preferences().textList(QStringLiteral("tvr.expandedTables.none")),
              QStringList({QStringLiteral("audit.log"), QStringLiteral("public.users")}));
    EXPECT_TRUE(app().isTableExpanded(QStringLiteral("audit.log")));
    EXPECT_EQ(app().collapsedSchemas(), QSet<QString>{QStringLiteral("pg_toast")});

    // The first state goes away before a second is built over the same folder, so the values below
    // can only come from the stores there.
    m_app.reset();
    AppState again(servicesIn(m_folder));
    EXPECT_EQ(again.gridFontSize(), 14);
    EXPECT_EQ(again.editorFontSize(), 17);
    EXPECT_EQ(again.language(), AppLanguage::Zh);
    EXPECT_EQ(again.stage(), AppState::Stage::Connections);
    EXPECT_TRUE(again.tabs().isEmpty());
    // Preferences come back, but tabs, stage and update do not: a new state starts at Connections
    // with no tabs and no update.
    EXPECT_FALSE(again.availableUpdate());
}

TEST_F(ServerAppStateTest, ASwitchWhoseTreeCannotBeReadLeavesNoConnectionBehind)
{
    ScratchDatabase first(kSampleSchema);
    // An ordinary role can connect to this database but cannot read its tree.
    ScratchDatabase unreadable;
    // The superuser still reads information_schema, but the ordinary role loses access in this
    // database.
    runAdmin(unreadable.name(), {QStringLiteral("REVOKE USAGE ON SCHEMA information_schema FROM PUBLIC")});
    ASSERT_TRUE(connectAndWait(first.config()));

    ConnectionConfig ordinary = unreadable.config();
    ordinary.username = qEnvironmentVariable("TVR_TEST_PGPW_USER");
    // Login succeeds, but the tree read fails, so the switch as a whole counts as failed.
    EXPECT_FALSE(connectAndWait(ordinary, qEnvironmentVariable("TVR_TEST_PGPW_PASSWORD")));
    EXPECT_EQ(app().stage(), AppState::Stage::Connections);
    EXPECT_TRUE(app().connectionError().value_or(InterfaceText{}).en.contains(QStringLiteral("permission denied")))
        << app().connectionError().value_or(InterfaceText{}).en.toStdString();
    // The earlier config stays recorded while the service holds no connection at all.
    EXPECT_EQ(app().activeConfig()->database, first.name());
    EXPECT_FALSE(app().db().isConnected());
}
