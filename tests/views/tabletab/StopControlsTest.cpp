/*
 * Drives the table tab's three stop controls against a live server, with the interface in Chinese
 * and the window at 800 by 500. Each test starts work that cannot end at once: a statement that
 * sleeps, or a commit or apply that waits behind a lock a second session holds. It then waits
 * until the server reports that statement active for the tab's backend, clicks the control, and
 * checks what stays staged, the message shown, and what the table holds once the lock is gone.
 */
#include "TableTabViewFixture.h"

#include "services/sql/TextPrinters.h"
#include "support/RunTask.h"
#include "views/common/StatementMessagesView.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/structure/TableStructureView.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace tabletab_test;

namespace {

// The controls that stop work on its way, used as a user would, in Chinese
// in the smallest window: the SQL bar's Run button while its statement runs,
// the Stop of the pending edits panel and of the staged structure panel
// while their commit or apply waits for a lock. What the server said shows
// on the page the work belongs to.
class StopControlsTest : public TableTabViewTest
{
protected:
    // The base SetUp runs first; after a skip or fatal failure it returns, since the window is not
    // ready.
    void SetUp() override
    {
        TableTabViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_window->resize(800, 500);
        m_app->setLanguage(AppLanguage::Zh);
    }

    // A second session holding items locked until it goes.
    std::unique_ptr<DatabaseService> lockItems()
    {
        // A separate connection runs BEGIN and takes an ACCESS EXCLUSIVE lock, so other sessions'
        // reads and writes of items block until this object is reset or destroyed.
        auto out = std::make_unique<DatabaseService>();
        TestTask::run(out->connect(m_database->config(), QString()));
        TestTask::run(out->execute(QStringLiteral("BEGIN")));
        TestTask::run(out->execute(QStringLiteral("LOCK TABLE items IN ACCESS EXCLUSIVE MODE")));
        return out;
    }
    // The backend process id of the tab's own connection, or 0 when none is known.
    qint32 pid() { return m_app->db().backendPID().value_or(0); }

    // The button shows its whole text.
    static bool fits(const QPushButton *button)
    {
        // Compares the text's width with the contents width, so a Chinese label cut off in the
        // small window fails.
        return button->fontMetrics().horizontalAdvance(button->text()) <= button->contentsRect().width();
    }
};

} // namespace

TEST_F(StopControlsTest, TheSqlBarsRunButtonStopsItsStatement)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    TableDataPage *page = m_view->dataPage();
    QToolButton *run = page->runButton();
    // pg_sleep(30) keeps the INSERT running long enough to stop it; if it completed, row 9999
    // would exist.
    m_model->setSqlText(QStringLiteral("INSERT INTO items SELECT 9999, 'late', 1, 1 FROM pg_sleep(30)"));
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(m_model->isRunningStatement());
    // Waiting until the server shows the INSERT active means the click cancels a running
    // statement, not one still on its way.
    ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("INSERT INTO items")));
    // While the statement runs, Run stays enabled and its tooltip offers to stop the statement.
    EXPECT_TRUE(run->isEnabled());
    EXPECT_TRUE(run->toolTip().contains(QStringLiteral("停止正在执行的语句"))) << run->toolTip().toStdString();

    // The same button cancels. The banner carries the server's cancel message, and no row 9999 was
    // added.
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_model->isRunningStatement(); }));
    ASSERT_TRUE(page->errorBanner());
    EXPECT_TRUE(page->errorBanner()->text().contains(QStringLiteral("canceling statement due to user request")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items WHERE id = 9999")), QStringLiteral("0"));
    // Non-breaking spaces are replaced before matching, because the tooltip text can join words
    // with them.
    EXPECT_TRUE(run->toolTip().replace(QChar::Nbsp, QLatin1Char(' ')).contains(QStringLiteral("执行框中的 SQL")))
        << run->toolTip().toStdString();

    // What the server says to the SQL bar's statement shows under it.
    m_model->setSqlText(QStringLiteral("COMMIT"));
    // COMMIT with no open transaction draws a server warning, not an error; the warning shows in
    // the page's messages view.
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_model->isLoading(); }));
    ASSERT_TRUE(page->messagesView()->isVisible());
    EXPECT_TRUE(page->messagesView()->text().contains(QStringLiteral("there is no transaction in progress")));
}

TEST_F(StopControlsTest, ThePendingPanelsStopEndsACommitWaitingForALock)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    auto lock = lockItems();
    // The edit is staged, and Stop stays hidden until a commit starts.
    m_model->setCell(0, 1, QStringLiteral("changed"));
    EXPECT_FALSE(panel->stopButton()->isVisible());
    QTest::mouseClick(panel->commitButton(), Qt::LeftButton);
    // The UPDATE showing active means the commit is blocked on the lock.
    ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("UPDATE")));
    ASSERT_TRUE(panel->stopButton()->isVisible());
    EXPECT_EQ(panel->stopButton()->text(), QStringLiteral("停止"));
    EXPECT_TRUE(fits(panel->stopButton()));

    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    // After Stop the edit is still staged and can be committed again, and the banner says the work
    // stopped before COMMIT.
    ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }));
    EXPECT_FALSE(panel->stopButton()->isVisible());
    EXPECT_TRUE(panel->isVisible()) << "the edit is still staged";
    EXPECT_TRUE(panel->commitButton()->isEnabled());
    ASSERT_TRUE(m_view->dataPage()->errorBanner());
    EXPECT_EQ(m_view->dataPage()->errorBanner()->text(),
              QStringLiteral("已在 COMMIT 之前停止：未提交任何修改，修改仍在暂存中"));
    lock.reset();
    // With the lock released, row 1 still reads "item 1", so nothing was written.
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 1")), QStringLiteral("item 1"));
}

TEST_F(StopControlsTest, TheStructurePanelsStopEndsAnApplyWaitingForALock)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    m_model->setPage(TablePage::Columns);
    // Staging needs the loaded structure, so the test waits for it on the Columns page.
    ASSERT_TRUE(waitUntil([&] { return m_model->structure()->structure().has_value(); }));
    PendingStructurePanel *panel = m_view->structurePage()->pendingPanel();
    auto lock = lockItems();
    m_model->structure()->stageStructureChange(
        QStringLiteral("ADD COLUMN"), QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "extra" integer)"));
    // ALTER TABLE needs an exclusive lock of its own, so the apply waits behind the other session.
    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("ALTER TABLE")));
    ASSERT_TRUE(panel->stopButton()->isVisible());
    EXPECT_TRUE(fits(panel->stopButton()));

    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_model->structure()->isApplyingStructure(); }));
    EXPECT_FALSE(panel->stopButton()->isVisible());
    ASSERT_EQ(panel->statementLabels().size(), 1) << "the change is still staged";
    // This failure shows in the structure panel's error label, not in the data page's banner.
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_EQ(panel->errorLabel()->text(), QStringLiteral("已在 COMMIT 之前停止：未应用任何修改，修改仍在暂存中"));
    lock.reset();
    // The column catalog shows that extra was never added.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_name = 'items' "
                                    "AND column_name = 'extra'")),
              QStringLiteral("0"));

    // Applied once the lock has gone, what the server said shows on the
    // structure pages.
    m_model->structure()->setStructureChanges({});
    // The lock is gone now. IF NOT EXISTS on the existing column name draws the server notice
    // "already exists, skipping", which shows in the structure page's messages view.
    m_model->structure()->stageStructureChange(
        QStringLiteral("ADD COLUMN"),
        QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN IF NOT EXISTS "name" text)"));
    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_model->structure()->isApplyingStructure(); }));
    StatementMessagesView *messages = m_view->structurePage()->messagesView();
    ASSERT_TRUE(messages->isVisible());
    EXPECT_TRUE(messages->text().contains(QStringLiteral("already exists, skipping")));
}
