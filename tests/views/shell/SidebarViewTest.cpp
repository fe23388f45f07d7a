/*
 * Tests SidebarView against a live PostgreSQL server, plus one pure test of its static
 * filterSchema. The fixture skips unless a test server is configured, creates two scratch
 * databases, connects the app to the first and shows a sidebar over the shared AppState.
 * recreateSidebar builds a fresh sidebar, so that state remembered by the app rather than the
 * widget can be checked. Tests drive the tree, search field and buttons by mouse and keys, then
 * read back tabs, folded sections, expanded tables, loading and connection stage. Teardown deletes
 * the sidebar and disconnects before the databases are released.
 */
#include "MainWindowFixture.h"

#include "viewmodels/TableTabModel.h"
#include "views/shell/SidebarRowDelegate.h"
#include "views/shell/SidebarTree.h"
#include "views/shell/SidebarTreeModel.h"
#include "views/shell/SidebarView.h"
#include "views/style/SymbolIcon.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QMenu>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>

using namespace mainwindow_test;

namespace {

// Flattens the groups into the ids of their tables, keeping group order and then table order.
QStringList names(const QList<SchemaGroup> &groups)
{
    QStringList out;
    for (const SchemaGroup &group : groups)
        for (const TableInfo &t : group.tables)
            out << t.ref.id();
    return out;
}

TEST(SidebarFilter, KeepsMatchingTableNamesOnly)
{
    // The groups are not in alphabetical order, so a sorted result would show. Audit has a table
    // name in capitals and public has one containing a space.
    const QList<SchemaGroup> schema = {
        { QStringLiteral("public"),
            { tableInfo("public", "orders"), tableInfo("public", "users"), tableInfo("public", "Order Items") } },
        { QStringLiteral("zeta"), { tableInfo("zeta", "zz") } },
        { QStringLiteral("audit"), { tableInfo("audit", "log"), tableInfo("audit", "ORDERS_old") } },
    };
    struct Case
    {
        QString search;
        QStringList expected;
    };
    // "ORD" matches regardless of case. " " matches only the name with a space, so the search text
    // is not trimmed, and " orders" matches nothing for the same reason.
    const Case cases[] = {
        { QString(),
            { "public.orders", "public.users", "public.Order Items", "zeta.zz", "audit.log", "audit.ORDERS_old" } },
        { QStringLiteral("ORD"), { "public.orders", "public.Order Items", "audit.ORDERS_old" } },
        { QStringLiteral(" "), { "public.Order Items" } },
        // The schema's name takes no part.
        { QStringLiteral("zeta"), {} },
        { QStringLiteral(" orders"), {} },
        { QStringLiteral("xyz"), {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(SidebarView::filterSchema(schema, c.search)), c.expected) << c.search.toStdString();
    // Groups keep their order and lose the tables that do not match.
    const QList<SchemaGroup> filtered = SidebarView::filterSchema(schema, QStringLiteral("o"));
    ASSERT_EQ(filtered.size(), 2);
    EXPECT_EQ(filtered[0].name, QStringLiteral("public"));
    EXPECT_EQ(filtered[1].name, QStringLiteral("audit"));
}

// public gets three tables and a four-column view; audit gets two tables. orders exists in both
// schemas, so tests can tell rows apart by schema.
const char *setupSql = "CREATE SCHEMA audit;"
                       "CREATE TABLE public.orders(id int PRIMARY KEY, total numeric);"
                       "CREATE TABLE public.users(id int PRIMARY KEY, name text);"
                       "CREATE TABLE public.\"Order Items\"(id int);"
                       "CREATE VIEW public.v_sales AS SELECT 1 AS a, 2 AS b, 3 AS c, 4 AS d;"
                       "CREATE TABLE audit.log(id int);"
                       "CREATE TABLE audit.orders(id int);";

class SidebarViewTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // GTEST_SKIP returns from SetUp and skips the test body.
        if (!PgTestServer::available())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set; start a server with scripts/pg-cluster.sh";
        database = std::make_unique<ScratchDatabase>(QString::fromLatin1(setupSql));
        // A second database on the same server, with one table, used by the database switcher
        // tests.
        other = std::make_unique<ScratchDatabase>(QStringLiteral("CREATE TABLE public.other_t(id int);"));
        ASSERT_TRUE(connectAndWait(database->config()));
        // Built only after connectAndWait has succeeded, so it starts on the connected database.
        sidebar = show(new SidebarView(m_app.get()));
    }

    void TearDown() override
    {
        // A QPointer is null once its object is destroyed, and deleting null does nothing, so this
        // works whether or not a test already deleted the sidebar.
        delete sidebar.data();
        if (m_app)
            m_app->disconnect();
        MainWindowTest::TearDown();
        // The scratch databases are released only after the sidebar is deleted, the app
        // disconnected and the fixture torn down.
        other.reset();
        database.reset();
    }

    // A new sidebar, as the browser makes after a reconnect.
    void recreateSidebar()
    {
        // The old widget is deleted first, so anything the new one shows about sections or tables
        // must come from AppState.
        delete sidebar.data();
        sidebar = show(new SidebarView(m_app.get()));
    }

    // Keys in the form schema.table of the table rows now shown; tables in a folded section are
    // not included, as the folding test checks.
    QStringList rowKeys() const { return sidebar->visibleTableKeys(); }

    SidebarTree *tree() const { return sidebar->tree(); }
    QModelIndex tableRow(const QString &key) const { return sidebar->treeModel()->tableIndex(key); }
    QModelIndex pageRow(const QString &key, TablePage page) const
    {
        return sidebar->treeModel()->pageIndex(tableRow(key), page);
    }
    QModelIndex sectionRow(const QString &schema) const
    {
        // Scans the top-level rows for that schema's section and returns an invalid index when
        // there is none.
        for (int s = 0; s < sidebar->treeModel()->rowCount(); ++s)
            if (sidebar->treeModel()->schemaName(sidebar->treeModel()->index(s, 0)) == schema)
                return sidebar->treeModel()->index(s, 0);
        return {};
    }
    // True for the row whose table or page the selected tab shows, as the marking test checks.
    static bool isActive(const QModelIndex &row) { return row.data(SidebarTreeModel::ActiveRole).toBool(); }
    QString currentKey() const { return tree()->currentIndex().data(SidebarTreeModel::TableKeyRole).toString(); }

    // The title of a row as the list paints it.
    SidebarRowDelegate::Title shownTitle(const QModelIndex &row) const
    {
        QStyleOptionViewItem option;
        option.initFrom(tree());
        option.font = tree()->font();
        option.rect = tree()->visualRect(row);
        return tree()->rowDelegate()->title(option, row);
    }
    // The active row's title is painted in DemiBold.
    bool isEmphasized(const QModelIndex &row) const { return shownTitle(row).font.weight() == QFont::DemiBold; }

    // A left click on a row, at a point given from the row's own rectangle
    // (its right end by default).
    void clickRow(const QModelIndex &row, std::optional<QPoint> at = std::nullopt)
    {
        // Scrolled into view first so that the visual rect is a clickable point in the viewport.
        tree()->scrollTo(row);
        const QRect rect = tree()->visualRect(row);
        QTest::mouseClick(
            tree()->viewport(), Qt::LeftButton, {}, at.value_or(QPoint(rect.right() - 12, rect.center().y())));
    }

    std::unique_ptr<ScratchDatabase> database;
    std::unique_ptr<ScratchDatabase> other;
    QPointer<SidebarView> sidebar;
};

TEST_F(SidebarViewTest, SearchFiltersTheSectionsAndTheirCounts)
{
    // A connected database with tables shows the list, not the empty state.
    EXPECT_FALSE(sidebar->showsEmptyState());
    // public counts its three tables plus the view; audit counts its two tables.
    EXPECT_TRUE(sidebar->sectionHeaders().contains(QStringLiteral("public · 4")));
    EXPECT_TRUE(sidebar->sectionHeaders().contains(QStringLiteral("audit · 2")));
    EXPECT_TRUE(sidebar->clearSearchButton()->isHidden());

    // Typed key by key, so the field's text-change handling runs and the clear button appears.
    QTest::keyClicks(sidebar->searchField(), QStringLiteral("ORD"));
    EXPECT_FALSE(sidebar->clearSearchButton()->isHidden());
    QStringList headers = sidebar->sectionHeaders();
    // Sorted before comparing, since only the set of headers is checked here.
    headers.sort();
    EXPECT_EQ(headers, (QStringList { QStringLiteral("audit · 1"), QStringLiteral("public · 2") }));
    QStringList keys = rowKeys();
    keys.sort();
    EXPECT_EQ(keys,
        (QStringList {
            QStringLiteral("audit.orders"), QStringLiteral("public.Order Items"), QStringLiteral("public.orders") }));

    // Nothing matching leaves the list empty without the empty state.
    sidebar->setSearchText(QStringLiteral("nothing here"));
    // The empty state is for a database without tables; a search that hides everything leaves only
    // an empty list.
    EXPECT_TRUE(sidebar->sectionHeaders().isEmpty());
    EXPECT_FALSE(sidebar->showsEmptyState());

    QTest::mouseClick(sidebar->clearSearchButton(), Qt::LeftButton);
    EXPECT_TRUE(sidebar->searchText().isEmpty());
    EXPECT_TRUE(sidebar->clearSearchButton()->isHidden());
    // All six rows are back: three tables and a view in public, two tables in audit.
    EXPECT_EQ(rowKeys().size(), 6);
}

TEST_F(SidebarViewTest, CollapsedSectionsAreRememberedPerDatabase)
{
    // A click on the section's heading folds it.
    clickRow(sectionRow(QStringLiteral("audit")));
    // Folding hides the section's table rows, but the header keeps the full count.
    EXPECT_FALSE(sidebar->isSectionExpanded(QStringLiteral("audit")));
    EXPECT_FALSE(rowKeys().contains(QStringLiteral("audit.log")));
    EXPECT_TRUE(sidebar->sectionHeaders().contains(QStringLiteral("audit · 2")));

    // Stays collapsed through a search; expanding during a search lasts too.
    sidebar->setSearchText(QStringLiteral("o"));
    EXPECT_FALSE(rowKeys().contains(QStringLiteral("audit.log")));
    // Folded while a search is active; clearing the search below must not undo it.
    sidebar->setSectionExpanded(QStringLiteral("public"), false);
    sidebar->setSearchText(QString());
    EXPECT_FALSE(sidebar->isSectionExpanded(QStringLiteral("public")));
    // public is opened again so that only audit is folded when the memory is checked after
    // reconnecting.
    sidebar->setSectionExpanded(QStringLiteral("public"), true);

    // Disconnect and connect again to the same database.
    m_app->disconnect();
    ASSERT_TRUE(connectAndWait(database->config()));
    // The new sidebar reads the folded sections for this database back from the app.
    recreateSidebar();
    EXPECT_FALSE(sidebar->isSectionExpanded(QStringLiteral("audit")));
    EXPECT_TRUE(sidebar->isSectionExpanded(QStringLiteral("public")));

    // Another database of the server has its own memory, reloaded when the
    // switcher has connected.
    sidebar->chooseDatabase(other->name());
    // chooseDatabase does not wait for the switch, so the test waits for the other database's
    // schema to finish loading.
    ASSERT_TRUE(waitUntil([this] { return !m_app->schemaLoading(); }));
    ASSERT_EQ(m_app->activeConfig()->database, other->name());
    // The other database starts with nothing folded; switching back restores exactly audit.
    EXPECT_TRUE(sidebar->collapsedSchemas().isEmpty());
    sidebar->chooseDatabase(database->name());
    ASSERT_TRUE(waitUntil([this] { return !m_app->schemaLoading(); }));
    EXPECT_EQ(sidebar->collapsedSchemas(), QSet<QString> { QStringLiteral("audit") });
}

TEST_F(SidebarViewTest, LongDatabaseNameIsCutSoTheChevronStaysInView)
{
    // 63 bytes, the longest name the server takes.
    const QString longName = QStringLiteral("tvr_<b>_") + QString(55, QLatin1Char('x'));
    // Dropped first in case it already exists, which would make CREATE fail.
    PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(longName));
    PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(longName));
    sidebar->setFixedWidth(230); // as in the browser
    auto *name = sidebar->findChild<QLabel *>(QStringLiteral("databaseName"));
    auto *chevron = sidebar->findChild<QLabel *>(QStringLiteral("databaseChevron"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(chevron, nullptr);

    sidebar->chooseDatabase(longName);
    // Waits until loading is over and the active connection is on the new database. The result is
    // kept rather than asserted, so the cleanup below still runs.
    const bool switched = waitUntil([&] {
        return !m_app->schemaLoading() && m_app->activeConfig() && m_app->activeConfig()->database == longName;
    });
    if (switched) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
        EXPECT_TRUE(longName.startsWith(name->text().chopped(1)));
        EXPECT_EQ(name->font().weight(), QFont::Medium);
        // The chevron's rect in sidebar coordinates must lie inside the 230 px sidebar, so the cut
        // name leaves it room.
        const QRect shown(chevron->mapTo(sidebar, QPoint(0, 0)), chevron->size());
        EXPECT_TRUE(sidebar->rect().contains(shown)) << shown.x() << "+" << shown.width();
        EXPECT_TRUE(chevron->isVisible());
        // The whole name stays readable, as plain text, in the tooltip.
        const QString tip = sidebar->databaseButton()->toolTip();
        QTextDocument shownTip;
        shownTip.setHtml(tip);
        // The tooltip is rich text; parsed back to plain text it must give the whole name with its
        // brackets, a line break and the action hint.
        EXPECT_EQ(shownTip.toPlainText(), longName + QStringLiteral("\nSwitch database")) << tip.toStdString();
    }
    // Disconnect and drop run before the assert, so a failed switch still removes the database.
    // FORCE drops it even if sessions are still open on it.
    m_app->disconnect();
    PgTestServer::exec(
        QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(longName));
    // On failure the app's connection error is printed in English, or an empty string if there is
    // none.
    ASSERT_TRUE(switched) << m_app->connectionError().value_or(InterfaceText{}).en.toStdString();
}

TEST_F(SidebarViewTest, DatabaseSwitcherListsTheDatabasesAndIgnoresTheCurrentOne)
{
    EXPECT_EQ(sidebar->findChild<QLabel *>(QStringLiteral("databaseName"))->text(), database->name());
    QStringList entries;
    int checked = 0;
    // Each action's data is a database name. An icon marks the current database, and exactly one
    // action may have one.
    for (QAction *action : sidebar->databaseMenu()->actions()) {
        entries << action->data().toString();
        if (!action->icon().isNull()) {
            ++checked;
            EXPECT_EQ(action->data().toString(), database->name());
        }
    }
    EXPECT_TRUE(entries.contains(database->name()));
    EXPECT_TRUE(entries.contains(other->name()));
    EXPECT_EQ(checked, 1);

    // A query tab is opened so that the tab list has something a reconnect would change.
    m_app->newQueryTab();
    const QList<BrowserTab> tabs = m_app->tabs();
    QSignalSpy loading(m_app.get(), &AppState::schemaLoadingChanged);
    QSignalSpy stage(m_app.get(), &AppState::stageChanged);
    // Choosing the database already connected must start no schema load and no stage change, and
    // must leave the tabs as they were.
    for (QAction *action : sidebar->databaseMenu()->actions())
        if (action->data().toString() == database->name())
            action->trigger();
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(stage.count(), 0);
    EXPECT_EQ(m_app->tabs(), tabs);
}

TEST_F(SidebarViewTest, SearchRequestFocusesTheFieldEveryTime)
{
    // Run twice because the app's flag reads false after each request; a second request must focus
    // the field again.
    for (int round = 0; round < 2; ++round) {
        sidebar->setFocus();
        ASSERT_FALSE(sidebar->searchField()->hasFocus());
        // The request is a flag on AppState. The test waits up to two seconds for the field to
        // take focus.
        m_app->setSidebarSearchPresented(true);
        EXPECT_TRUE(waitUntil([this] { return sidebar->searchField()->hasFocus(); }, 2000)) << round;
        EXPECT_FALSE(m_app->sidebarSearchPresented());
    }
    EXPECT_EQ(sidebar->searchField()->placeholderText(), QStringLiteral("Search tables (Ctrl+K)"));
}

TEST_F(SidebarViewTest, RowsMarkThePageOfTheSelectedTab)
{
    const QModelIndex orders = tableRow(QStringLiteral("public.orders"));
    const QModelIndex auditOrders = tableRow(QStringLiteral("audit.orders"));
    ASSERT_TRUE(orders.isValid() && auditOrders.isValid());
    // After connecting, the query tab is selected, so no table row is active yet.
    EXPECT_FALSE(isActive(orders)); // the query tab of the connect is selected
    // An image of the viewport before any row is marked, for the pixel comparison below.
    const QImage before = tree()->viewport()->grab().toImage();

    clickRow(orders);
    const std::optional<BrowserTab> selected = m_app->selectedTab();
    ASSERT_TRUE(selected && selected->isTable());
    EXPECT_EQ(selected->tableModel()->ref().id(), QStringLiteral("public.orders"));
    EXPECT_TRUE(isActive(orders));
    // Same name, other schema: not marked.
    EXPECT_FALSE(isActive(auditOrders));
    EXPECT_TRUE(isEmphasized(orders));
    EXPECT_FALSE(isEmphasized(auditOrders));
    // The marked row is painted on the highlight; its neighbour is not.
    const QImage after = tree()->viewport()->grab().toImage();
    const qreal ratio = after.devicePixelRatio();
    // Samples the pixel at clickRow's default point in a row, scaled by the image's device pixel
    // ratio so the point holds on high-DPI grabs.
    const auto pixel = [ratio](const QImage &image, const QRect &row) {
        return image.pixelColor(QPointF(row.right() - 12, row.center().y()).toPoint() * ratio);
    };
    // The active row's colour changes; a row that stays inactive keeps its colour.
    EXPECT_NE(pixel(after, tree()->visualRect(orders)), pixel(before, tree()->visualRect(orders)));
    EXPECT_EQ(pixel(after, tree()->visualRect(auditOrders)), pixel(before, tree()->visualRect(auditOrders)));

    sidebar->setTableExpanded(QStringLiteral("public.orders"), true);
    const QModelIndex indexes = pageRow(QStringLiteral("public.orders"), TablePage::Indexes);
    clickRow(indexes);
    // The query tab plus one table tab: clicking a page of the open table reuses that tab.
    EXPECT_EQ(m_app->tabs().size(), 2); // the open tab is reused
    // The mark moves from the table row to the page row, so only one of them is active.
    EXPECT_TRUE(isActive(indexes));
    EXPECT_FALSE(isActive(orders));
    EXPECT_TRUE(isEmphasized(indexes));
    EXPECT_FALSE(isEmphasized(orders));
    EXPECT_FALSE(isEmphasized(pageRow(QStringLiteral("public.orders"), TablePage::Columns)));

    // A query tab selected: nothing is marked.
    m_app->setSelectedTabID(m_app->tabs().first().id());
    // With a query tab selected, no page of the table is active or bold.
    for (TablePage page : Page::all) {
        const QModelIndex row = pageRow(QStringLiteral("public.orders"), page);
        EXPECT_FALSE(isActive(row));
        EXPECT_FALSE(isEmphasized(row));
    }
}

TEST_F(SidebarViewTest, RowTooltipsAndExpansionMemory)
{
    const auto tip = [this](const QString &key) {
        return tableRow(key).data(SidebarTreeModel::ToolTipTextRole).toString();
    };
    // The text is the key, then the column count, then the kind for views only.
    EXPECT_EQ(tip(QStringLiteral("public.v_sales")), QStringLiteral("public.v_sales · 4 columns · view"));
    EXPECT_EQ(tip(QStringLiteral("public.orders")), QStringLiteral("public.orders · 2 columns"));
    m_app->setLanguage(AppLanguage::Zh);
    // Switching the language changes the words but keeps the key and the count.
    EXPECT_EQ(tip(QStringLiteral("public.v_sales")), QStringLiteral("public.v_sales · 4 列 · 视图"));
    // The tooltip the list shows is that text, as plain text.
    QTextDocument shown;
    // The tooltip role holds rich text; rendered as plain text it equals the ToolTipTextRole text.
    shown.setHtml(tableRow(QStringLiteral("public.v_sales")).data(Qt::ToolTipRole).toString());
    EXPECT_EQ(shown.toPlainText(), tip(QStringLiteral("public.v_sales")));

    const QModelIndex users = tableRow(QStringLiteral("public.users"));
    // Clicking the disclosure indicator expands the table without opening it.
    const QRect disclosure = tree()->rowDelegate()->disclosureRect(tree()->visualRect(users), users);
    clickRow(users, disclosure.center());
    EXPECT_EQ(m_app->tabs().size(), 1); // the indicator does not open the table
    EXPECT_TRUE(sidebar->isTableExpanded(QStringLiteral("public.users")));
    // The expansion is recorded both in the sidebar and in AppState.
    EXPECT_TRUE(m_app->isTableExpanded(QStringLiteral("public.users")));

    // Hidden by the search and shown again, the row keeps its expansion.
    sidebar->setSearchText(QStringLiteral("log"));
    // Filtered away and shown again, the table is still expanded.
    sidebar->setSearchText(QString());
    EXPECT_TRUE(sidebar->isTableExpanded(QStringLiteral("public.users")));

    // After a reconnect the row shows expanded at once; another database keeps
    // its own memory.
    m_app->disconnect();
    ASSERT_TRUE(connectAndWait(database->config()));
    recreateSidebar();
    // After reconnecting, a fresh sidebar shows users expanded, from AppState, and orders folded,
    // since it was never expanded.
    EXPECT_TRUE(sidebar->isTableExpanded(QStringLiteral("public.users")));
    EXPECT_FALSE(sidebar->isTableExpanded(QStringLiteral("public.orders")));
    sidebar->chooseDatabase(other->name());
    ASSERT_TRUE(waitUntil([this] { return !m_app->schemaLoading(); }));
    // In the other database, the same key is not expanded.
    EXPECT_FALSE(m_app->isTableExpanded(QStringLiteral("public.users")));
}

TEST_F(SidebarViewTest, EmptyDatabaseShowsTheEmptyStateOnceLoaded)
{
    // A scratch database created without setup SQL, so it has no tables.
    ScratchDatabase empty;
    sidebar->chooseDatabase(empty.name());
    // While the new schema loads, the old list stays.
    EXPECT_FALSE(sidebar->showsEmptyState());
    ASSERT_TRUE(waitUntil([this] { return !m_app->schemaLoading(); }));
    EXPECT_TRUE(sidebar->showsEmptyState());
    // The empty state's text follows the language change.
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_TRUE(sidebar->findChildren<QLabel *>().size() > 0);
    bool found = false;
    for (QLabel *label : sidebar->findChildren<QLabel *>())
        found = found || label->text() == QStringLiteral("该数据库没有表");
    EXPECT_TRUE(found);
    // Disconnects before the local database object is destroyed at the end of the test.
    m_app->disconnect();
}

TEST_F(SidebarViewTest, StatusBarFollowsTheConnectionAndLoading)
{
    auto *name = sidebar->findChild<QLabel *>(QStringLiteral("connectionName"));
    // The label shows the connection's display name, the update button is hidden, and the
    // disconnect tooltip is in English.
    EXPECT_EQ(name->text(), m_app->activeConfig()->displayName());
    EXPECT_TRUE(sidebar->updateButton()->isHidden());
    EXPECT_EQ(sidebar->disconnectButton()->toolTip(), QStringLiteral("Disconnect"));

    // A refresh starts loading at once; the spinner shows while the refresh button stays enabled.
    QTest::mouseClick(sidebar->refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(m_app->schemaLoading());
    EXPECT_TRUE(sidebar->findChild<QWidget *>(QStringLiteral("refreshSpinner"))->isVisible());
    EXPECT_TRUE(sidebar->refreshButton()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return !m_app->schemaLoading(); }));
    EXPECT_FALSE(sidebar->findChild<QWidget *>(QStringLiteral("refreshSpinner"))->isVisible());

    QTest::mouseClick(sidebar->disconnectButton(), Qt::LeftButton);
    // Disconnecting returns the app to the connection stage and empties the label.
    EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
    EXPECT_TRUE(name->text().isEmpty());
}

} // namespace

namespace {

TEST_F(SidebarViewTest, KeyboardMovesThroughRowsOpensATableAndEscapeClearsTheSearch)
{
    // Keys of the shown table rows in list order; at least three are needed for the moves below.
    const QStringList rows = rowKeys();
    ASSERT_GE(rows.size(), 3);
    tree()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return tree()->hasFocus(); }, 2000));
    // Tab focus makes the first table row current, not the first section heading.
    EXPECT_EQ(currentKey(), rows[0]);

    // Up and Down go from table to table, over the section headings.
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(currentKey(), rows[1]);
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(currentKey(), rows[2]);
    QTest::keyClick(tree(), Qt::Key_Up);
    ASSERT_EQ(currentKey(), rows[1]);

    // Return opens the current row's table.
    const qsizetype tabsBefore = m_app->tabs().size();
    // Return opens a new tab for the current table.
    QTest::keyClick(tree(), Qt::Key_Return);
    ASSERT_EQ(m_app->tabs().size(), tabsBefore + 1);
    ASSERT_TRUE(m_app->tabs().last().isTable());
    EXPECT_EQ(m_app->tabs().last().tableModel()->ref().id(), rows[1]);

    // Right shows the table's pages, Down walks into them, Space opens one;
    // Left goes back to the table and then folds the pages away.
    QTest::keyClick(tree(), Qt::Key_Right);
    EXPECT_TRUE(sidebar->isTableExpanded(rows[1]));
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(tree()->currentIndex(), pageRow(rows[1], TablePage::Columns));
    // Space opens the current page in the table's existing tab, so the tab count does not grow.
    QTest::keyClick(tree(), Qt::Key_Space);
    EXPECT_EQ(m_app->tabs().size(), tabsBefore + 1);
    EXPECT_EQ(m_app->activeTablePage(), TablePage::Columns);
    QTest::keyClick(tree(), Qt::Key_Left);
    EXPECT_EQ(tree()->currentIndex(), tableRow(rows[1]));
    // Left on an expanded table folds its pages, both in the sidebar and in AppState.
    QTest::keyClick(tree(), Qt::Key_Left);
    EXPECT_FALSE(sidebar->isTableExpanded(rows[1]));
    EXPECT_FALSE(m_app->isTableExpanded(rows[1]));

    // A section heading is reached with Left and folds with Return.
    QTest::keyClick(tree(), Qt::Key_Left);
    // The third Left has moved from the folded table to its section heading.
    const QString section = sidebar->treeModel()->schemaName(tree()->currentIndex());
    ASSERT_EQ(sidebar->treeModel()->rowKind(tree()->currentIndex()), SidebarTreeModel::RowKind::Schema);
    // Return on a heading toggles the section: first folded and recorded in AppState, then opened
    // again.
    QTest::keyClick(tree(), Qt::Key_Return);
    EXPECT_FALSE(sidebar->isSectionExpanded(section));
    EXPECT_TRUE(m_app->collapsedSchemas().contains(section));
    QTest::keyClick(tree(), Qt::Key_Return);
    EXPECT_TRUE(sidebar->isSectionExpanded(section));

    // Found by its object name, tableSearch.
    auto *search = sidebar->findChild<QLineEdit *>(QStringLiteral("tableSearch"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("ord"));
    EXPECT_LT(rowKeys().size(), rows.size());
    // Escape in the field clears the search and brings every row back.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(rowKeys().size(), rows.size());
}

TEST_F(SidebarViewTest, SearchFieldLeadsIntoTheListAndOpensTheFirstMatch)
{
    QLineEdit *search = sidebar->searchField();
    search->setFocus();
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }, 2000));

    // Tab goes from the field straight to the list.
    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tree());
    search->setFocus();

    QTest::keyClicks(search, QStringLiteral("orders"));
    // audit's match is listed before public's.
    ASSERT_EQ(rowKeys(), (QStringList { QStringLiteral("audit.orders"), QStringLiteral("public.orders") }));
    // Down moves into the list, at the first match.
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), tree());
    EXPECT_EQ(currentKey(), QStringLiteral("audit.orders"));
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(currentKey(), QStringLiteral("public.orders"));

    // Return in the field opens the first match shown; with its section
    // folded, the next one shown.
    search->setFocus();
    // Return opens the first shown match. With audit folded its row is not shown, so public.orders
    // opens instead.
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(m_app->selectedTab() && m_app->selectedTab()->isTable());
    EXPECT_EQ(m_app->selectedTab()->tableModel()->ref().id(), QStringLiteral("audit.orders"));
    sidebar->setSectionExpanded(QStringLiteral("audit"), false);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(m_app->selectedTab()->tableModel()->ref().id(), QStringLiteral("public.orders"));
    // The query tab plus one tab for each of the two tables.
    EXPECT_EQ(m_app->tabs().size(), 3);

    // Nothing matching: Return opens nothing and Down stays in the field.
    sidebar->setSearchText(QStringLiteral("no such table"));
    // With no match, Return opens nothing and Down leaves the focus in the field.
    QTest::keyClick(search, Qt::Key_Return);
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(m_app->tabs().size(), 3);
    EXPECT_EQ(QApplication::focusWidget(), search);
}

TEST_F(SidebarViewTest, FocusedSearchFieldAndListShowAFocusRing)
{
    // Counts the accent-coloured pixels of a widget as shown.
    const auto accentPixels = [](QWidget *widget) {
        const QImage image = widget->grab().toImage();
        const QColor accent = SymbolIcon::accentColor();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts when its summed red, green and blue distance from the accent
                // colour is below 40; the comparison adds 0 or 1.
                count += qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green())
                        + qAbs(c.blue() - accent.blue())
                    < 40;
            }
        return count;
    };
    // The field's parent widget is grabbed whole, so a ring drawn around the field falls inside
    // the image.
    QWidget *searchBox = sidebar->searchField()->parentWidget();
    // "log" leaves one row, so no row highlight adds accent pixels to the list.
    sidebar->setSearchText(QStringLiteral("log")); // one row, no highlight
    tree()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return tree()->hasFocus(); }, 2000));
    const int searchUnfocused = accentPixels(searchBox);
    // Counted with the list focused. Icons add accent pixels to both counts, so only the
    // difference is tested.
    const int treeFocused = accentPixels(tree()->viewport());

    sidebar->searchField()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return sidebar->searchField()->hasFocus(); }, 2000));
    // Focus on the field must add more than 100 accent pixels to its box.
    EXPECT_GT(accentPixels(searchBox), searchUnfocused + 100);
    // The list's ring goes with the focus; the icons' accent stays.
    EXPECT_GT(treeFocused, accentPixels(tree()->viewport()) + 100);

    // The flat buttons of the top and status bars show one too.
    for (QWidget *button : { static_cast<QWidget *>(sidebar->databaseButton()), static_cast<QWidget *>(sidebar->refreshButton()),
             static_cast<QWidget *>(sidebar->disconnectButton()) }) {
        // Each of the three flat buttons must gain more than 20 accent pixels when it has Tab
        // focus.
        const int unfocused = accentPixels(button);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }, 2000));
        EXPECT_GT(accentPixels(button), unfocused + 20) << button->objectName().toStdString();
    }
}

TEST_F(SidebarViewTest, LongConnectionNameEndsInAnEllipsisWithTheWholeNameAsTooltip)
{
    auto *name = sidebar->findChild<QLabel *>(QStringLiteral("connectionName"));
    ConnectionConfig config = database->config();
    // Wide characters, 400 x's and literal tags make the name too long to fit, and check that it
    // is not read as markup.
    config.name = QStringLiteral("数据库连接名称很长很长 ") + QString(400, QLatin1Char('x')) + QStringLiteral(" <b>end</b>");
    ASSERT_TRUE(connectAndWait(config));
    recreateSidebar();
    // Found again, because the old label went away with the old sidebar.
    name = sidebar->findChild<QLabel *>(QStringLiteral("connectionName"));
    // Waits for the label to elide its text; the text then ends in U+2026.
    ASSERT_TRUE(waitUntil([&] { return name->text().endsWith(QChar(0x2026)); }, 2000)) << name->text().toStdString();
    // The cut text fits the label's content width.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
    // The tooltip shows the whole name as plain text.
    QTextDocument tip;
    tip.setHtml(name->toolTip());
    // The tooltip, parsed as rich text, gives back the whole name with its tags as text.
    EXPECT_EQ(tip.toPlainText(), config.name);
}

} // namespace
