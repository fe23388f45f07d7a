// Rows that leave the table tab's grid (a discarded or removed staged row)
// leave exactly as many rows behind as the model shows: the grid's row count
// follows the model's own notices, and nothing the view does while it hears
// one (moving the current cell, scrolling, reading the next page) changes
// the count under it.

#include "TableTabViewFixture.h"

#include "views/grid/DataGridView.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

using namespace tabletab_test;

namespace {

class TableGridRemovalTest : public TableTabViewTest
{
protected:
    // Three pages of a keyed table.
    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE big (id int PRIMARY KEY, name text);"
                              "INSERT INTO big SELECT g, 'row ' || g FROM generate_series(1, 1400) g;");
    }

    DataGridView *grid() const { return m_view->dataPage()->grid(); }
    QTableView *table() const { return grid()->tableView(); }
    QWidget *viewport() const { return table()->viewport(); }
    TableTabToolbar *toolbar() const { return m_view->toolbar(); }
    int shownRows() const { return table()->model()->rowCount(); }
    int firstVisibleRow() const { return table()->indexAt(QPoint(1, 1)).row(); }
    int rowHeight() const { return table()->verticalHeader()->defaultSectionSize(); }

    bool rowShown(int row) const
    {
        const QRect rect = table()->visualRect(table()->model()->index(row, 0));
        return row >= 0 && row < shownRows() && viewport()->rect().contains(rect);
    }

    // The wheel, a notch at a time, until the first row is at the top.
    void wheelToTop()
    {
        for (int notch = 0; notch < 2000 && table()->verticalScrollBar()->value() > 0; ++notch) {
            const QPointF at(viewport()->rect().center());
            QWheelEvent wheel(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport(), &wheel);
        }
        QCoreApplication::processEvents();
    }

    // Drags the bar to its end, as far as the rows go now.
    void scrollToEnd()
    {
        QScrollBar *bar = table()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }

    // Keeps nudging the bar at its end, as a user does until the next page
    // shows (the grid asks for pages at most every 0.3 s), until it landed.
    bool scrollUntilLoaded(qsizetype rows)
    {
        return waitUntil([&] {
            QScrollBar *bar = table()->verticalScrollBar();
            bar->setValue(bar->maximum() - rowHeight());
            bar->setValue(bar->maximum());
            return m_model->rows().rowCount() >= rows && settle();
        });
    }

    // What the user sees agrees with the model once everything queued ran.
    void expectGridAgrees(const char *when)
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(settle());
        QCoreApplication::processEvents();
        EXPECT_EQ(shownRows(), m_model->displayRowCount());
        EXPECT_EQ(grid()->inputs().rowCount, m_model->displayRowCount());
        // The last row can be reached.
        scrollToEnd();
        ASSERT_TRUE(settle());
        QCoreApplication::processEvents();
        scrollToEnd();
        EXPECT_EQ(shownRows(), m_model->displayRowCount());
        EXPECT_TRUE(rowShown(int(m_model->displayRowCount()) - 1)) << "the last row cannot be shown";
    }

    void pressAdd()
    {
        QTest::mouseClick(toolbar()->addRowButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    void pressDiscard()
    {
        QPushButton *discard = m_view->dataPage()->pendingPanel()->findChild<QPushButton *>(
            QStringLiteral("pendingDiscard"));
        ASSERT_TRUE(discard && discard->isVisible() && discard->isEnabled());
        QTest::mouseClick(discard, Qt::LeftButton);
    }
};

} // namespace

TEST_F(TableGridRemovalTest, DiscardWithTheNewRowScrolledAwayKeepsEveryRow)
{
    ASSERT_TRUE(open(QStringLiteral("big")));
    ASSERT_EQ(shownRows(), 500);

    // "+": the new row 501 is shown and current.
    pressAdd();
    ASSERT_EQ(shownRows(), 501);
    EXPECT_EQ(table()->currentIndex().row(), 500);
    EXPECT_TRUE(rowShown(500));

    // Back to the top with the wheel, then Discard.
    wheelToTop();
    ASSERT_EQ(firstVisibleRow(), 0);
    pressDiscard();
    EXPECT_EQ(shownRows(), 500) << "one row left, no more, while the notice is heard";
    ASSERT_TRUE(settle());
    QCoreApplication::processEvents();
    EXPECT_EQ(firstVisibleRow(), 0) << "the grid stays where the user looks";
    EXPECT_EQ(shownRows(), m_model->displayRowCount());

    // The next page lands: the toolbar and the grid count the same rows, and
    // the last of them is reachable.
    ASSERT_TRUE(scrollUntilLoaded(1000));
    ASSERT_EQ(m_model->rows().rowCount(), 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(toolbar()->rowCountLabel()->text().startsWith(QStringLiteral("1000 rows+")))
        << toolbar()->rowCountLabel()->text().toStdString();
    EXPECT_EQ(shownRows(), 1000);
    scrollToEnd();
    EXPECT_TRUE(rowShown(999)) << "row 1000 is shown";
    EXPECT_EQ(table()->model()->index(999, 1).data().toString(), QStringLiteral("row 1000"));

    // A new "+" row appears in the grid, not only in the pending panel.
    pressAdd();
    EXPECT_EQ(shownRows(), m_model->displayRowCount());
    EXPECT_EQ(shownRows(), 1001);
    EXPECT_TRUE(rowShown(1000));
    EXPECT_EQ(table()->currentIndex().row(), 1000);
}

// Staged rows leave the grid (Discard, or "−" on one of them) with the
// current cell out of view or at the top, the middle or the bottom of the
// view: the grid keeps the model's count, shows the same first row when the
// rows it shows stay, and the last row and a further "+" row stay reachable.
TEST_F(TableGridRemovalTest, RemovalWhereverTheCurrentCellIs)
{
    ASSERT_TRUE(open(QStringLiteral("big")));
    enum class Removal { Discard, MarkDelete };
    enum class Place { ScrolledAway, Top, Middle, Bottom };
    const struct
    {
        const char *name;
        Place place;
        Removal removal;
    } cases[] = {
        { "current cell scrolled away, Discard", Place::ScrolledAway, Removal::Discard },
        { "current cell at the top, Discard", Place::Top, Removal::Discard },
        { "current cell in the middle, Discard", Place::Middle, Removal::Discard },
        { "current cell at the bottom, Discard", Place::Bottom, Removal::Discard },
        { "current cell scrolled away, minus", Place::ScrolledAway, Removal::MarkDelete },
        { "current cell at the top, minus", Place::Top, Removal::MarkDelete },
        { "current cell in the middle, minus", Place::Middle, Removal::MarkDelete },
        { "current cell at the bottom, minus", Place::Bottom, Removal::MarkDelete },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_model->discardPending();
        m_model->refresh();
        ASSERT_TRUE(settle());
        QCoreApplication::processEvents();
        const int loaded = int(m_model->rows().rowCount());
        // Three new rows; the middle one is current and selected.
        for (int i = 0; i < 3; ++i)
            pressAdd();
        ASSERT_EQ(shownRows(), loaded + 3);
        const int current = loaded + 1;
        table()->setCurrentIndex(table()->model()->index(current, 0));
        const int visibleRows = viewport()->height() / rowHeight();
        int first = 0;
        switch (c.place) {
        case Place::ScrolledAway:
            first = 0;
            break;
        case Place::Top:
            first = current;
            break;
        case Place::Middle:
            first = current - visibleRows / 2;
            break;
        case Place::Bottom:
            first = current - visibleRows + 1;
            break;
        }
        table()->verticalScrollBar()->setValue(first * rowHeight());
        QCoreApplication::processEvents();
        const int firstBefore = firstVisibleRow();
        ASSERT_EQ(rowShown(current), c.place != Place::ScrolledAway);

        if (c.removal == Removal::Discard) {
            pressDiscard();
        } else {
            QTest::mouseClick(toolbar()->markDeleteButton(), Qt::LeftButton);
        }
        const int removed = c.removal == Removal::Discard ? 3 : 1;
        EXPECT_EQ(shownRows(), loaded + 3 - removed);
        ASSERT_TRUE(settle());
        QCoreApplication::processEvents();
        EXPECT_EQ(shownRows(), m_model->displayRowCount());
        if (c.place == Place::ScrolledAway) {
            EXPECT_EQ(firstVisibleRow(), firstBefore) << "the view stays where the user looks";
        }
        expectGridAgrees("after the removal");
        pressAdd();
        EXPECT_EQ(shownRows(), m_model->displayRowCount());
        EXPECT_TRUE(rowShown(int(m_model->displayRowCount()) - 1)) << "the new row is in view";
    }
}
