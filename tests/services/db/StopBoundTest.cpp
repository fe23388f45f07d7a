#include "DbTestSupport.h"

#include "support/GatedProxy.h"
#include "support/WaitUntil.h"

namespace {

// A Stop on a session reached through a hop the test controls: the
// statement held on its way to the server, the cancel request held on its
// way there.
class StopBoundTest : public ConnectedDb
{
protected:
    QString setupSql() const override { return QStringLiteral("CREATE TABLE t (v int)"); }

    void SetUp() override
    {
        ConnectedDb::SetUp();
        if (IsSkipped())
            return;
        db.disconnect();
        m_hop = std::make_unique<GatedProxy>(PgTestServer::host(), quint16(PgTestServer::port()));
        m_hop->open();
        ConnectionConfig config = scratch().config();
        config.port = m_hop->port();
        TestTask::run(db.connect(config, QString()));
        // The session is the one connection made so far.
        ASSERT_EQ(m_hop->connectionCount(), 1);
    }

    QString rowCount() { return scratch().scalar(QStringLiteral("SELECT count(*) FROM t")); }
    bool sessionGone(qint32 pid)
    {
        return test_support::waitUntil([&] {
            return PgTestServer::scalar(QStringLiteral("postgres"),
                                        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid))
                == QStringLiteral("0");
        });
    }

    std::unique_ptr<GatedProxy> m_hop;
};

} // namespace

// The Stop's cancel request reaches the server before the statement does:
// the server, idle, drops it. The statement still ends cancelled (the request
// is sent again while it runs), and its insert never lands.
TEST_F(StopBoundTest, AStopThatRacesTheSendStillCancelsTheStatement)
{
    constexpr int session = 0;
    m_hop->holdConnection(session);
    const StatementOwner owner = DatabaseService::newOwner();
    auto insert = db.execute(QStringLiteral("INSERT INTO t SELECT 1 FROM pg_sleep(30)"), SqlOrigin::User, owner);
    ASSERT_TRUE(test_support::waitUntil([&] { return m_hop->heldFromClient() > 0; }));
    db.stop(owner);
    // The request came through a connection of its own, found the server
    // process idle and was carried out (the server closed it).
    ASSERT_TRUE(test_support::waitUntil([&] { return m_hop->clientClosed(session + 1); }));
    m_hop->openConnection(session);

    EXPECT_EQ(sqlStateOf(std::move(insert)), QStringLiteral("57014"));
    EXPECT_EQ(rowCount(), QStringLiteral("0"));
    // Nothing is left to find the next statement.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 2")), 0, 0), QStringLiteral("2"));
}

// The cancel request cannot reach the server (new connections go nowhere):
// once the stop's bound has passed, the session is closed under the
// statement, which fails saying so; the server ends the statement and the
// user's transaction with the session; the next statement runs on a new
// session. Without the bound the worker would wait for the request forever.
TEST_F(StopBoundTest, AStopThatCannotReachTheServerDropsTheSession)
{
    run(QStringLiteral("BEGIN"));
    run(QStringLiteral("INSERT INTO t VALUES (1)"));
    const auto pid = db.backendPID();
    ASSERT_TRUE(pid);
    m_hop->setHoldingNew(true);
    const StatementOwner owner = DatabaseService::newOwner();
    auto sleeper = db.execute(QStringLiteral("SELECT pg_sleep(60)"), SqlOrigin::User, owner);
    ASSERT_TRUE(PgTestServer::waitForActive(*pid, QStringLiteral("SELECT pg_sleep")));
    db.stop(owner);

    const std::optional<DatabaseError> error = databaseErrorOf(std::move(sleeper));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqlState(), QStringLiteral("08006"));
    EXPECT_TRUE(error->readableText().contains(QStringLiteral("lost inside a transaction")))
        << error->readableText().toStdString();
    EXPECT_TRUE(error->readableText().contains(QStringLiteral("Stop did not take effect within 10 s")))
        << error->readableText().toStdString();
    EXPECT_TRUE(sessionGone(*pid)) << "the server still runs the statement";
    EXPECT_EQ(m_hop->closedByServerCount(), 0) << "the client closed the session";

    m_hop->setHoldingNew(false);
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 3")), 0, 0), QStringLiteral("3"));
    EXPECT_NE(db.backendPID(), pid);
    EXPECT_EQ(db.transactionState(), SessionTransaction::None);
    EXPECT_EQ(rowCount(), QStringLiteral("0"));
}
