/*
 * Tests how a query tab behaves when the server ends or replaces the user's database session, and
 * how the application state reads that session's transaction. The fixture connects to a scratch
 * database with a two-row public.t and a one-row staging.t. The counts in those two tables show
 * which schema a statement's search_path reached. Tests run SQL through the tab's model and end
 * the session from a separate connection. They then check the model's bilingual error, the
 * history, the UserSession's recorded changes, renewals and generation, and the rows on the
 * server.
 */
#include "viewmodels/appstate/AppStateFixture.h"

#include "services/db/UserSession.h"
#include "support/PgTestServer.h"
#include "viewmodels/QueryTabModel.h"

using namespace appstate_test;

namespace {

// The user's session seen from a query tab: its transaction in the
// application state, and a renewal by the server that lost what the tab's
// statements set.
class SessionRenewalTest : public AppStateTest
{
protected:
    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set (start scripts/pg-cluster.sh)";
        AppStateTest::SetUp();
        // Same-named tables in two schemas: a DELETE through search_path = staging would empty
        // staging.t, while one on the server's default path empties public.t.
        m_database = std::make_unique<appstate_test::ScratchDatabase>(
            QStringList{QStringLiteral("CREATE TABLE t (v int)"), QStringLiteral("INSERT INTO t VALUES (1), (2)"),
                        QStringLiteral("CREATE SCHEMA staging"), QStringLiteral("CREATE TABLE staging.t (v int)"),
                        QStringLiteral("INSERT INTO staging.t VALUES (10)")});
        ASSERT_TRUE(connectAndWait(m_database->config()));
        m_model = app().tabs().first().queryModel();
        ASSERT_TRUE(m_model);
    }
    void TearDown() override
    {
        m_app.reset();
        m_database.reset();
        AppStateTest::TearDown();
    }

    void runAndWait(const QString &sql)
    {
        m_model->setSql(sql);
        // An empty range clears any earlier selection, so the whole text runs.
        m_model->setSelectedRange({});
        m_model->run();
        ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    }

    // Reads on a connection of the test's own, so the check does not pass through the
    // application's session.
    QString scalar(const QString &sql) { return PgTestServer::scalar(m_database->name(), sql); }

    // Ends the session on the server, as a restart would.
    void terminate()
    {
        const auto pid = app().db().backendPID();
        ASSERT_TRUE(pid);
        // Sent from the postgres database; termination is asynchronous, hence the wait until the
        // pid leaves pg_stat_activity before the next run meets the dead session.
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(*pid));
        ASSERT_TRUE(waitUntil([&] {
            return PgTestServer::scalar(QStringLiteral("postgres"),
                                        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(*pid))
                == QStringLiteral("0");
        }));
    }

    std::unique_ptr<appstate_test::ScratchDatabase> m_database;
    QueryTabModel *m_model = nullptr;
};

} // namespace

TEST_F(SessionRenewalTest, TheTabRefusesOnceAndSaysWhatWasLost)
{
    const UserSession &session = app().db().userSession();
    runAndWait(QStringLiteral("SET search_path = staging"));
    // The SET is recorded as a session change, which is what the later refusal names as lost.
    EXPECT_EQ(session.changes().settings, QStringList{QStringLiteral("search_path")});
    terminate();

    runAndWait(QStringLiteral("DELETE FROM t"));
    ASSERT_TRUE(m_model->error());
    EXPECT_TRUE(m_model->error()->en.startsWith(QStringLiteral(
        "The server ended the session, and a new one was opened in its place. Lost with the old session: "
        "search_path. The statement was not run, as it may depend on them; run it again to run it in the new "
        "session.")))
        << m_model->error()->en.toStdString();
    EXPECT_TRUE(m_model->error()->zh.startsWith(QStringLiteral(
        "服务器结束了会话，已打开新的会话。随旧会话丢失的有：search_path。语句可能依赖这些内容，因此未执行；"
        "再次执行即在新会话中运行。")))
        << m_model->error()->zh.toStdString();
    // Neither table lost a row: the refused DELETE never reached the server.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM public.t")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM staging.t")), QStringLiteral("1"));
    const QList<HistoryStore::Entry> entries = app().history().search(QString(), 10);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries[0].sql, QStringLiteral("DELETE FROM t"));
    EXPECT_FALSE(entries[0].ok);
    // One renewal, and the lost changes are cleared, so the repeated DELETE below is not refused a
    // second time.
    EXPECT_EQ(session.renewals(), 1u);
    EXPECT_TRUE(session.changes().isEmpty());

    // Run again, it runs in the new session (public.t, search_path as the
    // server sets it).
    runAndWait(QStringLiteral("DELETE FROM t"));
    EXPECT_FALSE(m_model->error()) << m_model->error()->en.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM public.t")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM staging.t")), QStringLiteral("1"));
}

TEST_F(SessionRenewalTest, TheStateReadsTheTransactionFromTheSession)
{
    const UserSession &session = app().db().userSession();
    // Taken before the reconnect, so the generation can be seen to grow.
    const quint64 generation = app().db().connectionGeneration();
    runAndWait(QStringLiteral("BEGIN; INSERT INTO t VALUES (3)"));
    EXPECT_EQ(session.transaction(), UserTransaction::Open);
    EXPECT_EQ(app().openTransaction(), SessionTransaction::Open);
    runAndWait(QStringLiteral("SELECT 1/0"));
    EXPECT_EQ(session.transaction(), UserTransaction::Failed);
    EXPECT_EQ(app().openTransaction(), SessionTransaction::Failed);
    runAndWait(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(session.transaction(), UserTransaction::None);
    EXPECT_EQ(app().openTransaction(), SessionTransaction::None);
    // The rollback removed the inserted row 3, leaving the original two.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));

    // A database switch is a new generation, a new session.
    runAndWait(QStringLiteral("SET search_path = staging"));
    // Reconnecting to the same database still opens a new generation and drops the search_path
    // change just made.
    ASSERT_TRUE(connectAndWait(m_database->config()));
    EXPECT_GT(app().db().connectionGeneration(), generation);
    EXPECT_EQ(session.generation(), app().db().connectionGeneration());
    EXPECT_TRUE(session.changes().isEmpty());
    EXPECT_EQ(session.database(), m_database->name());
    app().disconnect();
    EXPECT_FALSE(session.isConnected());
}
