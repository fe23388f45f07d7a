// A control whose action the table tab's model refuses says why, and a form
// the user typed into keeps what was typed: the cell viewer while a commit
// is on its way, the filter popover while edits are staged (also when its
// own opening staged them), a filter chip's remove button and a header
// that cannot sort.

#include "TableGridFixture.h"

#include "support/ConnectionHold.h"
#include "views/grid/CellDetailView.h"
#include "views/tabletab/FilterChip.h"
#include "views/tabletab/FilterEditor.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTextDocumentFragment>
#include <QToolTip>

using namespace tabletab_test;

namespace {

const QString stagedFirst = QStringLiteral("Commit or discard the staged changes first: sorting, filtering or "
                                           "reloading reads the rows again");

class RefusalKeepsInputTest : public TableGridTest
{
protected:
    TableTabToolbar *bar() const { return m_view->toolbar(); }

    // A tooltip's words, as the user reads them.
    static QString plain(const QString &tip)
    {
        return QTextDocumentFragment::fromHtml(tip).toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
    }

    // The tooltip a hover over widget at pos shows.
    static QString hoverTip(QWidget *widget, QPoint pos)
    {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &help);
        return plain(QToolTip::isVisible() ? QToolTip::text() : widget->toolTip());
    }

    static QString shownTip() { return QToolTip::isVisible() ? plain(QToolTip::text()) : QString(); }

    // Starts typing into a cell and leaves the editor open.
    QLineEdit *typeIntoCell(int row, int column, const QString &text)
    {
        // An editor closed before is gone first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QPoint at = cellCenter(row, column);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
        auto *editor = viewport()->findChild<QLineEdit *>();
        if (!editor)
            return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
};

} // namespace

// The viewer is open with a value typed into it when a commit starts: Apply
// is disabled, the viewer says why and keeps the text; once the commit
// ended, Apply stages the text.
TEST_F(RefusalKeepsInputTest, CellViewerKeepsTheTypedValueWhileACommitRuns)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    editCell(1, 1, QStringLiteral("committed"));
    chooseFromMenu(0, 1, QStringLiteral("View Cell"));
    QPointer<CellDetailView> viewer = m_view->dataPage()->cellViewer();
    ASSERT_TRUE(viewer);
    auto *text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent"));
    auto *apply = viewer->findChild<QPushButton *>(QStringLiteral("applyButton"));
    ASSERT_TRUE(text && apply);
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("typed in the viewer"));
    EXPECT_FALSE(viewer->refusalLabel());
    {
        ConnectionHold hold(m_app->db(), m_database->config());
        m_model->commit();
        ASSERT_TRUE(m_model->isCommitting());
        // The refusal arrived while the viewer is open.
        ASSERT_TRUE(viewer->refusalLabel());
        EXPECT_EQ(viewer->refusalLabel()->text(), m_model->stagingRefusal()->en);
        EXPECT_FALSE(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        EXPECT_TRUE(viewer && viewer->isVisible());
        EXPECT_EQ(text->toPlainText(), QStringLiteral("typed in the viewer"));
        EXPECT_EQ(m_model->cellState(0, 1), GridCellState::Normal) << "nothing staged";
        hold.release();
    }
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitUntil([&] { return m_model->isEditable(); }));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 2")), QStringLiteral("committed"));
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->refusalLabel());
    ASSERT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !viewer; }));
    EXPECT_EQ(m_model->displayValue(0, 1), OptionalText(QStringLiteral("typed in the viewer")));
    EXPECT_EQ(m_model->cellState(0, 1), GridCellState::Edited);
}

// A cell still being edited when the add-filter button is pressed is staged
// first; the popup then does not open, and the button says why.
TEST_F(RefusalKeepsInputTest, AddFilterWithACellEditorOpenStagesTheCellAndSaysWhy)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    ASSERT_TRUE(typeIntoCell(2, 1, QStringLiteral("typed into the cell")));
    QTest::mouseClick(bar()->addFilterButton(), Qt::LeftButton);
    EXPECT_EQ(m_model->displayValue(2, 1), OptionalText(QStringLiteral("typed into the cell")));
    EXPECT_FALSE(bar()->filterPopover() && bar()->filterPopover()->isVisible());
    EXPECT_TRUE(shownTip().contains(stagedFirst)) << shownTip().toStdString();
    EXPECT_FALSE(bar()->addFilterButton()->isEnabled());
    EXPECT_TRUE(hoverTip(bar()->addFilterButton(), QPoint(3, 3)).contains(QStringLiteral("Commit or discard")));
    EXPECT_TRUE(m_model->filters().isEmpty());
}

// Edits staged while the popup is open: it says why it cannot add, keeps
// the column, operator and value, and offers them again at the next
// opening, where Add then adds them.
TEST_F(RefusalKeepsInputTest, FilterPopoverKeepsItsClauseWhileEditsAreStaged)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    QTest::mouseClick(bar()->addFilterButton(), Qt::LeftButton);
    QPointer<FilterEditor> popover = bar()->filterPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    popover->columnPicker()->setCurrentText(QStringLiteral("name"));
    popover->operatorPicker()->setCurrentIndex(popover->operatorPicker()->findText(QStringLiteral("LIKE")));
    QTest::keyClicks(popover->valueField(), QStringLiteral("item 1%"));

    // An edit staged meanwhile (another control, the keyboard shortcut of a
    // commit that failed...): the refusal arrives while the popup is open.
    m_model->setCell(0, 2, QStringLiteral("9"));
    ASSERT_TRUE(popover->refusalLabel());
    EXPECT_EQ(popover->refusalLabel()->text(), stagedFirst);
    EXPECT_FALSE(popover->addButton()->isEnabled());
    QTest::keyClick(popover->valueField(), Qt::Key_Return);
    EXPECT_TRUE(popover && popover->isVisible());
    EXPECT_EQ(popover->valueField()->text(), QStringLiteral("item 1%"));
    EXPECT_TRUE(m_model->filters().isEmpty());

    // Closed to discard the edit, and opened again: the clause is there.
    popover->close();
    m_model->discardPending();
    QTest::mouseClick(bar()->addFilterButton(), Qt::LeftButton);
    popover = bar()->filterPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_FALSE(popover->refusalLabel());
    EXPECT_EQ(popover->columnPicker()->currentText(), QStringLiteral("name"));
    EXPECT_EQ(popover->operatorPicker()->currentText(), QStringLiteral("LIKE"));
    EXPECT_EQ(popover->valueField()->text(), QStringLiteral("item 1%"));
    QTest::keyClick(popover->valueField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !popover || !popover->isVisible(); }));
    ASSERT_EQ(m_model->filters().size(), 1);
    EXPECT_EQ(m_model->filters().first().display(), QStringLiteral("name LIKE item 1%"));
    ASSERT_TRUE(settle());

    // A later opening starts afresh.
    QTest::mouseClick(bar()->addFilterButton(), Qt::LeftButton);
    ASSERT_TRUE(bar()->filterPopover());
    EXPECT_TRUE(bar()->filterPopover()->valueField()->text().isEmpty());
    bar()->filterPopover()->close();
}

// With edits staged a chip's remove button is disabled and says why; the
// header looks disabled, its tooltip says why, and a click on it says so
// too without sorting. Once nothing is staged both act again.
TEST_F(RefusalKeepsInputTest, ChipRemoveAndHeaderSayWhyTheyCannotActWhileEditsAreStaged)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    FilterClause clause = FilterClause::make(QStringLiteral("qty"), FilterOperator::Gt, QStringLiteral("1"));
    m_model->addFilter(clause);
    ASSERT_TRUE(settle());
    ASSERT_EQ(bar()->chips().size(), 1);
    QToolButton *remove = bar()->chips().first()->removeButton();
    EXPECT_TRUE(remove->isEnabled());

    editCell(0, 1, QStringLiteral("staged"));
    ASSERT_TRUE(m_model->hasPending());
    remove = bar()->chips().first()->removeButton();
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(plain(remove->toolTip()), stagedFirst);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(m_model->filters().size(), 1);

    QHeaderView *header = table()->horizontalHeader();
    const QPoint onName(header->sectionViewportPosition(1) + 5, header->height() / 2);
    EXPECT_TRUE(hoverTip(header->viewport(), onName).contains(QStringLiteral("Commit or discard")));
    QToolTip::hideText();
    clickHeader(1);
    EXPECT_FALSE(m_model->sort()) << "refused";
    EXPECT_EQ(shownTip(), stagedFirst);

    // A cell editor open when the header is clicked: its value is staged,
    // and the refused sort says so.
    m_model->discardPending();
    QToolTip::hideText();
    ASSERT_TRUE(typeIntoCell(3, 1, QStringLiteral("typed then sorted")));
    clickHeader(1);
    EXPECT_EQ(m_model->displayValue(3, 1), OptionalText(QStringLiteral("typed then sorted")));
    EXPECT_FALSE(m_model->sort());
    EXPECT_EQ(shownTip(), stagedFirst);

    m_model->discardPending();
    QToolTip::hideText();
    EXPECT_TRUE(bar()->chips().first()->removeButton()->isEnabled());
    clickHeader(1);
    ASSERT_TRUE(m_model->sort());
    EXPECT_EQ(m_model->sort()->columnName, QStringLiteral("name"));
    ASSERT_TRUE(settle());
    QTest::mouseClick(bar()->chips().first()->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(m_model->filters().isEmpty());
}
