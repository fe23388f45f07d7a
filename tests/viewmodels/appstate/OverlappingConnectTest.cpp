#include "AppStateFixture.h"
#include "support/GatedProxy.h"

using namespace appstate_test;

// An older connect that ends after a newer one (or after a disconnect) must
// publish nothing and must not leave the service on its database. The older
// attempt goes through a hop that holds its bytes until the test lets them
// through or drops them.
class OverlappingConnectTest : public AppStateTest
{
protected:
    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set (start scripts/pg-cluster.sh)";
        AppStateTest::SetUp();
        m_proxy = std::make_unique<GatedProxy>(qEnvironmentVariable("TVR_TEST_PGHOST"),
                                               quint16(qEnvironmentVariableIntValue("TVR_TEST_PGPORT")));
    }
    void TearDown() override
    {
        m_proxy.reset();
        AppStateTest::TearDown();
    }

    // Starts a connect to database through the held hop and waits until the
    // client has reached it.
    void startHeldConnect(const QString &database)
    {
        ConnectionConfig config = serverConfig(database);
        config.port = m_proxy->port();
        m_app->connect(config, QString());
        ASSERT_TRUE(waitUntil([this] { return m_proxy->connectionCount() > 0; }));
    }

    // Waits until the held attempt has ended one way or the other.
    void waitForHeldAttempt()
    {
        ASSERT_TRUE(waitUntil([this] { return m_proxy->openConnectionCount() == 0; }));
        QTest::qWait(100); // let the attempt's coroutine resume
    }

    QString serviceDatabase()
    {
        const QueryResult result = await(m_app->db().execute(QStringLiteral("select current_database()")));
        return result.rows.value(0, 0).value_or(QString());
    }

    std::unique_ptr<GatedProxy> m_proxy;
};

TEST_F(OverlappingConnectTest, AnOlderConnectSucceedingLateChangesNothing)
{
    ScratchDatabase older;
    ScratchDatabase newer;
    startHeldConnect(older.name());
    ASSERT_TRUE(connectAndWait(newer.config()));
    const QUuid tab = m_app->selectedTabID();

    m_proxy->open();
    waitForHeldAttempt();

    EXPECT_EQ(m_app->stage(), AppState::Stage::Browsing);
    EXPECT_FALSE(m_app->connectionError());
    EXPECT_FALSE(m_app->schemaLoading());
    EXPECT_EQ(m_app->activeConfig()->database, newer.name());
    EXPECT_EQ(m_app->selectedTabID(), tab);
    EXPECT_EQ(m_app->tabs().size(), 1);
    EXPECT_EQ(serviceDatabase(), newer.name());
}

TEST_F(OverlappingConnectTest, AnOlderConnectFailingLateShowsNoError)
{
    ScratchDatabase older;
    ScratchDatabase newer;
    startHeldConnect(older.name());
    ASSERT_TRUE(connectAndWait(newer.config()));

    m_proxy->closeAll();
    waitForHeldAttempt();

    EXPECT_EQ(m_app->stage(), AppState::Stage::Browsing);
    EXPECT_FALSE(m_app->connectionError());
    EXPECT_FALSE(m_app->schemaLoading());
    EXPECT_EQ(serviceDatabase(), newer.name());
}

TEST_F(OverlappingConnectTest, ANewerFailureStandsWhenTheOlderConnectEndsLater)
{
    ScratchDatabase older;
    startHeldConnect(older.name());
    ConnectionConfig closedPort = serverConfig();
    closedPort.port = 1;
    m_app->connect(closedPort, QString());
    ASSERT_TRUE(waitUntil([this] { return m_app->connectionError().has_value(); }));
    EXPECT_FALSE(m_app->schemaLoading());
    const std::optional<InterfaceText> error = m_app->connectionError();

    m_proxy->open();
    waitForHeldAttempt();

    EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
    EXPECT_EQ(m_app->connectionError(), error);
    EXPECT_FALSE(m_app->activeConfig());
    EXPECT_TRUE(m_app->tabs().isEmpty());
    EXPECT_FALSE(m_app->db().isConnected());
}

TEST_F(OverlappingConnectTest, ADisconnectDuringAConnectWins)
{
    ScratchDatabase older;
    startHeldConnect(older.name());
    m_app->disconnect();
    EXPECT_TRUE(m_app->schemaLoading());

    m_proxy->open();
    waitForHeldAttempt();

    EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
    EXPECT_FALSE(m_app->schemaLoading());
    EXPECT_FALSE(m_app->connectionError());
    EXPECT_FALSE(m_app->activeConfig());
    EXPECT_TRUE(m_app->tabs().isEmpty());
    EXPECT_FALSE(m_app->db().isConnected());
}
