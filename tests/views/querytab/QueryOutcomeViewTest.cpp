#include "QueryTabFixture.h"

#include "views/common/StatementMessagesView.h"

using namespace querytab_test;

// What a run ended with, as the query tab shows it: a COMMIT the server
// answered with ROLLBACK says so in the status and in the result; the
// server's warnings and notices show above the result they belong to, and
// under the error of the statement that failed; a Stop reads as such.
TEST_F(QueryTabTest, TheResultPaneTellsRollbackMessagesAndStop)
{
    connectAndShow(QStringLiteral("CREATE TABLE t (v int)"));
    typeAndRun(QStringLiteral("BEGIN; INSERT INTO t VALUES (1); SELECT 1/0"));
    typeAndRun(QStringLiteral("COMMIT"));
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::RolledBack);
    EXPECT_EQ(text("rolledBackText"), QStringLiteral("The server answered ROLLBACK — nothing was committed"));
    EXPECT_EQ(text("statusText"), QStringLiteral("Rolled back"));
    EXPECT_FALSE(shown("errorRow"));
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(text("rolledBackText"), QStringLiteral("服务器应答 ROLLBACK — 未提交任何内容"));
    EXPECT_EQ(text("statusText"), QStringLiteral("已回滚"));
    m_app->setLanguage(AppLanguage::En);

    typeAndRun(QStringLiteral("COMMIT; DO $$ BEGIN RAISE NOTICE 'before'; PERFORM 1/0; END $$"));
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::StatementExecuted);
    ASSERT_TRUE(pane()->resultMessagesView()->isVisibleTo(m_view));
    EXPECT_EQ(pane()->resultMessagesView()->text(), QStringLiteral("WARNING:  there is no transaction in progress"));
    ASSERT_TRUE(shown("errorRow"));
    ASSERT_TRUE(pane()->failureMessagesView()->isVisibleTo(m_view));
    EXPECT_EQ(pane()->failureMessagesView()->text(), QStringLiteral("NOTICE:  before"));

    // A result without messages shows none.
    typeAndRun(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(pane()->resultMessagesView()->isVisibleTo(m_view));
    EXPECT_FALSE(pane()->failureMessagesView()->isVisibleTo(m_view));

    editor()->textEdit()->setPlainText(QStringLiteral("SELECT 1; SELECT pg_sleep(30); INSERT INTO t VALUES (2)"));
    QTest::mouseClick(child<QToolButton>("runButton"), Qt::LeftButton);
    ASSERT_TRUE(PgTestServer::waitForActive(*m_app->db().backendPID(), QStringLiteral("SELECT pg_sleep(30)")));
    QTest::mouseClick(child<QToolButton>("stopButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    EXPECT_EQ(text("statusText"), QStringLiteral("Stopped"));
    EXPECT_EQ(m_database->scalar(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
}
