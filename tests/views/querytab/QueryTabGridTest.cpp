/*
 * Drives the query tab's result grid against a live database: the cell context menu and its
 * read-only viewer, switching between many results, and keeping the scroll position. It also
 * covers filling the editor from the history popover and redrawing every text when the language
 * changes. The fixture opens context menus with synthetic events and reads the shown menu's action
 * texts. Each test connects first, runs SQL through the Run button and waits until the model stops
 * running before it checks anything.
 */
#include "QueryTabFixture.h"

#include "views/common/ExportMenu.h"
#include "views/grid/CellDetailView.h"
#include "views/grid/DataGridView.h"
#include "views/querytab/HistoryPopover.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>

using namespace querytab_test;

namespace {

class QueryTabGridTest : public QueryTabTest
{
protected:
    DataGridView *grid() const { return child<DataGridView>("resultGrid"); }
    QAbstractItemModel *gridModel() const { return grid()->tableView()->model(); }

    // Opens the grid's context menu on a cell; the menu shown, if any.
    QMenu *cellMenu(int row, int column)
    {
        QTableView *table = grid()->tableView();
        // Menus from earlier calls stay children of the grid; deleting them makes the findChild
        // below return only the menu this event opens.
        qDeleteAll(grid()->findChildren<QMenu *>());
        const QPoint at = table->visualRect(gridModel()->index(row, column)).center();
        // The event goes to the viewport at the cell's centre, with local and global positions
        // worked out from the same point, as a real right-click would give.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
        // Returns nullptr when the event opened no menu.
        return grid()->findChild<QMenu *>();
    }

    // Separators have empty text and would add blank entries to the list compared below.
    static QStringList actionTexts(const QMenu *menu)
    {
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts.append(action->text());
        }
        return texts;
    }

    // The viewer is looked up under the whole tab view, so it is found wherever it is opened from.
    CellDetailView *viewer() const { return m_view->findChild<CellDetailView *>(); }
};

} // namespace

TEST_F(QueryTabGridTest, ViewCellOpensAReadOnlyViewerThatANewRunCloses)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    typeAndRun(QStringLiteral("select 'abc' as word, null::text as nothing"));
    ASSERT_EQ(pane()->area(), QueryResultPane::Area::Grid);
    EXPECT_EQ(gridModel()->rowCount(), 1);
    EXPECT_EQ(gridModel()->columnCount(), 2);
    EXPECT_EQ(grid()->inputs().value(0, 0), QStringLiteral("abc"));
    // A plain query result is not editable, which is why the menu below offers only viewing and
    // copying.
    EXPECT_FALSE(grid()->inputs().editable);

    // Read-only grid: no Set NULL, no jump.
    QMenu *menu = cellMenu(0, 1);
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(menu), (QStringList{ QStringLiteral("View Cell…"), QStringLiteral("Copy Cell") }));
    menu->actions().first()->trigger();
    CellDetailView *cell = viewer();
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isVisible());
    // The viewer is titled with the cell's column name.
    EXPECT_EQ(cell->windowTitle(), QStringLiteral("nothing"));
    // NULL shows as NULL, not as an empty text, and nothing offers to change it.
    EXPECT_EQ(cell->findChild<QStackedWidget *>(QStringLiteral("content"))->currentWidget()->objectName(),
              QStringLiteral("nullContent"));
    EXPECT_EQ(cell->findChild<QWidget *>(QStringLiteral("nullToggle")), nullptr);
    EXPECT_TRUE(cell->findChild<QPlainTextEdit *>(QStringLiteral("textContent"))->isReadOnly());

    // Another run replaces the result the viewer named: the viewer goes.
    QPointer<CellDetailView> open = cell;
    m_model->setSql(QStringLiteral("select 1 as other"));
    m_model->run();
    // The viewer must be hidden as soon as run is called, but it may be deleted only later, so the
    // wait covers both the run ending and the pointer clearing.
    EXPECT_TRUE(!open || !open->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !m_model->isRunning() && !open; }));

    // A viewer opened on the new result shows that result's cell.
    cellMenu(0, 0)->actions().first()->trigger();
    ASSERT_TRUE(viewer());
    EXPECT_EQ(viewer()->windowTitle(), QStringLiteral("other"));
    EXPECT_EQ(viewer()->findChild<QPlainTextEdit *>(QStringLiteral("textContent"))->toPlainText(),
              QStringLiteral("1"));
}

TEST_F(QueryTabGridTest, SwitchingResultsRepaintsFromTheModelWithoutReset)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    QStringList statements;
    // Each result is offset by i times 100000, so result 4 starts at 400001. In every result, row
    // 9999 is label r10000.
    for (int i = 0; i < 10; ++i) {
        statements.append(QStringLiteral("select g + %1 as n, 'r' || g as label from generate_series(1, 10000) g")
                              .arg(i * 100000));
    }
    typeAndRun(statements.join(QStringLiteral(";\n")));
    ASSERT_EQ(m_model->results().size(), 10);
    const QList<QAbstractButton *> segments = m_view->findChildren<QAbstractButton *>(QStringLiteral("resultSegment"));
    ASSERT_EQ(segments.size(), 10);
    EXPECT_EQ(gridModel()->rowCount(), 10000);

    QSignalSpy resets(gridModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(gridModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy results(m_model.get(), &QueryTabModel::resultsChanged);
    QSignalSpy selected(m_model.get(), &QueryTabModel::selectedResultIndexChanged);
    for (int i : { 0, 4, 9, 3 }) {
        QTest::mouseClick(segments[i], Qt::LeftButton);
        // The grid reads the chosen result in place: the model's own element.
        EXPECT_EQ(m_model->currentResult(), &m_model->results().at(i).result);
        EXPECT_EQ(grid()->inputs().value(0, 0), QString::number(i * 100000 + 1));
        EXPECT_EQ(grid()->inputs().value(9999, 1), QStringLiteral("r10000"));
        EXPECT_EQ(gridModel()->index(0, 0).data().toString(), QString::number(i * 100000 + 1));
    }
    // Same columns and row count: no reset, no rows added, results untouched.
    EXPECT_EQ(selected.count(), 4);
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);

    // A result of other columns rebuilds the grid once.
    typeAndRun(QStringLiteral("select 1 as a, 2 as b, 3 as c; select 1 as x"));
    // Spies collect from the run itself, so the count is cleared to measure only the click.
    resets.clear();
    QTest::mouseClick(m_view->findChildren<QAbstractButton *>(QStringLiteral("resultSegment"))[0], Qt::LeftButton);
    // The run leaves the one-column result in view; switching to the three-column one rebuilds the
    // grid exactly once.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(gridModel()->columnCount(), 3);
}

TEST_F(QueryTabGridTest, FirstVisibleRowStaysThroughResizesAndANewRunStartsAtTheTop)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    m_window->resize(1100, 700);
    typeAndRun(QStringLiteral("select g as n, repeat('x', 40) as filler from generate_series(1, 5000) g"));
    QTableView *table = grid()->tableView();
    // The scroll value is row 3000 times the default row height, which puts row 3000 at the top
    // only while all rows keep that height.
    table->verticalScrollBar()->setValue(3000 * table->verticalHeader()->defaultSectionSize());
    QCoreApplication::processEvents();
    // The row under the viewport's top-left pixel is the first row that can be seen.
    const auto firstVisibleRow = [&] { return table->indexAt(QPoint(1, 1)).row(); };
    ASSERT_EQ(firstVisibleRow(), 3000);

    table->horizontalHeader()->resizeSection(0, 300);
    QCoreApplication::processEvents();
    // A tolerance of one row allows for the partial row that a resize can leave at the top.
    EXPECT_NEAR(firstVisibleRow(), 3000, 1) << "after a column resize";
    m_window->resize(900, 560);
    QCoreApplication::processEvents();
    EXPECT_NEAR(firstVisibleRow(), 3000, 1) << "after a window resize";

    typeAndRun(QStringLiteral("select g as other from generate_series(1, 5000) g"));
    // A new result starts at its first row instead of keeping the old scroll offset.
    EXPECT_EQ(firstVisibleRow(), 0) << "another result starts at its first row";
}

TEST_F(QueryTabGridTest, HistoryOpensThePopoverAndAChosenEntryFillsTheEditor)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    typeAndRun(QStringLiteral("select 1 as a;\nselect 2 as b"));
    const QString longSql = QStringLiteral("select 3 as c,\n  4 as d,\n  5 as e");
    m_app->recordHistory(longSql, 1, true);
    // A selection in the text the entry replaces.
    QPlainTextEdit *edit = editor()->textEdit();
    edit->setPlainText(QStringLiteral("select 'typed', 'more'"));
    QTextCursor cursor = edit->textCursor();
    // Positions 7 to 14 cover 'typed' with its quotes in "select 'typed', 'more'", seven
    // characters.
    cursor.setPosition(7);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    ASSERT_EQ(m_model->selectedRange().length, 7);

    QTest::mouseClick(child<QToolButton>("historyButton"), Qt::LeftButton);
    auto *popover = m_view->findChild<HistoryPopover *>();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    // The wait lets the popover fill to three rows; the newest, row 0, is the entry just recorded.
    ASSERT_TRUE(waitUntil([&] { return popover->list()->count() == 3; }));
    QListWidgetItem *newest = popover->list()->item(0);
    QTest::mouseClick(popover->list()->viewport(), Qt::LeftButton, {},
                      popover->list()->visualItemRect(newest).center());

    // The whole statement, not the two lines the row shows, replaces the text.
    EXPECT_EQ(editor()->text(), longSql);
    EXPECT_EQ(m_model->sql(), longSql);
    ASSERT_TRUE(waitUntil([this] { return m_view->findChild<HistoryPopover *>() == nullptr; }));
    // The previous run's results stay until the next run.
    EXPECT_EQ(m_model->results().size(), 2);
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Grid);

    // The old selection does not carry over: Run runs the whole entry.
    QTest::mouseClick(child<QToolButton>("runButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    ASSERT_FALSE(m_model->error()) << m_model->error()->en.toStdString();
    // A single result with columns c, d and e shows that the whole entry ran, not the seven
    // characters that had been selected.
    ASSERT_EQ(m_model->results().size(), 1);
    EXPECT_EQ(m_model->currentResult()->columns,
              (QStringList{ QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e") }));
}

TEST_F(QueryTabGridTest, TheLanguageSwitchRedrawsEveryText)
{
    TVR_REQUIRE_PG();
    connectAndShow(QStringLiteral("CREATE TABLE t (id int)"));
    typeAndRun(QStringLiteral("select 1 as a; select 2 as b"));
    m_app->setLanguage(AppLanguage::Zh);

    EXPECT_EQ(child<QToolButton>("runButton")->text(), QStringLiteral("运行"));
    EXPECT_EQ(child<QToolButton>("runButton")->toolTip(), QStringLiteral("执行 SQL (Ctrl+Enter)"));
    EXPECT_EQ(child<QToolButton>("stopButton")->text(), QStringLiteral("停止"));
    EXPECT_EQ(child<QToolButton>("stopButton")->toolTip(), QStringLiteral("取消正在执行的语句"));
    EXPECT_EQ(child<QToolButton>("historyButton")->text(), QStringLiteral("历史"));
    // The status text begins with the shown result's place, second of two, and its row count, in
    // the new language.
    EXPECT_TRUE(text("statusText").startsWith(QStringLiteral("#2/2 · 1 行 · "))) << text("statusText").toStdString();
    EXPECT_EQ(text("emptyHintText"), QStringLiteral("Ctrl+Enter 执行全部语句（选中部分文字则只执行选中内容）"));
    EXPECT_EQ(text("statementExecutedText"), QStringLiteral("OK — 语句已执行"));
    EXPECT_EQ(child<ExportMenu>("exportMenu")->language(), AppLanguage::Zh);
    // The context menu reads the language when it opens, so a menu opened after the switch shows
    // the translated actions.
    QMenu *menu = cellMenu(0, 0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(menu), (QStringList{ QStringLiteral("查看单元格…"), QStringLiteral("复制单元格") }));

    // The grid follows the grid font size as well.
    m_app->setGridFontSize(15);
    // The font size setting reaches the grid's inputs, so it applies in the same way as the
    // language.
    EXPECT_EQ(grid()->inputs().fontSize, 15);

    m_app->setLanguage(AppLanguage::En);
    EXPECT_EQ(child<QToolButton>("runButton")->text(), QStringLiteral("Run"));
    // Switching back to English redraws the menu texts as well.
    EXPECT_EQ(actionTexts(cellMenu(0, 0)), (QStringList{ QStringLiteral("View Cell…"), QStringLiteral("Copy Cell") }));
}
