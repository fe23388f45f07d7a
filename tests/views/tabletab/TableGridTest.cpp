/*
 * Drives the table tab's grid against a real database table and checks three things: the model
 * signals the grid's item model sends, the SQL it stages, and what the server holds afterwards.
 * The tests cover paging, editing, deleting, inserting and committing through the toolbar and
 * Ctrl+S, header sorting, custom SQL results, foreign-key jumps, the cell viewer, and the
 * read-only states while a structure apply or the SQL bar's statement runs. Each test opens a tab
 * with open(), acts through widgets or m_model, and waits with settle() or waitUntil() before it
 * asserts. Database state is read back with scalar() queries, so every check reaches past the view
 * to the server.
 */
#include "TableGridFixture.h"

#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "support/ConnectionHold.h"
#include "support/RunTask.h"
#include "viewmodels/TableStructureModel.h"
#include "views/grid/CellDetailView.h"
#include "views/grid/DataGridView.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

using namespace tabletab_test;

TEST_F(TableGridTest, BrowseEditDeleteInsertAndCommit)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    EXPECT_EQ(table()->model()->rowCount(), 500);
    EXPECT_TRUE(m_view->toolbar()->rowCountLabel()->text().startsWith(QStringLiteral("500 rows+")));

    // Scrolling to the end appends the second page, without a reset.
    QSignalSpy resets(table()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(table()->model(), &QAbstractItemModel::rowsInserted);
    // scrollToBottom and then the bar's maximum make sure the view really sits at the end before
    // it waits for the second page.
    table()->scrollToBottom();
    table()->verticalScrollBar()->setValue(table()->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return m_model->rows().rowCount() == 600 && !m_model->isLoading(); }));
    EXPECT_EQ(table()->model()->rowCount(), 600);
    // Without the "+" the label says the table's end was reached at 600 rows.
    EXPECT_TRUE(m_view->toolbar()->rowCountLabel()->text().startsWith(QStringLiteral("600 rows · ")));
    EXPECT_EQ(resets.size(), 0);
    // rowsInserted's arguments are (parent, first, last): one append of rows 500 to 599 and no
    // reset, so the view's place and selection survive.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 500);
    EXPECT_EQ(inserted.first().at(2).toInt(), 599);
    table()->scrollToTop();

    // An edit must report only cell (0,1): that index as both the top-left and bottom-right of the
    // last dataChanged.
    QSignalSpy changed(table()->model(), &QAbstractItemModel::dataChanged);
    editCell(0, 1, QStringLiteral("renamed"));
    EXPECT_EQ(m_model->cellState(0, 1), GridCellState::Edited);
    EXPECT_EQ(resets.size(), 0);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toModelIndex(), table()->model()->index(0, 1));
    EXPECT_EQ(changed.last().at(1).toModelIndex(), table()->model()->index(0, 1));
    EXPECT_EQ(table()->model()->index(0, 1).data().toString(), QStringLiteral("renamed"));
    chooseFromMenu(1, 2, QStringLiteral("Set NULL"));
    EXPECT_EQ(m_model->displayValue(1, 2), std::nullopt);

    // Rows 2 and 3 are selected through the selection model instead of clicks, so "−" acts on that
    // selection.
    table()->selectionModel()->select(table()->model()->index(2, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table()->selectionModel()->select(table()->model()->index(3, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(m_view->toolbar()->markDeleteButton(), Qt::LeftButton);
    EXPECT_EQ(m_model->cellState(2, 0), GridCellState::Deleted);
    EXPECT_EQ(m_model->cellState(3, 0), GridCellState::Deleted);

    // The new row is index 600; only id and name are typed, so the INSERT lists just those two
    // columns.
    QTest::mouseClick(m_view->toolbar()->addRowButton(), Qt::LeftButton);
    ASSERT_EQ(table()->model()->rowCount(), 601);
    editCell(600, 0, QStringLiteral("1000"));
    editCell(600, 1, QStringLiteral("new one"));

    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    // Statements come out as updates, then deletes, then the insert, with key values quoted as
    // text literals.
    EXPECT_EQ(panel->statementList()->toPlainText(),
        QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = 'renamed' WHERE \"id\" = '1';\n"
                       "UPDATE \"public\".\"items\" SET \"qty\" = NULL WHERE \"id\" = '2';\n"
                       "DELETE FROM \"public\".\"items\" WHERE \"id\" = '3';\n"
                       "DELETE FROM \"public\".\"items\" WHERE \"id\" = '4';\n"
                       "INSERT INTO \"public\".\"items\" (\"id\", \"name\") VALUES ('1000', 'new one');"))
        << panel->statementList()->toPlainText().toStdString();
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("5 pending changes"));

    // The context menu's popup took the activation; give it back.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QSignalSpy committing(m_model.get(), &TableTabModel::isCommittingChanged);
    QTest::keyClick(m_view, Qt::Key_S, Qt::ControlModifier);
    // Waiting for at least one isCommittingChanged keeps the wait from passing before the commit
    // has even started.
    ASSERT_TRUE(waitUntil([&] { return !committing.isEmpty() && !m_model->isCommitting() && settle(); }));
    EXPECT_FALSE(m_model->error().has_value()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(id || ':' || coalesce(name, '-') || ':' || coalesce(qty::text, "
                                    "'null'), ' ' ORDER BY id) FROM items WHERE id <= 4 OR id = 1000")),
        QStringLiteral("1:renamed:1 2:item 2:null 1000:new one:null"));
    // 599 = 600 rows − 2 deleted + 1 inserted.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items")), QStringLiteral("599"));
    // The tab reloaded its first page.
    EXPECT_EQ(table()->model()->rowCount(), 500);
    EXPECT_FALSE(m_model->hasPending());
}

TEST_F(TableGridTest, EditEndingOnItsOwnTextStagesNothing)
{
    // Row 0 now holds the four letters NULL as text, which must not be read back as SQL NULL when
    // its edit ends.
    m_database->exec(QStringLiteral("UPDATE items SET name = 'NULL' WHERE id = 1"));
    ASSERT_TRUE(open(QStringLiteral("items")));
    // The text "NULL" left as it was stays a text.
    editCell(0, 1, std::nullopt);
    EXPECT_FALSE(m_model->hasPending());
    editCell(1, 1, std::nullopt);
    EXPECT_FALSE(m_model->hasPending());
    // Typing NULL over a value still stages SQL NULL.
    editCell(1, 1, QStringLiteral("NULL"));
    ASSERT_TRUE(m_model->hasPending());
    EXPECT_EQ(m_model->displayValue(1, 1), std::nullopt);
    EXPECT_EQ(m_view->dataPage()->pendingPanel()->statementList()->toPlainText(),
        QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = NULL WHERE \"id\" = '2';"));
}

TEST_F(TableGridTest, HeaderClickCyclesAscendingDescendingNone)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    // Clicks on qty's header go ascending, then descending, then unsorted. The sort is done by the
    // server through ORDER BY in the tab's SQL, with 0 and 6 as the smallest and largest qty.
    clickHeader(2);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(m_model->sort().has_value());
    EXPECT_EQ(*m_model->sort(), (SortState{ QStringLiteral("qty"), true }));
    EXPECT_TRUE(m_model->sqlText().contains(QStringLiteral("ORDER BY \"qty\" ASC")));
    EXPECT_EQ(table()->horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(table()->model()->index(0, 2).data().toString(), QStringLiteral("0"));
    clickHeader(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(*m_model->sort(), (SortState{ QStringLiteral("qty"), false }));
    EXPECT_EQ(table()->model()->index(0, 2).data().toString(), QStringLiteral("6"));
    clickHeader(2);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(m_model->sort().has_value());
    EXPECT_FALSE(m_model->sqlText().contains(QStringLiteral("ORDER BY \"qty\"")));
}

TEST_F(TableGridTest, CustomResultIsReadOnlyAndSortsLocally)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    // A statement typed in the SQL bar and run gives a custom result: its two columns and three
    // rows replace the table's.
    m_model->setSqlText(QStringLiteral("SELECT id, name FROM items WHERE id IN (9, 10, 11) ORDER BY id"));
    QTest::mouseClick(m_view->dataPage()->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_model->isCustomResult() && !m_model->isLoading(); }));
    ASSERT_EQ(table()->model()->columnCount(), 2);
    ASSERT_EQ(table()->model()->rowCount(), 3);

    // The double-click opens no editor.
    const QPoint at = cellCenter(0, 1);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(viewport()->findChild<QLineEdit *>(), nullptr);
    EXPECT_FALSE(m_model->hasPending());

    // Numbers sort as numbers, locally: 9 before 10 and 11; descending reverses.
    clickHeader(0);
    EXPECT_EQ(table()->model()->index(0, 0).data().toString(), QStringLiteral("9"));
    clickHeader(0);
    EXPECT_EQ(table()->model()->index(0, 0).data().toString(), QStringLiteral("11"));
    EXPECT_EQ(table()->model()->index(2, 0).data().toString(), QStringLiteral("9"));
    // Sorting happens in the grid, so the tab keeps the custom result and does not read the table
    // again.
    EXPECT_TRUE(m_model->isCustomResult());
}

TEST_F(TableGridTest, ForeignKeyJumpOpensTheTargetFiltered)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    const QUuid itemsTab = m_model->id();
    // Row 0 (id 1) references owner 2.
    chooseFromMenu(0, 3, QStringLiteral("Jump to owners"));
    ASSERT_NE(m_app->selectedTabID(), itemsTab);
    const std::shared_ptr<TableTabModel> owners = m_app->selectedTab()->sharedTableModel();
    ASSERT_TRUE(owners);
    EXPECT_EQ(owners->ref().name, QStringLiteral("owners"));
    ASSERT_EQ(owners->filters().size(), 1);
    EXPECT_EQ(owners->filters().first().display(), QStringLiteral("id = 2"));
    // The jump only sets the filter; the rows come later, so this waits for exactly one loaded row
    // and checks that its column 1 is bob.
    ASSERT_TRUE(waitUntil([&] { return !owners->isLoading() && owners->rows().rowCount() == 1; }));
    EXPECT_EQ(owners->rows().value(0, 1), OptionalText(QStringLiteral("bob")));
}

TEST_F(TableGridTest, CellViewerApplyStagesIntoTheRow)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    chooseFromMenu(0, 1, QStringLiteral("View Cell"));
    CellDetailView *viewer = m_view->dataPage()->cellViewer();
    ASSERT_TRUE(viewer);
    auto *text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("item 1"));
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("from viewer"));
    QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    EXPECT_EQ(m_model->displayValue(0, 1), OptionalText(QStringLiteral("from viewer")));
    EXPECT_EQ(m_model->cellState(0, 1), GridCellState::Edited);

    // On a new row the viewer stages into that row; the NULL box stages NULL.
    QTest::mouseClick(m_view->toolbar()->addRowButton(), Qt::LeftButton);
    // Runs pending deleteLater deletions so the earlier viewer is gone before the next one is
    // looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    chooseFromMenu(500, 1, QStringLiteral("View Cell"));
    viewer = m_view->dataPage()->cellViewer();
    ASSERT_TRUE(viewer);
    text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent"));
    auto *nullBox = viewer->findChild<QCheckBox *>(QStringLiteral("nullToggle"));
    ASSERT_TRUE(nullBox);
    // The new row's name starts as NULL, so the NULL box opens ticked and must be cleared before
    // the text is typed.
    EXPECT_TRUE(nullBox->isChecked());
    nullBox->setChecked(false);
    text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent"));
    QTest::keyClicks(text, QStringLiteral("fresh"));
    QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    EXPECT_EQ(m_model->displayValue(500, 1), OptionalText(QStringLiteral("fresh")));

    // A row marked for deletion opens read-only.
    m_model->markDelete({ 1 });
    chooseFromMenu(1, 1, QStringLiteral("View Cell"));
    viewer = m_view->dataPage()->cellViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->findChild<QPushButton *>(QStringLiteral("applyButton")), nullptr);
}

// While a structure apply runs, the columns an edit would address may be
// dropped or moved when it ends: nothing is staged (the viewer opens
// read-only and the banner says why) until the rows are read again.
TEST_F(TableGridTest, NothingIsStagedWhileAStructureApplyRuns)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    // A second connection starts a transaction and takes ACCESS SHARE on items. PostgreSQL's ALTER
    // TABLE needs ACCESS EXCLUSIVE, so the DROP COLUMN waits and the apply stays running for the
    // checks below.
    DatabaseService holder;
    TestTask::run(holder.connect(m_database->config(), QString()));
    TestTask::run(holder.execute(QStringLiteral("BEGIN")));
    TestTask::run(holder.execute(QStringLiteral("LOCK TABLE items IN ACCESS SHARE MODE")));
    m_model->structure()->stageStructureChange(
        QStringLiteral("DROP COLUMN"), QStringLiteral(R"(ALTER TABLE "public"."items" DROP COLUMN "name" CASCADE)"));
    m_model->structure()->applyStructureChanges();
    ASSERT_TRUE(m_model->structure()->isApplyingStructure());

    EXPECT_FALSE(m_model->isEditable());
    EXPECT_FALSE(m_view->toolbar()->addRowButton()->isEnabled());
    ASSERT_TRUE(m_view->dataPage()->infoBanner());
    EXPECT_EQ(m_view->dataPage()->infoBanner()->text(),
        QStringLiteral("Applying the structure changes — read-only until they are applied"));
    // The viewer on qty, the column after the one being dropped.
    chooseFromMenu(0, 2, QStringLiteral("View Cell"));
    QPointer<CellDetailView> viewer = m_view->dataPage()->cellViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->findChild<QPushButton *>(QStringLiteral("applyButton")), nullptr);
    viewer->close();
    // Even a direct setCell on the model is refused while the apply runs.
    m_model->setCell(0, 2, QStringLiteral("9"));
    EXPECT_FALSE(m_model->hasPending());

    // ROLLBACK releases the lock and the DROP COLUMN goes through. Column 1 is now qty, so
    // setCell(0, 1, "9") below writes qty.
    TestTask::run(holder.execute(QStringLiteral("ROLLBACK")));
    ASSERT_TRUE(waitUntil([&] { return !m_model->structure()->isApplyingStructure() && settle(); }));
    EXPECT_FALSE(m_model->structure()->structureError()) << m_model->structure()->structureError()->in(AppLanguage::En).toStdString();
    EXPECT_EQ(m_model->columns(), QStringList({ "id", "qty", "owner_id" }));
    EXPECT_TRUE(m_model->isEditable());
    EXPECT_EQ(m_view->dataPage()->infoBanner(), nullptr);
    m_model->setCell(0, 1, QStringLiteral("9"));
    m_model->commit();
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar(QStringLiteral("SELECT qty FROM items WHERE id = 1")), QStringLiteral("9"));
}

// The SQL bar's statement replaces the rows when its result arrives, and
// drops what is staged with them: while it runs nothing is staged (an edit
// typed then was dropped without a word), and the grid and the toolbar say
// why.
TEST_F(TableGridTest, NothingIsStagedWhileTheSqlBarsStatementRuns)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    m_model->setSqlText(QStringLiteral("SELECT id, name FROM items ORDER BY id"));
    {
        // The checks up to hold.release() run while the model still reports the SQL bar's
        // statement as loading.
        ConnectionHold hold(m_app->db(), m_database->config());
        QTest::mouseClick(m_view->dataPage()->runButton(), Qt::LeftButton);
        ASSERT_TRUE(m_model->isLoading());
        const QString reason = m_model->stagingRefusal().value_or(InterfaceText{}).en;
        EXPECT_EQ(reason, QStringLiteral("Running the SQL bar's statement — read-only until its result arrives"));
        ASSERT_TRUE(m_view->dataPage()->infoBanner());
        EXPECT_EQ(m_view->dataPage()->infoBanner()->text(), reason);
        QToolButton *addRow = m_view->toolbar()->addRowButton();
        EXPECT_FALSE(addRow->isEnabled());
        // The tooltip may join words with no-break spaces; they are turned into plain spaces
        // before it is searched for the reason.
        EXPECT_TRUE(addRow->toolTip().replace(QChar::Nbsp, QLatin1Char(' ')).contains(reason));
        const QPoint at = cellCenter(1, 1);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(table()->indexWidget(table()->model()->index(1, 1)), nullptr);
        // A direct setCell made while the statement runs is refused, and it leaves nothing staged
        // after the result arrives either.
        m_model->setCell(1, 1, QStringLiteral("typed meanwhile"));
        EXPECT_FALSE(m_model->hasPending());
        hold.release();
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_model->isCustomResult());
    // The custom result that replaced the rows leaves no staged change, so the pending panel stays
    // hidden.
    EXPECT_EQ(m_view->dataPage()->pendingPanel()->isVisible(), false);
    EXPECT_EQ(table()->model()->index(1, 1).data().toString(), scalar(QStringLiteral("SELECT name FROM items WHERE id = 2")));

    // A custom result takes no edits: a statement run from it brings no row
    // buttons back.
    m_model->setSqlText(QStringLiteral("SELECT 1 AS one"));
    // This hold lives until the test ends, so the statement is still loading when the buttons are
    // checked.
    ConnectionHold hold(m_app->db(), m_database->config());
    QTest::mouseClick(m_view->dataPage()->runButton(), Qt::LeftButton);
    ASSERT_TRUE(m_model->isLoading());
    EXPECT_FALSE(m_view->toolbar()->addRowButton()->isVisible());
    EXPECT_FALSE(m_view->toolbar()->markDeleteButton()->isVisible());
}

TEST_F(TableGridTest, CellViewerApplyStagesOnlyWhatTheUserChanged)
{
    // Row 0 holds the four letters NULL as text, row 1 a real NULL.
    m_database->exec(QStringLiteral("UPDATE items SET name = 'NULL' WHERE id = 1;"
                                    "UPDATE items SET name = NULL WHERE id = 2"));
    ASSERT_TRUE(open(QStringLiteral("items")));
    ASSERT_EQ(m_model->displayValue(0, 1), OptionalText(QStringLiteral("NULL")));
    ASSERT_EQ(m_model->displayValue(1, 1), OptionalText());

    // Each case gives the row, what the user does in the viewer, whether anything is staged, and
    // the value shown after Apply.
    const struct
    {
        const char *name;
        qsizetype row;
        std::function<void(QCheckBox *nullBox, QPlainTextEdit *text)> edit;
        bool staged;
        OptionalText shown;
    } cases[] = {
        { "text NULL applied unchanged", 0, [](QCheckBox *, QPlainTextEdit *) {}, false, QStringLiteral("NULL") },
        { "real NULL applied unchanged", 1, [](QCheckBox *, QPlainTextEdit *) {}, false, std::nullopt },
        { "text edited away and back", 0,
            [](QCheckBox *, QPlainTextEdit *text) {
                QTest::keyClick(text, Qt::Key_End);
                QTest::keyClicks(text, QStringLiteral("x"));
                QTest::keyClick(text, Qt::Key_Backspace);
            },
            false, QStringLiteral("NULL") },
        { "the NULL box stages NULL", 0, [](QCheckBox *nullBox, QPlainTextEdit *) { nullBox->setChecked(true); },
            true, std::nullopt },
        { "unticking NULL stages the text", 1,
            [](QCheckBox *nullBox, QPlainTextEdit *text) {
                nullBox->setChecked(false);
                QTest::keyClicks(text, QStringLiteral("named"));
            },
            true, QStringLiteral("named") },
        { "the letters NULL typed with the box unticked stay text", 2,
            [](QCheckBox *, QPlainTextEdit *text) {
                text->selectAll();
                QTest::keyClicks(text, QStringLiteral("NULL"));
            },
            true, QStringLiteral("NULL") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing earlier stages makes hasPending reflect only the current case.
        m_model->discardPending();
        chooseFromMenu(c.row, 1, QStringLiteral("View Cell"));
        CellDetailView *viewer = m_view->dataPage()->cellViewer();
        ASSERT_TRUE(viewer);
        auto *nullBox = viewer->findChild<QCheckBox *>(QStringLiteral("nullToggle"));
        auto *text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent"));
        ASSERT_TRUE(nullBox && text);
        c.edit(nullBox, text);
        QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
        // Flushes the closed viewer's deferred deletion before the next case opens another one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(m_model->hasPending(), c.staged);
        EXPECT_EQ(m_model->displayValue(c.row, 1), c.shown);
    }
    // The last case reaches the server as the text it is.
    EXPECT_EQ(m_model->pendingSQL(),
        QStringList { QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = 'NULL' WHERE \"id\" = '3'") });
    m_model->commit();
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar(QStringLiteral("SELECT coalesce('text ' || name, 'SQL NULL') FROM items WHERE id = 3")),
        QStringLiteral("text NULL"));
}

// The viewer changes only what the user typed, through to the server: the
// caret at the end, "Z" typed, Apply, Commit. A value the viewer cannot hold
// exactly is read-only and stays as it was.
TEST_F(TableGridTest, CellViewerKeepsUntypedCharactersThroughToTheServer)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    const struct
    {
        const char *what;
        QString value;
        // The first three values survive the viewer unchanged and can be edited; a lone CR and a
        // paragraph separator make the viewer read-only.
        bool editable;
    } cases[] = {
        { "CRLF", QStringLiteral("line1\r\nline2"), true },
        { "no-break space and tab", QStringLiteral("a") + QChar(0x00a0) + QStringLiteral("\tb"), true },
        { "line separator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), true },
        { "lone CR", QStringLiteral("line1\rline2"), false },
        { "paragraph separator", QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b"), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // quoteLiteral turns the value into an SQL literal, so its control characters reach the
        // server as they are.
        m_database->exec(QStringLiteral("UPDATE items SET name = %1 WHERE id = 1").arg(SQLBuilder::quoteLiteral(c.value)));
        m_model->refresh();
        // Waits until the refreshed row shows exactly the new value, so the viewer opens on it and
        // not on the old one.
        ASSERT_TRUE(waitUntil([&] { return settle() && m_model->displayValue(0, 1) == OptionalText(c.value); }));
        chooseFromMenu(0, 1, QStringLiteral("View Cell"));
        CellDetailView *viewer = m_view->dataPage()->cellViewer();
        ASSERT_TRUE(viewer);
        auto *text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent"));
        ASSERT_TRUE(text);
        text->setFocus();
        // Ctrl+End puts the caret at the very end of the document, after any line breaks, so "Z"
        // is appended last.
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(text, QStringLiteral("Z"));
        QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(m_model->hasPending(), c.editable);
        if (c.editable) {
            m_model->commit();
            ASSERT_TRUE(settle());
            EXPECT_FALSE(m_model->error().has_value());
        }
        // The server holds the value with "Z" added when the case is editable; otherwise it keeps
        // the unchanged value.
        EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 1")),
            c.editable ? c.value + QLatin1Char('Z') : c.value);
    }
}

namespace {

class LargeTableTest : public TableGridTest
{
protected:
    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE big (id int PRIMARY KEY, name text);"
                              "INSERT INTO big SELECT g, 'row ' || g FROM generate_series(1, 100000) g;");
    }
};

} // namespace

TEST_F(LargeTableTest, StagingAnEditInAHundredThousandRowsRepaintsOneCell)
{
    ASSERT_TRUE(open(QStringLiteral("big")));
    // Each loadMore must add rows before the next one is asked for; the loop ends once all 100000
    // are loaded.
    while (m_model->rows().rowCount() < 100000) {
        const qsizetype before = m_model->rows().rowCount();
        m_model->loadMore();
        ASSERT_TRUE(waitUntil([&] { return !m_model->isLoading() && m_model->rows().rowCount() > before; }));
    }
    QAbstractItemModel *items = table()->model();
    ASSERT_EQ(items->rowCount(), 100000);

    QSignalSpy resets(items, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(items, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(items, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(items, &QAbstractItemModel::dataChanged);
    editCell(99999, 1, QStringLiteral("staged"));
    EXPECT_EQ(m_model->cellState(99999, 1), GridCellState::Edited);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);
    EXPECT_EQ(inserted.size(), 0);
    // The grid refreshes the edited cell when its editor closes, and again on
    // the model's notice: that one cell each time, nothing else.
    ASSERT_FALSE(changed.isEmpty());
    // Every dataChanged names only cell (99999,1) as both corners, so the view repaints that one
    // cell.
    for (const QList<QVariant> &notice : changed) {
        EXPECT_EQ(notice.at(0).toModelIndex(), items->index(99999, 1));
        EXPECT_EQ(notice.at(1).toModelIndex(), items->index(99999, 1));
    }
}

// Writes a picture of a tab with a filter, staged edits of every kind and a
// failed commit, for checking the looks by eye; skipped unless
// TVR_TABLETAB_SNAPSHOT_DIR names a folder.
TEST_F(TableGridTest, SnapshotOfStagedEdits)
{
    const QString folder = qEnvironmentVariable("TVR_TABLETAB_SNAPSHOT_DIR");
    // Without the folder the test is skipped and writes nothing.
    if (folder.isEmpty())
        GTEST_SKIP() << "TVR_TABLETAB_SNAPSHOT_DIR is not set";
    ASSERT_TRUE(open(QStringLiteral("items")));
    m_model->addFilter(FilterClause::make(QStringLiteral("qty"), FilterOperator::Gte, QStringLiteral("2")));
    ASSERT_TRUE(settle());
    editCell(0, 1, QStringLiteral("renamed"));
    chooseFromMenu(1, 2, QStringLiteral("Set NULL"));
    m_model->markDelete({ 2 });
    QTest::mouseClick(m_view->toolbar()->addRowButton(), Qt::LeftButton);
    // The server row with id 2 is deleted behind the tab's back before commit, for the failed
    // commit the picture shows.
    m_database->exec(QStringLiteral("DELETE FROM items WHERE id = 2"));
    m_model->commit();
    // Only waits for the commit to end; its error is shown, not asserted.
    ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }));
    for (AppLanguage language : Language::all) {
        m_app->setLanguage(language);
        QTest::qWait(50); // layouts settle over a few passes

        // One PNG per language, named after Language::storedText, for example
        // "tabletab-staged-<stored text>.png".
        EXPECT_TRUE(m_window->grab().save(
            folder + QStringLiteral("/tabletab-staged-") + Language::storedText(language) + QStringLiteral(".png")));
    }
}
