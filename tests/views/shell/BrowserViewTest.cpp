/*
 * Tests of the browser screen: the tab bar's chips, the detail area that shows the selected tab's
 * screen, the empty state, and the sidebar splitter. A last group tests the root view, which swaps
 * between the connection form and the browser. The fixture shows a new BrowserView over the app
 * state, and tests drive the state with newQueryTab, openTable, setSelectedTabID and setLanguage,
 * then check that chips and the detail follow. Closed chips and replaced screens go away only
 * after deferred deletes are flushed. Strip scrolling is polled with waitUntil, since its position
 * settles only after the selection that caused it.
 */
#include "MainWindowFixture.h"

#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/shell/BrowserView.h"
#include "views/shell/ConnectionListView.h"
#include "views/querytab/QueryTabView.h"
#include "views/shell/RootView.h"
#include "views/shell/TabBarView.h"
#include "views/shell/TabChip.h"
#include "views/editor/SQLEditorView.h"
#include "views/tabletab/TableTabView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QWheelEvent>

using namespace mainwindow_test;

namespace {

class BrowserViewTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // show puts the view into the fixture's window, whose size later tests change.
        view = show(new BrowserView(m_app.get()));
    }

    TabBarView *bar() const { return view->tabBar(); }
    // Tabs are addressed by their position in the state's tab list.
    QUuid tabID(int i) const { return m_app->tabs().at(i).id(); }
    // The test fails with a null dereference if the view has no label named emptyStateText.
    QString emptyText() const { return view->findChild<QLabel *>(QStringLiteral("emptyStateText"))->text(); }

    BrowserView *view = nullptr;
};

TEST_F(BrowserViewTest, WithoutTabsShowsTheEmptyStateAndTheNewQueryButton)
{
    EXPECT_TRUE(bar()->chips().isEmpty());
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_EQ(emptyText(), QStringLiteral("Click a table on the left, or press Ctrl+T for a new query"));
    EXPECT_EQ(bar()->newQueryButton()->toolTip(), QStringLiteral("New query (Ctrl+T)"));
    // The tab bar has a fixed height of 36 px.
    EXPECT_EQ(bar()->height(), 36);

    // The button creates one tab, selects it, and puts a QueryTabView in the detail area.
    QTest::mouseClick(bar()->newQueryButton(), Qt::LeftButton);
    ASSERT_EQ(m_app->tabs().size(), 1);
    ASSERT_EQ(bar()->chips().size(), 1);
    EXPECT_TRUE(bar()->chips().first()->isSelected());
    EXPECT_NE(qobject_cast<QueryTabView *>(view->detail()), nullptr);

    // A selection that names no open tab highlights nothing and shows the
    // empty state.
    m_app->setSelectedTabID(QUuid::createUuid());
    EXPECT_FALSE(bar()->chips().first()->isSelected());
    EXPECT_TRUE(view->showsEmptyState());
}

TEST_F(BrowserViewTest, CloseButtonKeepsItsPlaceAndShowsOnHoverOrSelection)
{
    m_app->newQueryTab();
    // Each new tab is selected, so the second tab ends up selected and the first does not.
    m_app->newQueryTab();
    TabChip *first = bar()->chip(tabID(0));
    TabChip *second = bar()->chip(tabID(1));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(first->isSelected());

    // isHidden checks the explicit hide state, which holds even while the chip is shown.
    EXPECT_TRUE(first->closeButton()->isHidden());
    EXPECT_FALSE(second->closeButton()->isHidden());
    // Equal size hints and an unchanged width on hover show that the hidden button still keeps its
    // room in the chip.
    EXPECT_EQ(first->sizeHint().width(), second->sizeHint().width());
    const int widthWithout = first->width();

    hover(first, true);
    EXPECT_TRUE(first->isHovering());
    EXPECT_FALSE(first->closeButton()->isHidden());
    EXPECT_EQ(first->width(), widthWithout);
    hover(first, false);
    EXPECT_TRUE(first->closeButton()->isHidden());

    // Closing a hovered chip that is not selected keeps the selection.
    hover(first, true);
    const QUuid selected = m_app->selectedTabID();
    QTest::mouseClick(first->closeButton(), Qt::LeftButton);
    ASSERT_EQ(m_app->tabs().size(), 1);
    EXPECT_EQ(m_app->selectedTabID(), selected);
    // The closed chip is deleted later, so deferred deletes are flushed before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar()->chips().size(), 1);
}

TEST_F(BrowserViewTest, ClosingTheSelectedChipSelectsItsNeighbour)
{
    for (int i = 0; i < 3; ++i)
        m_app->newQueryTab();
    const QUuid a = tabID(0), b = tabID(1), c = tabID(2);
    // Selecting the middle one of three tabs sets up the neighbour checks.
    m_app->setSelectedTabID(b);
    QTest::mouseClick(bar()->chip(b)->closeButton(), Qt::LeftButton);
    // Closing the middle tab b selects c, the tab to its right. Closing c, now the last tab,
    // selects a, the tab to its left. Closing a leaves a null selection.
    EXPECT_EQ(m_app->selectedTabID(), c);
    EXPECT_TRUE(bar()->chip(c)->isSelected());
    QTest::mouseClick(bar()->chip(c)->closeButton(), Qt::LeftButton);
    EXPECT_EQ(m_app->selectedTabID(), a);
    QTest::mouseClick(bar()->chip(a)->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(m_app->selectedTabID().isNull());
    EXPECT_TRUE(view->showsEmptyState());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bar()->chips().isEmpty());
}

TEST_F(BrowserViewTest, ClickOnAChipsPaddingSelectsItsTab)
{
    m_app->newQueryTab();
    m_app->newQueryTab();
    TabChip *first = bar()->chip(tabID(0));
    // The click lands 2 px from the left edge, in the padding outside the title, and still selects
    // the tab.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(2, first->height() / 2));
    EXPECT_EQ(m_app->selectedTabID(), tabID(0));
    EXPECT_TRUE(first->isSelected());
}

TEST_F(BrowserViewTest, EachSelectionMakesAFreshTabScreen)
{
    m_app->newQueryTab(QStringLiteral("select 1"));
    // Tables with the same name in two schemas open as two tabs, and the last one opened is
    // selected.
    m_app->openTable(tableInfo(QStringLiteral("public"), QStringLiteral("orders")), TablePage::Data);
    m_app->openTable(tableInfo(QStringLiteral("audit"), QStringLiteral("orders")), TablePage::Data);
    ASSERT_EQ(m_app->tabs().size(), 3);

    auto *table = qobject_cast<TableTabView *>(view->detail());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->ref().schema, QStringLiteral("audit"));
    // Tables of one name in two schemas show the same title.
    EXPECT_EQ(bar()->chip(tabID(1))->title(), QStringLiteral("orders"));
    EXPECT_EQ(bar()->chip(tabID(2))->title(), QStringLiteral("orders"));
    EXPECT_EQ(bar()->chip(tabID(0))->title(), QStringLiteral("select 1"));

    // Selecting the same tab again keeps its screen.
    QPointer<QWidget> screen = view->detail();
    m_app->setSelectedTabID(tabID(2));
    EXPECT_EQ(view->detail(), screen.data());

    m_app->setSelectedTabID(tabID(0));
    EXPECT_NE(qobject_cast<QueryTabView *>(view->detail()), nullptr);
    // Coming back to tab 2 builds a new TableTabView. The old one is gone once deferred deletes
    // are flushed.
    m_app->setSelectedTabID(tabID(2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
    EXPECT_NE(qobject_cast<TableTabView *>(view->detail()), nullptr);
}

// A chip's title keeps to one line and is cut with "…" when long (a query
// title past its 18 characters, a 63-character table name past the chip's
// width); the chip's tooltip holds the whole name.
TEST_F(BrowserViewTest, ChipTitlesKeepOneLineAndCutLongNamesWithAnEllipsis)
{
    const QString query = QStringLiteral("select id, name\nfrom customers where x=1"); // 40 characters
    const QString table = QStringLiteral("measurements_of_the_northern_weather_stations_by_hour_and_month"); // 63
    ASSERT_EQ(query.size(), 40);
    ASSERT_EQ(table.size(), 63);
    m_app->newQueryTab(query);
    m_app->openTable(tableInfo(QStringLiteral("public"), table), TablePage::Data);
    m_app->newQueryTab(QStringLiteral("select 1"));
    // Flushing posted events lets the chips take their titles and layout before they are measured.
    QCoreApplication::sendPostedEvents();
    struct Case
    {
        const char *name;
        int tab;
        QString shownStart;
        bool cut;
        QString toolTip;
    };
    // The query is cut after 18 characters, with its newline shown as a space. The table name is
    // cut by the chip's width, so only its start is fixed.
    const Case cases[] = {
        {"query of 40 characters", 0, QStringLiteral("select id, name fr"), true, query},
        {"table of 63 characters", 1, QStringLiteral("measurements_of_"), true, table},
        {"short query", 2, QStringLiteral("select 1"), false, QStringLiteral("select 1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TabChip *chip = bar()->chip(tabID(c.tab));
        ASSERT_NE(chip, nullptr);
        auto *label = chip->findChild<QLabel *>(QStringLiteral("chipTitle"));
        ASSERT_NE(label, nullptr);
        const QString shown = label->text();
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
        EXPECT_TRUE(shown.startsWith(c.shownStart)) << shown.toStdString();
        // QChar(0x2026) is the ellipsis character.
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << shown.toStdString();
        if (!c.cut) {
            EXPECT_EQ(shown, c.shownStart);
        }
        // What is shown fits its rectangle on one line.
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(shown), label->contentsRect().width());
        // A height of at most 1.5 line heights means the title wraps to no second line.
        EXPECT_LE(label->height(), metrics.height() * 3 / 2);
        EXPECT_LE(chip->width(), 260);
        // The tooltip may be rich text, so it is converted to plain text before being compared
        // with the whole name, newline included.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(chip->toolTip()).toPlainText(), c.toolTip);
    }

    // Typing in the query changes its chip at once.
    auto model = m_app->tabs().at(0).sharedQueryModel();
    // Changing the model's SQL renames the chip at once, with no extra events processed.
    model->setSql(QStringLiteral("select 2"));
    EXPECT_EQ(bar()->chip(tabID(0))->findChild<QLabel *>(QStringLiteral("chipTitle"))->text(),
              QStringLiteral("select 2"));
}

// A new query tab opens with the focus in its editor, ready for typing.
TEST_F(BrowserViewTest, NewQueryTabTakesTheFocusIntoItsEditor)
{
    // Opening a table first means the new query tab replaces a table screen in the detail area.
    m_app->openTable(tableInfo(QStringLiteral("public"), QStringLiteral("orders")), TablePage::Data);
    QApplication::setActiveWindow(m_window.get());
    // Focus is only reported for the active window, so the test waits for activation.
    ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == m_window.get(); }));
    QTest::mouseClick(bar()->newQueryButton(), Qt::LeftButton);
    auto *query = qobject_cast<QueryTabView *>(view->detail());
    ASSERT_NE(query, nullptr);
    auto *editor = query->findChild<SQLEditorView *>(QStringLiteral("queryEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor->textEdit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("select 1"));
    EXPECT_EQ(query->model()->sql(), QStringLiteral("select 1"));
}

TEST_F(BrowserViewTest, SelectingAChipScrollsItToTheStripsRightEdge)
{
    // Fourteen tabs with long titles overflow the strip.
    for (int i = 0; i < 14; ++i)
        m_app->newQueryTab(QStringLiteral("select %1 from a_long_table_name").arg(i));
    QScrollBar *scroll = bar()->strip()->horizontalScrollBar();
    // The strip's width as it stands: the scroll arrows take room once the
    // chips overflow.
    auto chipEndsAtRightEdge = [&](const QUuid &id) {
        TabChip *chip = bar()->chip(id);
        // QRect::right() is one less than the edge, hence the +1. Taking away the scroll value
        // gives the chip's edge in viewport coordinates.
        return chip->geometry().right() + 1 - scroll->value() == bar()->strip()->viewport()->width();
    };
    // The new tab, appended and selected, scrolled the strip to its end.
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0 && chipEndsAtRightEdge(tabID(13)); }, 3000));

    m_app->setSelectedTabID(tabID(5));
    EXPECT_TRUE(waitUntil([&] { return chipEndsAtRightEdge(tabID(5)); }, 3000));

    // No selection leaves the strip where it is.
    const int before = scroll->value();
    // A null ID selects nothing, and the 250 ms wait gives any stray scroll time to happen before
    // the value is compared.
    m_app->setSelectedTabID(QUuid());
    QTest::qWait(250);
    EXPECT_EQ(scroll->value(), before);
}

TEST_F(BrowserViewTest, LanguageSwitchRedrawsTheEmptyStateAndTooltip)
{
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(emptyText(), QStringLiteral("点击左侧表名浏览数据，或按 Ctrl+T 新建查询"));
    EXPECT_EQ(bar()->newQueryButton()->toolTip(), QStringLiteral("新建查询 (Ctrl+T)"));
    m_app->newQueryTab();
    EXPECT_EQ(bar()->chips().first()->title(), QStringLiteral("查询"));
    m_app->setLanguage(AppLanguage::En);
    EXPECT_EQ(bar()->chips().first()->title(), QStringLiteral("Query"));
}

TEST_F(BrowserViewTest, TheBrowserFitsTheSmallestWindow)
{
    // The main window stops at 800 × 500 (a menu bar included); the browser
    // asks for no more than that, with or without a tab.
    EXPECT_LE(view->minimumSizeHint().width(), 800);
    EXPECT_LE(view->minimumSizeHint().height(), 470);
    m_app->newQueryTab();
    QCoreApplication::processEvents();
    EXPECT_LE(view->minimumSizeHint().width(), 800);
    EXPECT_LE(view->minimumSizeHint().height(), 470);
}

TEST_F(BrowserViewTest, DraggingTheDividerSetsTheSidebarWidthAndANewBrowserKeepsIt)
{
    // Press, two moves, then release. Points are taken from the splitter because the handle moves
    // under the pointer.
    auto drag = [this](int by) {
        // Points on the splitter, which stays in place while the handle moves.
        QSplitter *splitter = view->splitter();
        QSplitterHandle *handle = splitter->handle(1);
        const QPoint from = handle->mapTo(splitter, handle->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        QTest::mouseMove(handle, handle->mapFrom(splitter, from + QPoint(by / 2, 0)));
        QTest::mouseMove(handle, handle->mapFrom(splitter, from + QPoint(by, 0)));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(splitter, from + QPoint(by, 0)));
    };
    // From the default of 230, +120 gives 350, -400 stops at the 180 minimum, and +100 gives 280.
    EXPECT_EQ(view->sidebarColumn()->width(), 230);
    drag(120);
    EXPECT_EQ(view->sidebarColumn()->width(), 350);
    EXPECT_EQ(m_app->sidebarWidth(), 350);
    // The sidebar never gets narrower than its status bar needs.
    drag(-400);
    EXPECT_EQ(view->sidebarColumn()->width(), 180);
    EXPECT_EQ(m_app->sidebarWidth(), 180);
    drag(100);
    ASSERT_EQ(m_app->sidebarWidth(), 280);

    // The window keeps the width as it grows; the detail column takes the rest.
    m_window->resize(1300, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->sidebarColumn()->width(), 280);

    // A new browser, also one of a new application state over the same
    // preferences (a restart), starts at the remembered width.
    delete view;
    view = show(new BrowserView(m_app.get()));
    EXPECT_EQ(view->sidebarColumn()->width(), 280);
    delete view;
    // This second state is built over the same preferences, as after a restart.
    m_app = std::make_unique<AppState>(makeServices());
    view = show(new BrowserView(m_app.get()));
    EXPECT_EQ(view->sidebarColumn()->width(), 280);
}

class RootViewTest : public MainWindowTest
{ };

TEST_F(RootViewTest, ReturningFromTheBrowserStartsAFreshForm)
{
    TVR_REQUIRE_PG();
    ScratchDatabase database;
    RootView *root = show(new RootView(m_app.get()));
    auto *first = qobject_cast<ConnectionListView *>(root->currentScreen());
    ASSERT_NE(first, nullptr);
    // The first form's draft ID is kept to tell it apart from a later form.
    const QUuid firstDraft = first->draft().id;

    m_app->connect(database.config(), QString());
    // Connecting keeps the same form.
    EXPECT_EQ(root->currentScreen(), first);
    // The switch to Browsing happens asynchronously after connect.
    ASSERT_TRUE(waitUntil([this] { return m_app->stage() == AppState::Stage::Browsing; }));
    ASSERT_NE(qobject_cast<BrowserView *>(root->currentScreen()), nullptr);

    // Disconnecting shows a new form: a new draft ID, host localhost, and no saved connection
    // selected.
    m_app->disconnect();
    auto *fresh = qobject_cast<ConnectionListView *>(root->currentScreen());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->draft().id, firstDraft);
    EXPECT_EQ(fresh->draft().host, QStringLiteral("localhost"));
    EXPECT_FALSE(fresh->selectedID().has_value());
}

} // namespace

namespace {

TEST_F(BrowserViewTest, OverflowingStripScrollsByWheelAndArrowsAndKeepsTheSelectionInView)
{
    // Twenty tabs overflow the strip, so its scroll arrows appear.
    for (int i = 0; i < 20; ++i)
        m_app->newQueryTab(QStringLiteral("select %1 from a_long_table_name").arg(i));
    QScrollBar *scroll = bar()->strip()->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0 && !bar()->scrollRightButton()->isHidden(); }, 3000));
    EXPECT_FALSE(bar()->scrollLeftButton()->isHidden());
    // The last tab was selected, so the strip ends up within 8 px of its maximum. The 300 ms wait
    // lets it settle before the wheel test.
    ASSERT_TRUE(waitUntil([&] { return scroll->value() > 0 && scroll->value() >= scroll->maximum() - 8; }, 3000));
    QTest::qWait(300);

    // The ordinary vertical wheel scrolls the strip sideways.
    QWidget *viewport = bar()->strip()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    // An angle delta of (0, 120) is one notch of an ordinary vertical wheel turned upward, with no
    // pixel delta.
    QWheelEvent up(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &up);
    const int afterWheel = scroll->value();
    // The upward notch moved the strip toward its start.
    EXPECT_LT(afterWheel, scroll->maximum());

    QTest::mouseClick(bar()->scrollLeftButton(), Qt::LeftButton);
    EXPECT_LT(scroll->value(), afterWheel);
    scroll->setValue(scroll->maximum());
    // At the maximum, the right arrow is disabled.
    EXPECT_FALSE(bar()->scrollRightButton()->isEnabled());

    // Selecting the first tab, far out of view, brings its chip into view.
    m_app->setSelectedTabID(tabID(0));
    auto inView = [&] {
        const QRect chip = bar()->chip(tabID(0))->geometry();
        // The chip must lie fully within the visible span of the strip.
        return chip.left() >= scroll->value() && chip.right() < scroll->value() + viewport->width();
    };
    EXPECT_TRUE(waitUntil(inView, 3000));
}

} // namespace
