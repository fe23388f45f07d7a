/*
 * Tests the table tab's toolbar. It checks the row-count text, built from the number of loaded
 * rows, whether the last page arrived and the elapsed milliseconds, in English and Chinese. It
 * checks that a filter chip keeps its column, operator and value in order despite direction marks,
 * and that the add-filter popup turns entries into chips and WHERE clauses. It also checks that
 * the page picker hides the data controls, that staged inserts and deletes drive the buttons, and
 * that a keyless table loses its row buttons. Each widget test opens a table through
 * TableTabViewTest, which waits for the first page before the checks begin.
 */
#include "TableTabViewFixture.h"
#include "support/VisualOrder.h"

#include "views/tabletab/FilterChip.h"
#include "views/tabletab/FilterEditor.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"

#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

using namespace tabletab_test;

TEST(TableTabToolbarText, RowCountNamesLoadedRowsMorePagesAndTime)
{
    struct Case
    {
        qsizetype rows;
        bool reachedEnd;
        double ms;
        AppLanguage language;
        const char *expected;
    };
    // A false reachedEnd appends "+" because more pages may follow, milliseconds are rounded to
    // whole numbers (39.9 gives 40, 1234.56 gives 1235), and English uses "row" only for exactly 1
    // while Chinese uses no plural form.
    const Case cases[] = {
        { 500, false, 12.34, AppLanguage::En, "500 rows+ · 12 ms" },
        { 37, true, 3.0, AppLanguage::En, "37 rows · 3 ms" },
        { 0, false, 0, AppLanguage::En, "0 rows+ · 0 ms" },
        { 1, true, 39.9, AppLanguage::En, "1 row · 40 ms" },
        { 1, true, 0.4, AppLanguage::Zh, "1 行 · 0 ms" },
        { 500, false, 12.4, AppLanguage::Zh, "500 行+ · 12 ms" },
        { 100000, true, 1234.56, AppLanguage::Zh, "100000 行 · 1235 ms" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TableTabToolbar::rowCountText(c.rows, c.reachedEnd, c.ms, c.language), QString::fromUtf8(c.expected));
}

// A chip shows the column, the operator and the value in that order,
// whatever directional text the column's name or the value holds.
TEST(FilterChipText, NeitherNameNorValueReordersTheOperator)
{
    FilterClause clause;
    // U+202E, a right-to-left override, sits inside the name, so "ol" is drawn reversed after "c";
    // the value also carries U+2069, which does not end that override.
    clause.column = QStringLiteral("c\u202Eol");
    clause.op = FilterOperator::Eq;
    clause.value = QStringLiteral("v\u202Eal\u2069");
    FilterChip chip(clause);
    // Sizing to the hint gives the chip room for its whole text, so shownText is compared uncut.
    chip.resize(chip.sizeHint());
    EXPECT_EQ(test_support::visualOrder(chip.shownText(), chip.font()), QStringLiteral("clo = vla"));
}

TEST_F(TableTabViewTest, FilterAddedInThePopupBecomesAChipAndReloadsWithWhere)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    TableTabToolbar *bar = m_view->toolbar();
    // The items table holds 600 rows, so the first page of 500 ends with "+".
    EXPECT_TRUE(bar->rowCountLabel()->text().startsWith(QStringLiteral("500 rows+ · ")));

    // Escape closes the popup without adding.
    QTest::mouseClick(bar->addFilterButton(), Qt::LeftButton);
    ASSERT_TRUE(bar->filterPopover());
    // QPointer lets the waits below tell a popup deleted on close from one that is only hidden.
    QPointer<FilterEditor> popup = bar->filterPopover();
    EXPECT_EQ(popup->columnPicker()->currentText(), QStringLiteral("id"));
    QTest::keyClick(popup->valueField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return popup.isNull() || !popup->isVisible(); }));
    EXPECT_TRUE(m_model->filters().isEmpty());

    QTest::mouseClick(bar->addFilterButton(), Qt::LeftButton);
    popup = bar->filterPopover();
    ASSERT_TRUE(popup);
    popup->columnPicker()->setCurrentText(QStringLiteral("qty"));
    popup->operatorPicker()->setCurrentIndex(popup->operatorPicker()->findText(QStringLiteral(">=")));
    QTest::keyClicks(popup->valueField(), QStringLiteral("6"));
    QTest::keyClick(popup->valueField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return popup.isNull() || !popup->isVisible(); }));

    ASSERT_EQ(m_model->filters().size(), 1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(bar->chips().size(), 1);
    EXPECT_EQ(bar->chips().first()->text(), QStringLiteral("qty >= 6"));
    // The column is quoted as an identifier, and the value is sent as a quoted literal even though
    // qty is an int.
    EXPECT_TRUE(m_model->sqlText().contains(QStringLiteral("WHERE \"qty\" >= '6'"))) << m_model->sqlText().toStdString();
    // qty is g % 7, so among ids 1 to 600 exactly the ids 6, 13, …, 594 match, which gives 85 rows
    // and no further page.
    EXPECT_EQ(m_model->rows().rowCount(), scalar(QStringLiteral("SELECT count(*) FROM items WHERE qty >= 6")).toInt());
    // The count is cut to the room it had until the toolbar lays out again.
    EXPECT_TRUE(waitUntil([&] { return bar->rowCountLabel()->text().startsWith(QStringLiteral("85 rows · ")); }))
        << bar->rowCountLabel()->text().toStdString();

    // IS NULL hides the value field; the chip's remove button drops the
    // filter and reloads every row.
    QTest::mouseClick(bar->addFilterButton(), Qt::LeftButton);
    popup = bar->filterPopover();
    // The column picker starts again at id, so this adds "id IS NULL".
    popup->operatorPicker()->setCurrentIndex(popup->operatorPicker()->findText(QStringLiteral("IS NULL")));
    EXPECT_FALSE(popup->valueField()->isVisible());
    QTest::mouseClick(popup->addButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());
    ASSERT_EQ(bar->chips().size(), 2);
    EXPECT_EQ(bar->chips().last()->text(), QStringLiteral("id IS NULL"));
    // id is the primary key and never null, and the filters combine, so no row matches.
    EXPECT_EQ(m_model->rows().rowCount(), 0);

    QTest::mouseClick(bar->chips().first()->removeButton(), Qt::LeftButton);
    // Once the first chip is removed, the remaining one moves to the front, so the same position
    // is clicked twice.
    QTest::mouseClick(bar->chips().first()->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(bar->chips().isEmpty());
    // With both filters gone, the first unfiltered page of 500 rows is back.
    EXPECT_EQ(m_model->rows().rowCount(), 500);
}

TEST_F(TableTabViewTest, ToolbarFollowsPageKeyAndStagedEdits)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    TableTabToolbar *bar = m_view->toolbar();
    EXPECT_TRUE(bar->addRowButton()->isVisible());
    // Nothing is selected yet, so there is no row to mark.
    EXPECT_FALSE(bar->markDeleteButton()->isEnabled());

    // The structure pages keep only the picker and the structure reload.
    QTest::mouseClick(bar->pageButton(TablePage::Columns), Qt::LeftButton);
    EXPECT_EQ(m_model->page(), TablePage::Columns);
    EXPECT_FALSE(bar->dataItems()->isVisible());
    EXPECT_TRUE(bar->reloadStructureButton()->isVisible());
    QTest::mouseClick(bar->pageButton(TablePage::Data), Qt::LeftButton);
    EXPECT_TRUE(bar->dataItems()->isVisible());
    EXPECT_TRUE(bar->pageButton(TablePage::Data)->isChecked());

    // Three new rows: the row count stays, reload and add-filter are off,
    // the pending panel shows one INSERT of the defaults per empty row.
    const QString countBefore = bar->rowCountLabel()->text();
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(bar->addRowButton(), Qt::LeftButton);
    EXPECT_EQ(m_model->inserts().size(), 3u);
    EXPECT_EQ(bar->rowCountLabel()->text(), countBefore);
    EXPECT_FALSE(bar->reloadButton()->isEnabled());
    EXPECT_FALSE(bar->addFilterButton()->isEnabled());
    ASSERT_TRUE(m_view->dataPage()->pendingPanel()->isVisible());

    // Marking the new rows (as the grid would report them) removes them.
    bar->setSelectedRows({ 500, 502 });
    EXPECT_TRUE(bar->markDeleteButton()->isEnabled());
    QTest::mouseClick(bar->markDeleteButton(), Qt::LeftButton);
    EXPECT_EQ(m_model->inserts().size(), 1u);
    // A loaded row: the first click marks it, the second takes the mark away.
    bar->setSelectedRows({ 0 });
    QTest::mouseClick(bar->markDeleteButton(), Qt::LeftButton);
    // Unlike a new row, a loaded row stays in the grid and is recorded as a delete.
    EXPECT_EQ(m_model->deletes(), TableTabModel::RowDeletes{ 0 });
    EXPECT_EQ(m_model->cellState(0, 0), GridCellState::Deleted);
    QTest::mouseClick(bar->markDeleteButton(), Qt::LeftButton);
    EXPECT_TRUE(m_model->deletes().empty());
}

TEST_F(TableTabViewTest, TableWithoutKeyHasNoRowButtons)
{
    ASSERT_TRUE(open(QStringLiteral("notes")));
    TableTabToolbar *bar = m_view->toolbar();
    // The notes table has no primary key, so rows cannot be added or marked.
    EXPECT_FALSE(bar->addRowButton()->isVisible());
    EXPECT_FALSE(bar->markDeleteButton()->isVisible());
    EXPECT_TRUE(bar->reloadButton()->isEnabled());
    // Only the first two words are compared, skipping the timing; notes ends at 2 rows, so no "+"
    // appears.
    EXPECT_EQ(bar->rowCountLabel()->text().section(QLatin1Char(' '), 0, 1), QStringLiteral("2 rows"));
}

TEST_F(TableTabViewTest, ChineseTextsFollowTheLanguage)
{
    ASSERT_TRUE(open(QStringLiteral("notes")));
    // The language changes after the view exists, so the texts below must update in place.
    m_app->setLanguage(AppLanguage::Zh);
    TableTabToolbar *bar = m_view->toolbar();
    EXPECT_EQ(bar->pageButton(TablePage::Data)->text(), QStringLiteral("数据"));
    EXPECT_TRUE(bar->rowCountLabel()->text().startsWith(QStringLiteral("2 行 · ")));
    ASSERT_TRUE(m_view->dataPage()->infoBanner());
    // This banner exists only because notes has no primary key.
    EXPECT_EQ(m_view->dataPage()->infoBanner()->text(), QStringLiteral("该表没有主键，处于只读模式"));
}
