// A result wider than its grid, in the browser window as the user has it
// (sidebar, tab bar, a table tab or a query tab) at the usual and at the
// smallest window size: the horizontal bar is there whenever the columns
// overflow, and every way of scrolling sideways reaches the last column.

#include "MainWindowFixture.h"

#include "../grid/SidewaysScroll.h"

#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/grid/DataGridView.h"
#include "views/shell/BrowserView.h"
#include "views/shell/TabBarView.h"
#include "views/style/ElidedLabel.h"
#include "views/tabletab/TableTabToolbar.h"
#include "views/tabletab/TableTabView.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QToolButton>
#include <QScrollBar>
#include <QTableView>

using namespace mainwindow_test;
using namespace sideways_scroll;

namespace {

enum class Tab { Table, Query };

// Eleven columns with short names and values of some 40 characters; "pair"
// holds 2 rows, "many" 1200 (the table tab pages through them), "narrow"
// fits any grid.
QString wideTablesSql()
{
    QString columns;
    QString values;
    for (int c = 1; c <= 10; ++c) {
        columns += QStringLiteral(", c%1 text").arg(c);
        values += QStringLiteral(", 'row ' || g || ' column %1 of a wide result set'").arg(c);
    }
    return QStringLiteral("CREATE TABLE pair (id int PRIMARY KEY%1);"
                          "INSERT INTO pair SELECT g%2 FROM generate_series(1, 2) g;"
                          "CREATE TABLE many (id int PRIMARY KEY%1);"
                          "INSERT INTO many SELECT g%2 FROM generate_series(1, 1200) g;"
                          "CREATE TABLE narrow (id int PRIMARY KEY, name text);"
                          "INSERT INTO narrow VALUES (1, 'a'), (2, 'b');")
        .arg(columns, values);
}

class WideResultTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        TVR_REQUIRE_PG();
        MainWindowTest::SetUp();
        m_database = std::make_unique<ScratchDatabase>(wideTablesSql());
        ASSERT_TRUE(connectAndWait(m_database->config()));
        m_view = show(new BrowserView(m_app.get()));
    }

    void TearDown() override
    {
        // The window and the state go first: the database is dropped once
        // nothing holds a connection to it.
        MainWindowTest::TearDown();
        m_database.reset();
    }

    // The window at a size: the browser of the smallest main window is
    // 800 × 470 (its menu bar takes the rest of 500).
    void resizeWindow(QSize size)
    {
        m_window->resize(size);
        settle();
    }

    static void settle()
    {
        // The scroll area shows or hides its bars on a queued call.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Opens the table in a table tab, or selects all of it in a query tab,
    // and waits until the grid shows its rows.
    QTableView *open(Tab tab, const QString &table)
    {
        if (tab == Tab::Table) {
            TableInfo info = tableInfo(QStringLiteral("public"), table);
            m_app->openTable(info, TablePage::Data);
            const std::shared_ptr<TableTabModel> model = m_app->selectedTab()->sharedTableModel();
            EXPECT_TRUE(waitUntil([&] { return !model->isLoading() && model->rows().rowCount() > 0; }));
        } else {
            m_app->newQueryTab(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
            const std::shared_ptr<QueryTabModel> model = m_app->selectedTab()->sharedQueryModel();
            model->run();
            EXPECT_TRUE(waitUntil([&] { return !model->isRunning(); }));
        }
        auto *grid = m_view->detail() ? m_view->detail()->findChild<DataGridView *>() : nullptr;
        EXPECT_NE(grid, nullptr);
        if (!grid)
            return nullptr;
        QTableView *shown = grid->tableView();
        EXPECT_TRUE(waitUntil([shown] { return shown->model()->rowCount() > 0; }));
        settle();
        return shown;
    }

    static int firstVisibleRow(QTableView *table) { return table->indexAt(QPoint(1, 1)).row(); }

    // Every way reaches the last column from the left end, keeping the first
    // visible row; each starts again from the left end.
    static void reachLastColumnEveryWay(QTableView *table)
    {
        QScrollBar *bar = table->horizontalScrollBar();
        ASSERT_TRUE(columnsOverflow(table));
        ASSERT_TRUE(bar->isVisible()) << "no horizontal bar over " << table->horizontalHeader()->length()
                                      << " px of columns in " << table->viewport()->width() << " px";
        for (const Way way : allWays()) {
            SCOPED_TRACE(name(way));
            dragThumb(bar, -bar->width());
            ASSERT_EQ(bar->value(), 0);
            const int top = firstVisibleRow(table);
            scrollToRightEnd(table, way);
            EXPECT_EQ(bar->value(), bar->maximum());
            EXPECT_TRUE(lastColumnWhole(table));
            EXPECT_EQ(firstVisibleRow(table), top) << "sideways kept the vertical place";
        }
        dragThumb(bar, -bar->width());
    }

    std::unique_ptr<ScratchDatabase> m_database;
    BrowserView *m_view = nullptr;
};

TEST_F(WideResultTest, TheBarAppearsWheneverTheColumnsOverflowAndEveryWayReachesTheLastColumn)
{
    struct Case
    {
        const char *what;
        Tab tab;
        QString table;
        QSize window;
    };
    const QSize usual(1100, 700);
    const QSize smallest(800, 470);
    const Case cases[] = {
        { "table tab, 2 rows", Tab::Table, QStringLiteral("pair"), usual },
        { "table tab, 2 rows, smallest window", Tab::Table, QStringLiteral("pair"), smallest },
        { "table tab, many pages", Tab::Table, QStringLiteral("many"), usual },
        { "table tab, many pages, smallest window", Tab::Table, QStringLiteral("many"), smallest },
        { "query tab, 2 rows", Tab::Query, QStringLiteral("pair"), usual },
        { "query tab, 2 rows, smallest window", Tab::Query, QStringLiteral("pair"), smallest },
        { "query tab, many rows", Tab::Query, QStringLiteral("many"), usual },
        { "query tab, many rows, smallest window", Tab::Query, QStringLiteral("many"), smallest },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resizeWindow(c.window);
        QTableView *table = open(c.tab, c.table);
        ASSERT_NE(table, nullptr);
        QScrollBar *bar = table->horizontalScrollBar();
        {
            SCOPED_TRACE("first open");
            reachLastColumnEveryWay(table);
        }
        if (c.table == QStringLiteral("many")) {
            SCOPED_TRACE("further down, after more pages");
            const int loaded = table->model()->rowCount();
            table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
            if (c.tab == Tab::Table) {
                EXPECT_TRUE(waitUntil([&] { return table->model()->rowCount() > loaded; }));
            }
            settle();
            table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
            settle();
            reachLastColumnEveryWay(table);
            // Scrolling down keeps the horizontal place.
            dragThumb(bar, bar->width() / 2);
            const int left = bar->value();
            wheel(table->viewport(), QPoint(0, -120), Qt::NoModifier);
            EXPECT_EQ(bar->value(), left);
            dragThumb(bar, -bar->width());
        }
        {
            SCOPED_TRACE("after a window resize");
            resizeWindow(c.window == usual ? smallest : usual);
            reachLastColumnEveryWay(table);
            resizeWindow(c.window);
        }
        {
            SCOPED_TRACE("after a font size change");
            m_app->setGridFontSize(16);
            settle();
            reachLastColumnEveryWay(table);
            m_app->setGridFontSize(12);
            settle();
        }
        m_app->closeTab(m_app->selectedTabID());
        settle();
    }
}

TEST_F(WideResultTest, NoBarWhileTheColumnsFit)
{
    for (const Tab tab : { Tab::Table, Tab::Query }) {
        SCOPED_TRACE(tab == Tab::Table ? "table tab" : "query tab");
        resizeWindow({ 1100, 700 });
        QTableView *table = open(tab, QStringLiteral("narrow"));
        ASSERT_NE(table, nullptr);
        EXPECT_FALSE(columnsOverflow(table));
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());

        // A column dragged wider than the grid brings the bar; back, it goes.
        QHeaderView *header = table->horizontalHeader();
        const int before = header->sectionSize(1);
        header->resizeSection(1, table->viewport()->width() + 50);
        settle();
        EXPECT_TRUE(table->horizontalScrollBar()->isVisible());
        header->resizeSection(1, before);
        settle();
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        m_app->closeTab(m_app->selectedTabID());
        settle();
    }
}

// At the smallest window, in both languages, with the first page shown,
// while the next one loads and with every row loaded: the row count is
// whole, and no control of the toolbar covers another.
TEST_F(WideResultTest, TheRowCountIsWholeAtTheSmallestWindow)
{
    resizeWindow({ 800, 470 });
    EXPECT_LE(m_view->minimumSizeHint().width(), 800);
    ASSERT_NE(open(Tab::Table, QStringLiteral("many")), nullptr);
    auto *tab = qobject_cast<TableTabView *>(m_view->detail());
    ASSERT_NE(tab, nullptr);
    TableTabToolbar *toolbar = tab->toolbar();
    const std::shared_ptr<TableTabModel> model = m_app->selectedTab()->sharedTableModel();
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        settle();
        // The count may have changed while the events ran. Layout requests
        // travel one parent per pass: a wider count reaches the toolbar's
        // row, which moves its controls, only on the second.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_LE(m_view->minimumSizeHint().width(), 800);
        EXPECT_LE(m_view->width(), 800);
        auto *count = static_cast<ElidedLabel *>(toolbar->rowCountLabel());
        EXPECT_EQ(count->text(), count->fullText());
        const QRect needed = QFontMetrics(count->font()).boundingRect(count->contentsRect(), count->alignment(), count->text());
        EXPECT_TRUE(count->contentsRect().contains(needed))
            << count->text().toStdString() << ": " << needed.width() << "x" << needed.height() << " px in "
            << count->contentsRect().width() << "x" << count->contentsRect().height();
        // Inside the toolbar's own width, beside the controls, not under them.
        const QRect countRect(count->mapTo(toolbar, QPoint(0, 0)), count->size());
        EXPECT_LE(countRect.right(), toolbar->rect().right());
        for (QToolButton *button : toolbar->findChildren<QToolButton *>()) {
            if (!button->isVisible())
                continue;
            const QRect buttonRect(button->mapTo(toolbar, QPoint(0, 0)), button->size());
            EXPECT_FALSE(buttonRect.intersects(countRect)) << button->objectName().toStdString();
            EXPECT_LE(buttonRect.right(), toolbar->rect().right()) << button->objectName().toStdString();
        }
    };
    for (const AppLanguage language : { AppLanguage::En, AppLanguage::Zh }) {
        SCOPED_TRACE(language == AppLanguage::En ? "English" : "Chinese");
        m_app->setLanguage(language);
        check("first page");
        model->refresh();
        check("while loading");
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
        model->loadAll();
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->reachedEnd(); }));
        check("every row");
        model->refresh();
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    }
}

// Tabs that fit the strip of the usual window but not of the smallest: as
// the window narrows the strip's arrows appear, beside the new-query button
// and the chips, never over them; as it widens they go.
TEST_F(WideResultTest, TabStripArrowsStayClearOfTheNewQueryButton)
{
    TabBarView *bar = m_view->tabBar();
    QScrollBar *stripBar = bar->strip()->horizontalScrollBar();
    resizeWindow({ 1100, 700 });
    ASSERT_NE(open(Tab::Table, QStringLiteral("many")), nullptr);
    while (stripBar->maximum() == 0 && m_app->tabs().size() < 40) {
        m_app->newQueryTab(QStringLiteral("select 1"));
        settle();
    }
    m_app->closeTab(m_app->tabs().last().id());
    settle();
    ASSERT_EQ(stripBar->maximum(), 0);
    ASSERT_FALSE(bar->scrollRightButton()->isVisible());

    const auto place = [bar](QWidget *w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
    for (const AppLanguage language : { AppLanguage::En, AppLanguage::Zh }) {
        SCOPED_TRACE(language == AppLanguage::En ? "English" : "Chinese");
        m_app->setLanguage(language);
        resizeWindow({ 800, 470 });
        ASSERT_TRUE(waitUntil([&] { return bar->scrollRightButton()->isVisible(); }, 3000));
        settle();
        const QRect plus = place(bar->newQueryButton());
        const QRect right = place(bar->scrollRightButton());
        const QRect left = place(bar->scrollLeftButton());
        const QRect strip = place(bar->strip());
        EXPECT_TRUE(bar->rect().contains(plus));
        EXPECT_LT(right.right(), plus.left()) << "the right arrow over the new-query button";
        EXPECT_LT(strip.right(), right.left()) << "the right arrow over the chips";
        EXPECT_LT(left.right(), strip.left()) << "the left arrow over the chips";
        EXPECT_GE(left.left(), 0);

        resizeWindow({ 1100, 700 });
        EXPECT_TRUE(waitUntil([&] { return !bar->scrollRightButton()->isVisible(); }, 3000));
        settle();
        EXPECT_LT(place(bar->strip()).right(), place(bar->newQueryButton()).left());
    }
}

} // namespace
