/*
 * Checks that connection attempts and cancel connections give up within a fixed bound instead of
 * hanging. One test uses a TCP server that accepts and never answers; others use SlowLookup, whose
 * host lookups block until released. Tests that hold lookups release them at the end and wait
 * until every lookup they started has finished. The bound used in the timing checks is the
 * kTimeoutMs constant, which matches the environment value set at startup.
 */
#include "DbTestSupport.h"
#include "SlowLookup.h"

#include "services/db/DatabaseError.h"
#include "services/db/PgConnectSettings.h"
#include "services/db/PgConnection.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

namespace {

// Every connection attempt of this test program gives up after 2 s (read
// once, before the first connect).
const bool kShortTimeout = [] {
    // Set during static initialization, so the value is in place before any connect reads it.
    qputenv("TVR_CONNECT_TIMEOUT", "2");
    return true;
}();

// The same bound in milliseconds; the timing checks allow 100 ms under it and 1500 ms over it.
constexpr qint64 kTimeoutMs = 2000;

// Builds a minimal config; these attempts fail before any password would matter.
ConnectionConfig configFor(const QString &host, qint64 port)
{
    ConnectionConfig config;
    config.host = host;
    config.port = port;
    config.database = QStringLiteral("postgres");
    config.username = QStringLiteral("nobody");
    return config;
}

// Polls with qWait, so the event loop runs while waiting. It returns the last state of the
// condition, so a timeout reads as false.
bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

// Accepts connections and never answers, as a hung server does.
struct SilentServer
{
    // Port 0 lets the system choose a free port, and serverPort() reports which one was chosen.
    SilentServer() { server.listen(QHostAddress::LocalHost, 0); }
    QTcpServer server;
};

TEST(ConnectBound, SettingsAskForTheTimeoutAndKeepalives)
{
    ASSERT_TRUE(kShortTimeout);
    // connectTimeout() is in milliseconds, while libpq's connect_timeout setting below is in whole
    // seconds.
    EXPECT_EQ(PgConnectSettings::connectTimeout().count(), kTimeoutMs);
    const PgConnectSettings settings = PgConnectSettings::from(configFor(QStringLiteral("h"), 5432), QString());
    EXPECT_EQ(settings.value("connect_timeout"), QByteArray("2"));
    EXPECT_EQ(settings.value("keepalives"), QByteArray("1"));
    // Only its presence is checked; the idle value itself is not pinned.
    EXPECT_TRUE(settings.value("keepalives_idle").has_value());
}

// A server that accepts and never answers, and a host name lookup that never
// answers: both end within the bound with the timeout text.
TEST(ConnectBound, AnAttemptThatHangsEndsWithTheTimeoutText)
{
    SilentServer silent;
    ASSERT_TRUE(silent.server.isListening());
    SlowLookup::hold();
    // Counting from here ignores lookups left over from earlier tests.
    const int lookupsBefore = SlowLookup::started();
    // Three paths: a literal address, a name resolved normally, and the held lookup, which can
    // only end through the bound.
    const ConnectionConfig configs[] = {
        configFor(QStringLiteral("127.0.0.1"), silent.server.serverPort()),
        configFor(QStringLiteral("localhost"), silent.server.serverPort()),
        configFor(QString::fromLatin1(SlowLookup::kHost), 5432),
    };
    for (const ConnectionConfig &config : configs) {
        DatabaseService db;
        QElapsedTimer clock;
        clock.start();
        const auto error = databaseErrorOf(db.connect(config, QString()));
        ASSERT_TRUE(error) << config.host.toStdString();
        EXPECT_EQ(error->kind(), DatabaseError::Kind::TimedOut) << config.host.toStdString();
        EXPECT_GE(clock.elapsed(), kTimeoutMs - 100);
        EXPECT_LT(clock.elapsed(), kTimeoutMs + 1500);
        EXPECT_EQ(error->readable().en,
                  QStringLiteral("The server did not answer in time; the connection attempt was stopped"));
        EXPECT_EQ(error->readable().zh, QStringLiteral("服务器未及时响应，已停止连接"));
        EXPECT_FALSE(db.isConnected());
    }
    SlowLookup::release();
    EXPECT_TRUE(waitFor([&] { return SlowLookup::finished() == SlowLookup::started(); }));
    // Only the third config goes through SlowLookup, and it started exactly one lookup.
    EXPECT_EQ(SlowLookup::started(), lookupsBefore + 1);
}

TEST(ConnectBound, AnUnknownHostSaysItCouldNotBeResolved)
{
    DatabaseService db;
    // The .invalid top-level domain is reserved and never resolves.
    const auto error = databaseErrorOf(db.connect(configFor(QStringLiteral("tvr-no-such-host.invalid"), 5432), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseError::Kind::HostNotFound);
    EXPECT_EQ(error->readable().en, QStringLiteral("The server's host name could not be resolved"));
    EXPECT_EQ(error->readable().zh, QStringLiteral("无法解析服务器的主机名"));
}

// The cancel connection has the same bound, and runs on a thread of its own,
// so the end of the application (which waits for Qt's shared pool) never
// waits for it.
TEST(ConnectBound, ACancelThatCannotConnectEndsWithinTheBound)
{
    SilentServer silent;
    SlowLookup::hold();
    const ConnectionConfig configs[] = {
        configFor(QStringLiteral("127.0.0.1"), silent.server.serverPort()),
        configFor(QString::fromLatin1(SlowLookup::kHost), 5432),
    };
    for (const ConnectionConfig &config : configs) {
        QElapsedTimer clock;
        clock.start();
        // The attempt never reaches a server, so the backend id given here has no effect.
        QFuture<void> cancel = PgConnection::cancelBackendDetached(PgConnectSettings::from(config, QString()), 1);
        QTest::qWait(200);
        // The cancel runs on its own thread, so the global pool shows no active thread while it
        // waits.
        EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
        // Allows the bound plus 2 s before declaring that the cancel never finished.
        EXPECT_TRUE(waitFor([&] { return cancel.isFinished(); }, int(kTimeoutMs) + 2000))
            << config.host.toStdString();
        EXPECT_LT(clock.elapsed(), kTimeoutMs + 1500);
    }
    SlowLookup::release();
    EXPECT_TRUE(waitFor([&] { return SlowLookup::finished() == SlowLookup::started(); }));
}

} // namespace
