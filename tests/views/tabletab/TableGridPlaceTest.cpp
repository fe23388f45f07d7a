// What the user sees of the table tab's grid while it scrolls, resizes,
// pages, stages and reloads: the first visible row stays put, the toolbar
// acts on exactly the highlighted rows, Ctrl+End reaches the last row.

#include "TableTabViewFixture.h"

#include "views/grid/DataGridView.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <functional>

using namespace tabletab_test;

namespace {

// Every helper goes through m_view's data page to the grid's QTableView and viewport and drives
// them with QTest mouse and key events, so each check passes through the same event handlers a
// user's input would.
class TableGridPlaceTest : public TableTabViewTest
{
protected:
    DataGridView *grid() const { return m_view->dataPage()->grid(); }
    QTableView *table() const { return grid()->tableView(); }
    QWidget *viewport() const { return table()->viewport(); }
    TableTabToolbar *toolbar() const { return m_view->toolbar(); }

    // The model row under viewport point (1,1), the row at the top edge; an empty spot gives an
    // invalid index, whose row() is -1.
    int firstVisibleRow() const { return table()->indexAt(QPoint(1, 1)).row(); }

    // Scrolls so that row is the first one fully shown.
    void scrollToRow(int row)
    {
        // Multiplies the row by the header's default row height, so it lands on exactly that row
        // only while the scroll bar counts pixels and rows keep the default height. For example,
        // row 470 with 30-pixel rows sets the value to 14100. processEvents lets the view lay out
        // again before the caller reads it.
        table()->verticalScrollBar()->setValue(row * table()->verticalHeader()->defaultSectionSize());
        QCoreApplication::processEvents();
    }

    QPoint cellCenter(int row, int column) const
    {
        // visualRect is in viewport coordinates, which is what QTest clicks sent to viewport()
        // expect; a row scrolled out of view yields a point outside the viewport.
        return table()->visualRect(table()->model()->index(row, column)).center();
    }

    bool lastRowShown() const
    {
        // last is -1 on an empty model; its index is then invalid and its rect empty, and the last
        // >= 0 test below makes the result false.
        const int last = table()->model()->rowCount() - 1;
        const QRect rect = table()->visualRect(table()->model()->index(last, 0));
        // contains() needs the whole row rectangle inside the viewport, so a half-shown last row
        // counts as not shown.
        return last >= 0 && viewport()->rect().contains(rect);
    }

    // Clicks the first row, shift-clicks the last: the user's row selection.
    void selectRows(int first, int last)
    {
        // The plain click makes first the current and anchor row; the shift-click below then
        // extends the selection from it to last.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCenter(first, 0));
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCenter(last, 0));
    }

    // Reads the selection the way the grid itself reports it, which is what the toolbar's "−" and
    // the Delete key act on in these tests.
    QList<qsizetype> highlightedRows() const { return grid()->selectedRows(); }

    void editCell(int row, int column, const QString &text)
    {
        // The single click makes the cell current before the double-click opens the in-place
        // editor on it.
        const QPoint at = cellCenter(row, column);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
        auto *editor = viewport()->findChild<QLineEdit *>();
        // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on
        // after this failure.
        ASSERT_TRUE(editor) << "no in-place editor at " << row << "," << column;
        // selectAll makes the typed text replace the old value instead of being added to it;
        // Return commits it, and processEvents lets that commit reach the model.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    void pressOnGrid(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // Focus goes to the table first so the key passes through the table's own key handling, as
        // a user's press would.
        table()->setFocus();
        QTest::keyClick(table(), key, modifiers);
    }
};

// A table that takes many pages: Ctrl+End must read them all.
class ManyPagesTest : public TableGridPlaceTest
{
protected:
    // Twenty thousand rows span many pages, so Ctrl+End has to fetch page after page before the
    // last row exists in the grid.
    QString setupSql() const override
    {
        // The time column is shown in a form other than the server's text,
        // so its exact text is kept beside it.
        return QStringLiteral("CREATE TABLE many (id int PRIMARY KEY, name text, made timestamptz);"
                              "INSERT INTO many SELECT g, 'row ' || g, '2024-01-01'::timestamptz + g * interval '1 s' "
                              "FROM generate_series(1, 20000) g;");
    }
};

} // namespace

TEST_F(TableGridPlaceTest, FirstVisibleRowStaysThroughPagesResizesAndStagedEdits)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    // items opens with 500 rows loaded; scrolling near the end asks for the next page, which the
    // first step waits for (600 rows).
    ASSERT_EQ(table()->model()->rowCount(), 500);

    // Near the end of the first page: the next one is asked for and arrives.
    scrollToRow(470);
    const int start = firstVisibleRow();
    ASSERT_EQ(start, 470);

    // Each step is a named action followed by the same check, so a failure names the step. The
    // steps run in order and add up: the edit is staged in the window as the resizes left it.
    const struct
    {
        const char *step;
        std::function<void()> act;
    } steps[] = {
        { "a page arrives",
            [&] {
                // An ASSERT inside this lambda returns only from the lambda; the loop below still
                // compares the top row afterwards.
                ASSERT_TRUE(waitUntil([&] { return table()->model()->rowCount() == 600 && settle(); }));
            } },
        { "a column is resized", [&] { table()->horizontalHeader()->resizeSection(1, 260); } },
        { "the window shrinks", [&] { m_window->resize(900, 560); } },
        { "the window grows", [&] { m_window->resize(1100, 700); } },
        { "an edit is staged and the pending panel appears",
            [&] {
                editCell(start + 2, 1, QStringLiteral("staged"));
                ASSERT_TRUE(m_view->dataPage()->pendingPanel()->isVisible());
            } },
    };
    for (const auto &step : steps) {
        step.act();
        QCoreApplication::processEvents();
        // One row of slack lets a resize leave a part-shown row at the top edge.
        EXPECT_NEAR(firstVisibleRow(), start, 1) << "after " << step.step;
    }
    // start + 2 is row 472; its name cell must stay staged through all the steps.
    EXPECT_EQ(m_model->cellState(start + 2, 1), GridCellState::Edited);
}

TEST_F(TableGridPlaceTest, ToolbarActsOnExactlyTheHighlightedRowsAfterEveryReset)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    const struct
    {
        const char *name;
        std::function<void()> act;
    } resets[] = {
        { "reload", [&] { QTest::mouseClick(toolbar()->reloadButton(), Qt::LeftButton); } },
        { "commit",
            [&] {
                // Staging a name on row 0 and selecting rows 2 and 3 just before commit checks
                // that the reload after commit also drops a selection made right before it. The
                // final query below checks that this edit reached the server.
                m_model->setCell(0, 1, QStringLiteral("committed"));
                selectRows(2, 3);
                m_model->commit();
            } },
        { "filter",
            [&] {
                // The filter id = 5 leaves a single row, so row 0 below is that row.
                m_model->addFilter(FilterClause::make(QStringLiteral("id"), FilterOperator::Eq, QStringLiteral("5")));
            } },
        { "sort",
            [&] {
                QHeaderView *header = table()->horizontalHeader();
                // Clicks the middle of column 2's header section, the same click a user makes to
                // sort.
                const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
            } },
    };
    for (const auto &reset : resets) {
        SCOPED_TRACE(reset.name);
        // Each round starts with no filter and a fresh read, then selects rows 2 and 3 and checks
        // that the toolbar can act on them before the reset.
        m_model->setFilters({});
        m_model->refresh();
        ASSERT_TRUE(settle());
        selectRows(2, 3);
        ASSERT_EQ(highlightedRows(), (QList<qsizetype> { 2, 3 }));
        ASSERT_TRUE(toolbar()->markDeleteButton()->isEnabled());

        reset.act();
        ASSERT_TRUE(settle());
        // After any reset no row is highlighted and "−" is disabled, so clicking it stages
        // nothing.
        EXPECT_TRUE(highlightedRows().isEmpty());
        EXPECT_FALSE(toolbar()->markDeleteButton()->isEnabled()) << "the toolbar still holds rows nobody sees";
        QTest::mouseClick(toolbar()->markDeleteButton(), Qt::LeftButton);
        EXPECT_FALSE(m_model->hasPending());

        // What is highlighted next is what "−" marks.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCenter(0, 0));
        QTest::mouseClick(toolbar()->markDeleteButton(), Qt::LeftButton);
        EXPECT_EQ(m_model->cellState(0, 0), GridCellState::Deleted);
        EXPECT_EQ(m_model->deletes().size(), 1u);
        m_model->discardPending();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 1")), QStringLiteral("committed"));
}

TEST_F(TableGridPlaceTest, DeleteKeyAndRightClickWorkOnTheHighlightedRows)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    selectRows(1, 3);
    // Delete on rows 1 to 3 marks exactly those rows; row 4 stays Normal and the selection is
    // kept.
    pressOnGrid(Qt::Key_Delete);
    for (int row : { 1, 2, 3 })
        EXPECT_EQ(m_model->cellState(row, 0), GridCellState::Deleted) << row;
    EXPECT_EQ(m_model->cellState(4, 0), GridCellState::Normal);
    EXPECT_EQ(highlightedRows(), (QList<qsizetype> { 1, 2, 3 })) << "marking keeps the selection";
    // Again, like "−": the marks come off.
    pressOnGrid(Qt::Key_Delete);
    EXPECT_FALSE(m_model->hasPending());

    // A right-click inside the selection keeps it; the menu's command acts
    // on the clicked cell, one of the highlighted rows.
    auto rightClick = [&](int row, int column) {
        const QPoint at = cellCenter(row, column);
        QTest::mousePress(viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(viewport(), Qt::RightButton, {}, at);
        // Removing menus left from an earlier call makes findChild return only the menu this click
        // opens.
        qDeleteAll(grid()->findChildren<QMenu *>());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &event);
        return grid()->findChild<QMenu *>();
    };
    QMenu *menu = rightClick(2, 2);
    ASSERT_TRUE(menu);
    menu->close();
    EXPECT_EQ(highlightedRows(), (QList<qsizetype> { 1, 2, 3 }));
    // Outside it, the clicked row becomes the selection, and the toolbar's.
    menu = rightClick(7, 2);
    ASSERT_TRUE(menu);
    EXPECT_EQ(highlightedRows(), (QList<qsizetype> { 7 }));
    // Finds "Set NULL" by its text; it acts on the clicked cell (7,2), which then reads as Edited.
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Set NULL"))
            action->trigger();
    }
    menu->close();
    EXPECT_EQ(m_model->cellState(7, 2), GridCellState::Edited);
    // "−" now acts on row 7 alone, the selection the right-click outside the old selection made.
    QTest::mouseClick(toolbar()->markDeleteButton(), Qt::LeftButton);
    EXPECT_EQ(m_model->cellState(7, 0), GridCellState::Deleted);
    EXPECT_EQ(m_model->deletes().size(), 1u);

    // A table without a key: Delete stages nothing.
    m_model->discardPending();
    delete m_view;
    ASSERT_TRUE(open(QStringLiteral("notes")));
    selectRows(0, 1);
    // With no key on notes, Delete on rows 0 and 1 stages nothing.
    pressOnGrid(Qt::Key_Delete);
    EXPECT_FALSE(m_model->hasPending());
}

TEST_F(TableGridPlaceTest, AddedRowIsShownWithItsFirstCellCurrent)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    selectRows(3, 4);
    QTest::mouseClick(toolbar()->addRowButton(), Qt::LeftButton);
    // "+" appends the new row as row 500, after the 500 loaded rows, and leaves rows 3 and 4
    // selected.
    ASSERT_EQ(table()->model()->rowCount(), 501);
    QCoreApplication::processEvents(); // the pending panel takes its room
    ASSERT_TRUE(m_view->dataPage()->pendingPanel()->isVisible());
    EXPECT_TRUE(lastRowShown());
    EXPECT_EQ(table()->currentIndex(), table()->model()->index(500, 0));
    EXPECT_TRUE(table()->hasFocus()) << "F2 edits the new cell";
    EXPECT_EQ(highlightedRows(), (QList<qsizetype> { 3, 4 })) << "the selection stays";

    // F2 edits it at once.
    QTest::keyClick(table(), Qt::Key_F2);
    auto *editor = viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("1000"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits once it saw the key
    EXPECT_EQ(m_model->displayValue(500, 0), OptionalText(QStringLiteral("1000")));
}

// Each row that "+" adds is wholly in view once the pending panel has
// grown by its statement: from the top, the middle or the end of the
// loaded rows (more pages wait on the server, and scrolling may have asked
// for the next one: the new rows stay last, after the rows it brings), in a
// roomy and in the smallest window.
TEST_F(TableGridPlaceTest, EveryAddedRowIsWhollyInView)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    // More pages remain, so scrolling near the end may fetch another page while rows are added.
    ASSERT_FALSE(m_model->reachedEnd());
    struct Case
    {
        QSize window;
        int firstRow;
    };
    // Each case gives the window size and the row scrolled to the top: the start, the middle and
    // the end of the loaded rows in a roomy window, and the start and end in the smallest one.
    const Case cases[] = {
        { QSize(1100, 700), 0 },
        { QSize(1100, 700), 250 },
        { QSize(1100, 700), 490 },
        { QSize(565, 390), 0 },
        { QSize(565, 390), 495 },
    };
    for (const Case &c : cases) {
        m_window->resize(c.window);
        QCoreApplication::processEvents();
        scrollToRow(c.firstRow);
        // Four rows per case; each new row must be wholly inside the viewport right after it is
        // added.
        for (int added = 1; added <= 4; ++added) {
            QTest::mouseClick(toolbar()->addRowButton(), Qt::LeftButton);
            QCoreApplication::processEvents();
            // The model's last row is taken as the newest one, since new rows stay after any page
            // that arrives.
            const QModelIndex row = table()->model()->index(table()->model()->rowCount() - 1, 0);
            EXPECT_TRUE(viewport()->rect().contains(table()->visualRect(row)))
                << c.window.width() << "x" << c.window.height() << " from row " << c.firstRow << ", new row "
                << added << ": " << table()->visualRect(row).y() << "+" << table()->visualRect(row).height()
                << " in a viewport " << viewport()->height() << " high";
        }
        // Waits for any page fetched during the adds to land; the last row must still be fully in
        // view after it.
        ASSERT_TRUE(waitUntil([&] { return !m_model->isLoading(); }));
        QCoreApplication::processEvents();
        const QModelIndex last = table()->model()->index(table()->model()->rowCount() - 1, 0);
        EXPECT_TRUE(viewport()->rect().contains(table()->visualRect(last)))
            << c.window.width() << "x" << c.window.height() << " from row " << c.firstRow
            << ": the last new row after the loading ended";
        // Dropping the four new rows lets the next case start from the loaded rows alone.
        m_model->discardPending();
        QCoreApplication::processEvents();
    }
}

TEST_F(ManyPagesTest, CtrlEndReadsEveryPageAndShowsTheLastRow)
{
    ASSERT_TRUE(open(QStringLiteral("many")));
    // Records the label's first two space-separated words at each rowsChanged; for example, "1000
    // rows+ · …" gives "1000 rows+".
    QStringList counts;
    QObject::connect(m_model.get(), &TableTabModel::rowsChanged, m_view,
        [&] { counts.append(toolbar()->rowCountLabel()->text().section(QLatin1Char(' '), 0, 1)); });

    // The current cell sits in column 1, so Ctrl+End has to move both down to the last row and
    // across to the last column, 2.
    table()->setCurrentIndex(table()->model()->index(0, 1));
    pressOnGrid(Qt::Key_End, Qt::ControlModifier);
    // Up to 30 seconds for every page: the model must report the end and no load-all run, and the
    // view must have settled.
    ASSERT_TRUE(waitUntil([&] { return m_model->reachedEnd() && !m_model->isLoadingAll() && settle(); }, 30000))
        << m_model->rows().rowCount() << " rows";
    QCoreApplication::processEvents();
    EXPECT_EQ(table()->model()->rowCount(), 20000);
    // Ctrl+End goes to the last cell, as in any Qt table.
    EXPECT_EQ(table()->currentIndex(), table()->model()->index(19999, 2));
    EXPECT_TRUE(lastRowShown());
    EXPECT_EQ(table()->indexAt(cellCenter(19999, 1)).data().toString(), QStringLiteral("row 20000"));
    // Once the end is reached the label drops the "+" and reads "20000 rows · …".
    EXPECT_TRUE(toolbar()->rowCountLabel()->text().startsWith(QStringLiteral("20000 rows · ")));
    // The count moved page by page.
    for (const char *seen : { "1000 rows+", "10000 rows+", "19500 rows+" })
        EXPECT_TRUE(counts.contains(QString::fromLatin1(seen))) << seen << " in " << counts.join(", ").toStdString();

    // 20,000 rows end on an empty page; the rows stay editable after it.
    EXPECT_TRUE(m_model->isEditable());
    EXPECT_TRUE(toolbar()->addRowButton()->isVisible());
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCenter(19999, 0));
    pressOnGrid(Qt::Key_Delete);
    // Delete on the last row still marks it after the final empty page.
    EXPECT_EQ(m_model->cellState(19999, 0), GridCellState::Deleted);
}

TEST_F(ManyPagesTest, EscapeOrAnotherCommandStopsTheRunToTheEnd)
{
    ASSERT_TRUE(open(QStringLiteral("many")));
    const struct
    {
        const char *name;
        std::function<void()> interrupt;
    } interruptions[] = {
        { "Escape", [&] { pressOnGrid(Qt::Key_Escape); } },
        { "a click in the grid",
            [&] { QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCenter(firstVisibleRow() + 1, 0)); } },
        { "a staged row", [&] { QTest::mouseClick(toolbar()->addRowButton(), Qt::LeftButton); } },
    };
    for (const auto &interruption : interruptions) {
        SCOPED_TRACE(interruption.name);
        // Each interruption starts from nothing staged and a fresh first page.
        m_model->discardPending();
        m_model->refresh();
        ASSERT_TRUE(settle());
        pressOnGrid(Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(m_model->isLoadingAll());
        // At least 1500 rows means the run to the end has fetched pages beyond the first before it
        // is interrupted.
        ASSERT_TRUE(waitUntil([&] { return m_model->rows().rowCount() >= 1500; }));
        interruption.interrupt();
        ASSERT_TRUE(waitUntil([&] { return !m_model->isLoadingAll() && settle(); }));
        const qsizetype stopped = m_model->rows().rowCount();
        EXPECT_LT(stopped, 20000);
        // The 100 ms wait shows that no page requested before the stop still arrives and grows the
        // rows.
        QTest::qWait(100);
        EXPECT_EQ(m_model->rows().rowCount(), stopped) << "no further page after the run stopped";
        EXPECT_FALSE(grid()->isFollowingEnd());
    }
}
