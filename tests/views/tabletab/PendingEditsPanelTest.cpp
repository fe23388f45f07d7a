/*
 * Exercises the data page's pending-edits panel against a live items table. Staging cells and
 * deletes through the model fills the panel's statement list, and Ctrl+S or the Commit button
 * sends them; the database is then queried to confirm the result. The tests also cover a failing
 * commit and the read-only state while a commit is in flight. They also cover editors still open
 * at commit time, and staged edits left without a primary key after a structure change.
 */
#include "TableTabViewFixture.h"

#include "support/ConnectionHold.h"
#include "views/grid/DataGridView.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

using namespace tabletab_test;

TEST_F(TableTabViewTest, PanelListsTheCommitsStatementsAndCtrlSCommitsThem)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    EXPECT_FALSE(panel->isVisible());

    // Ctrl+S with nothing staged does nothing: the commit below is the only
    // one the spy sees.
    QSignalSpy committing(m_model.get(), &TableTabModel::isCommittingChanged);
    // The spy is connected first, so any commit this Ctrl+S started would show in the count
    // checked below.
    QTest::keyClick(m_view, Qt::Key_S, Qt::ControlModifier);

    m_model->setCell(0, 1, QStringLiteral("renamed"));
    m_model->setCell(0, 2, QStringLiteral("NULL"));
    // Row index 1 holds id 2, as the expected DELETE shows, so this marks that row for deletion.
    m_model->markDelete({ 1 });
    ASSERT_TRUE(panel->isVisible());
    // Both cell edits of row 0 merge into one UPDATE keyed by its id. The text NULL becomes an
    // unquoted SQL NULL, and the statements are joined by newlines without a trailing one.
    EXPECT_EQ(panel->statementList()->toPlainText(),
        QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = 'renamed', \"qty\" = NULL WHERE \"id\" = '1';\n"
                       "DELETE FROM \"public\".\"items\" WHERE \"id\" = '2';"));
    // Three changes but two statements: the count goes by the two cells and the delete, not by the
    // statements.
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("3 pending changes"));
    EXPECT_EQ(panel->commitButton()->text(), QStringLiteral("Commit Ctrl+S"));
    EXPECT_LE(panel->statementList()->height(), 110);
    EXPECT_TRUE(panel->statementList()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The button's shortcut clicks it the way a mouse would (after a short
    // press animation).
    QTest::keyClick(m_view, Qt::Key_S, Qt::ControlModifier);
    // A non-empty spy proves the commit started; the model then has to leave the committing state
    // and settle.
    ASSERT_TRUE(waitUntil([&] { return !committing.isEmpty() && !m_model->isCommitting() && settle(); }));
    // Its start and its end.
    EXPECT_EQ(committing.count(), 2);
    EXPECT_FALSE(m_model->error().has_value()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT name || '/' || coalesce(qty::text, 'null') FROM items WHERE id = 1")),
        QStringLiteral("renamed/null"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items WHERE id = 2")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items")), QStringLiteral("599"));
    EXPECT_FALSE(panel->isVisible());
    // After the reload id 2 is gone, so row index 1 now shows id 3.
    EXPECT_EQ(m_model->displayValue(1, 0), OptionalText(QStringLiteral("3")));
}

TEST_F(TableTabViewTest, LongStatementListScrollsInsideThePanel)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    // Forty single-cell updates give forty statements.
    for (int row = 0; row < 40; ++row)
        m_model->setCell(row, 1, QStringLiteral("x%1").arg(row));
    QCoreApplication::processEvents();
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    // The list keeps the same height cap as above and scrolls, rather than growing with its text.
    EXPECT_LE(panel->statementList()->height(), 110);
    EXPECT_GT(panel->statementList()->verticalScrollBar()->maximum(), 0);
    // Forty statements joined by newlines contain 39 of them.
    EXPECT_EQ(panel->statementList()->toPlainText().count(QLatin1Char('\n')), 39);

    QTest::mouseClick(panel->discardButton(), Qt::LeftButton);
    EXPECT_FALSE(m_model->hasPending());
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(TableTabViewTest, FailedCommitKeepsEditsAndNamesTheStatement)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    m_model->setCell(0, 1, QStringLiteral("applied only with the rest"));
    // Row index 4 is id 5, the row whose key is changed below.
    m_model->setCell(4, 1, QStringLiteral("mine"));
    // Another session changes the row's key between load and commit.
    m_database->exec(QStringLiteral("UPDATE items SET id = 5005 WHERE id = 5"));

    // The UPDATE for id 5 now matches no row, and the commit fails.
    QTest::mouseClick(m_view->dataPage()->pendingPanel()->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }));
    ASSERT_TRUE(m_view->dataPage()->errorBanner());
    const QString error = m_view->dataPage()->errorBanner()->text();
    // The banner quotes the statement that failed, with the old key '5'.
    EXPECT_TRUE(error.contains(QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = 'mine' WHERE \"id\" = '5'")))
        << error.toStdString();
    EXPECT_TRUE(m_view->dataPage()->pendingPanel()->isVisible());
    // The edits stay staged and the panel stays visible.
    EXPECT_EQ(m_model->displayValue(4, 1), OptionalText(QStringLiteral("mine")));
    // Neither value reached the table, so row 0's update was not applied on its own: the
    // statements commit together or not at all.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items WHERE name IN ('mine', 'applied only with the rest')")),
        QStringLiteral("0"));
}

// While a commit runs the grid takes no edits and the banner says why: a new
// row edited meanwhile must not be inserted a second time.
TEST_F(TableTabViewTest, WhileACommitRunsTheGridTakesNoEditsAndSaysWhy)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    QTableView *table = m_view->dataPage()->grid()->tableView();
    m_model->addInsertRow();
    const int newRow = int(m_model->displayRowCount()) - 1;
    // The new row is the last display row; its id and name are staged with it.
    m_model->setCell(newRow, 0, QStringLiteral("9001"));
    m_model->setCell(newRow, 1, QStringLiteral("new"));
    m_model->setCell(0, 1, QStringLiteral("first"));
    {
        // Within this scope the commit keeps running until hold.release(), as the isCommitting
        // checks show, so the in-flight state can be inspected.
        ConnectionHold hold(m_app->db(), m_database->config());
        QTest::mouseClick(panel->commitButton(), Qt::LeftButton);
        ASSERT_TRUE(m_model->isCommitting());
        EXPECT_FALSE(panel->commitButton()->isEnabled());
        // What the panel lists is on its way: Discard cannot take it back,
        // and says so.
        EXPECT_FALSE(panel->discardButton()->isEnabled());
        // The tooltip may use non-breaking spaces, so they are turned into plain spaces before the
        // text is searched.
        EXPECT_TRUE(panel->discardButton()->toolTip().replace(QChar::Nbsp, QLatin1Char(' ')).contains(
            QStringLiteral("can no longer be discarded")));
        // A click on the disabled Discard neither hides the panel nor drops the edits.
        QTest::mouseClick(panel->discardButton(), Qt::LeftButton);
        EXPECT_TRUE(panel->isVisible());
        // The disabled button hands its focus back to the grid.
        EXPECT_EQ(QApplication::focusWidget(), table);
        ASSERT_TRUE(m_view->dataPage()->infoBanner());
        EXPECT_EQ(m_view->dataPage()->infoBanner()->text(),
            QStringLiteral("Committing the staged changes — read-only until the commit ends"));

        // Double-clicking the new row's name opens no editor; Delete and
        // Ctrl+S do nothing.
        table->scrollTo(table->model()->index(newRow, 1));
        const QPoint at = table->visualRect(table->model()->index(newRow, 1)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        // On an editable cell a double-click opens a line editor; none appears while committing.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(table->viewport()->findChild<QLineEdit *>(), nullptr);
        QTest::keyClick(table, Qt::Key_Delete);
        // Created after the commit began, this spy can only see its end, so the count below is 1
        // unless Ctrl+S starts another.
        QSignalSpy committing(m_model.get(), &TableTabModel::isCommittingChanged);
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
        // Delete and Ctrl+S left the staged work as it was.
        EXPECT_EQ(m_model->pendingCount(), 2);
        hold.release();
        ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }));
        // The running commit's end is all the spy saw: Ctrl+S started none.
        EXPECT_EQ(committing.count(), 1);
    }
    ASSERT_TRUE(settle());
    EXPECT_FALSE(m_model->error().has_value()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
    // Exactly one row with id 9001 and name new: the insert ran once even though Delete and a
    // double-click hit that row while committing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) || ' ' || min(name) FROM items WHERE id = 9001")),
        QStringLiteral("1 new"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 1")), QStringLiteral("first"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(m_view->dataPage()->infoBanner(), nullptr);
    EXPECT_TRUE(m_model->isEditable());
}

// Ctrl+S, or a click on Commit, with a cell's editor still open: the typed
// text is staged as Return would stage it and committed with the rest. With
// nothing else staged (no panel yet), Ctrl+S commits the typed text alone.
TEST_F(TableTabViewTest, CommitEndsAnOpenCellEditAndCommitsItsText)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    QTableView *table = m_view->dataPage()->grid()->tableView();
    struct Case
    {
        const char *name;
        bool byShortcut;
        bool stagedBefore;
    };
    // Both shortcut and button are tried with a staged edit present; only Ctrl+S is tried with
    // nothing staged, when the panel is hidden.
    const Case cases[] = {
        { "Ctrl+S", true, true },
        { "Commit button", false, true },
        { "Ctrl+S, nothing else staged", true, false },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round uses its own suffix, " 1" to " 3", so a value left by an earlier round cannot
        // satisfy the database checks.
        const QString suffix = QStringLiteral(" %1").arg(++n);
        if (c.stagedBefore)
            m_model->setCell(2, 1, QStringLiteral("staged") + suffix);
        // Row index 4 is id 5 and row index 2 is id 3, matching the queries below.
        const QPoint at = table->visualRect(table->model()->index(4, 1)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        auto *editor = table->viewport()->findChild<QLineEdit *>();
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("typed") + suffix);
        ASSERT_EQ(QApplication::focusWidget(), editor);
        // The open editor's text is not staged yet, so the panel shows only when an earlier edit
        // was staged.
        EXPECT_EQ(panel->isVisible(), c.stagedBefore);

        QSignalSpy committing(m_model.get(), &TableTabModel::isCommittingChanged);
        if (c.byShortcut)
            QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
        else
            QTest::mouseClick(panel->commitButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !committing.isEmpty() && !m_model->isCommitting() && settle(); }));
        EXPECT_FALSE(m_model->error().has_value()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 5")), QStringLiteral("typed") + suffix);
        if (c.stagedBefore) {
            EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 3")), QStringLiteral("staged") + suffix);
        }
        EXPECT_FALSE(m_model->hasPending());
        EXPECT_EQ(table->viewport()->findChild<QLineEdit *>(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), table);
        // Deletes the closed editor now, so findChild in the next round finds only that round's
        // editor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// An apply that drops the key leaves the staged edit without its row: the
// panel says so in place of statements, and only Discard is left.
TEST_F(TableTabViewTest, EditsTheKeyNoLongerFindsLeaveOnlyDiscard)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    m_model->setCell(0, 1, QStringLiteral("Edited"));
    // Dropping the primary key constraint leaves no key columns, so the staged edit can no longer
    // name its row.
    m_model->structure()->stageStructureChange(
        QStringLiteral("DROP CONSTRAINT"), QStringLiteral(R"(ALTER TABLE "public"."items" DROP CONSTRAINT "items_pkey")"));
    m_model->structure()->applyStructureChanges();
    ASSERT_TRUE(waitUntil([&] { return !m_model->structure()->isApplyingStructure() && settle(); }));
    ASSERT_TRUE(m_model->pkColumns().isEmpty());
    ASSERT_TRUE(m_view->dataPage()->infoBanner());
    EXPECT_EQ(m_view->dataPage()->infoBanner()->text(), QStringLiteral("This table has no primary key — read-only"));

    ASSERT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->statementList()->isVisible());
    EXPECT_FALSE(panel->commitButton()->isEnabled());
    // In every language the notice must show its text and fit it, word-wrapped, within its
    // contents rect.
    for (AppLanguage language : Language::all) {
        m_app->setLanguage(language);
        const QString text = TableTabModel::unaddressableText().in(language);
        ASSERT_TRUE(panel->notice()->isVisible());
        EXPECT_EQ(panel->notice()->text(), text);
        const QRect room = panel->notice()->contentsRect();
        EXPECT_LE(QFontMetrics(panel->notice()->font()).boundingRect(room, Qt::TextWordWrap, text).height(),
            room.height());
    }
    m_app->setLanguage(AppLanguage::En);
    QSignalSpy committing(m_model.get(), &TableTabModel::isCommittingChanged);
    // Commit is disabled, so this Ctrl+S must start nothing; the spy is checked after Discard.
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);

    // Discard's reload comes after Ctrl+S was handled: it started nothing.
    QTest::mouseClick(panel->discardButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(committing.isEmpty());
    // The staged edit never reached the database: id 1 still has its original name.
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 1")), QStringLiteral("item 1"));
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(m_view->dataPage()->infoBanner());
    // The table is still without a key, so it stays read-only after the discard.
    EXPECT_EQ(m_view->dataPage()->infoBanner()->text(), QStringLiteral("This table has no primary key — read-only"));
    EXPECT_EQ(m_model->rows().rowCount(), 500);
}
