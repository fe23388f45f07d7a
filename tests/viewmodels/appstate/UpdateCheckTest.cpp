/*
 * Drives AppState's update check against a LocalHttpServer whose address is put in TVR_UPDATE_URL,
 * with EnvironmentGuard putting every touched variable back after each test. The fixture's check()
 * runs a forced or automatic check and waits in the way each kind allows: forced checks by their
 * messages, automatic ones by the server's request count and the throttle stamp. The throttle and
 * endpoint rules are also tested directly on UpdateChecker's static functions, with no server.
 */
#include "AppStateFixture.h"
#include "support/LocalHttpServer.h"

#include "viewmodels/UpdateChecker.h"

#include <QDateTime>
#include <QSignalSpy>

using namespace appstate_test;

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvironmentGuard
{
public:
    ~EnvironmentGuard()
    {
        // Each touched name goes back to what it was before its first change: set again if it
        // existed, unset if not.
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    void set(const char *name, const QByteArray &value)
    {
        save(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        save(name);
        qunsetenv(name);
    }

private:
    void save(const char *name)
    {
        // Only the first save of a name counts, so set("X","1") then set("X","true") still
        // restores the value from before the test.
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

// The literal null for notes is what later tests replace with a long string to make the body grow.
QByteArray answer(const char *version, const char *url = "https://example.org/download")
{
    return QByteArray(R"({"version":")") + version + R"(","url":")" + url + R"(","notes":null})";
}

class UpdateCheckTest : public AppStateTest
{
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        // The skip and version variables are unset so the outer environment cannot change the
        // outcome.
        m_environment.set("TVR_UPDATE_URL", m_server.url().toString().toUtf8());
        m_environment.unset("TVR_SKIP_UPDATE_CHECK");
        m_environment.unset("TVR_CURRENT_VERSION");
        // In these tests this default answer gives "You're up to date", so it is not newer than
        // the running version.
        m_server.setAnswer(answer("1.2.0"));
    }

    // Runs a check and waits until it has been answered. A forced check
    // reports "Checking…" first and its outcome second; an automatic one that
    // was sent (it stamped the throttle) waits for its request to arrive and
    // its answer to be read.
    void check(bool force)
    {
        const int before = m_server.requestCount();
        const double stamp = m_app->preferences().lastUpdateCheck();
        QSignalSpy messages(m_app.get(), &AppState::updateCheckMessageChanged);
        m_app->checkForUpdates(force);
        if (force) {
            // A forced check that sent no message (as with the skip variable) has nothing to wait
            // for; otherwise the second message is the outcome.
            if (messages.count() > 0) {
                ASSERT_TRUE(waitUntil([&] { return messages.count() >= 2; }));
            }
            return;
        }
        // An unchanged stamp means the automatic check sent nothing, throttled or skipped; the
        // short wait lets any stray request show up in the count.
        if (m_app->preferences().lastUpdateCheck() == stamp) {
            QTest::qWait(100);
            return;
        }
        ASSERT_TRUE(waitUntil([&] { return m_server.requestCount() > before; }));
        // Automatic checks emit no message, so a fixed wait gives the answer time to be read and
        // applied.
        QTest::qWait(300);
    }

    QString message() const { return m_app->updateCheckMessage().value_or(QStringLiteral("<none>")); }

    // Declared before m_server, so it is destroyed after it: the server goes first and the
    // environment is restored last.
    EnvironmentGuard m_environment;
    LocalHttpServer m_server;
};

} // namespace

TEST_F(UpdateCheckTest, AutomaticChecksAreThrottledForcedOnesAlwaysAsk)
{
    const double start = double(QDateTime::currentSecsSinceEpoch());
    check(false);
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(m_server.lastRequestLine(), QByteArray("GET /api/version HTTP/1.1"));
    EXPECT_GE(m_app->preferences().lastUpdateCheck(), start);
    EXPECT_EQ(message(), QStringLiteral("<none>")); // automatic: silent

    // Straight after the first, the second automatic check falls inside the throttle window.
    check(false);
    EXPECT_EQ(m_server.requestCount(), 1);

    check(true);
    EXPECT_EQ(m_server.requestCount(), 2);
    EXPECT_EQ(message(), QStringLiteral("You're up to date"));

    // Less than 72000 s is not enough (the boundary itself is pinned by
    // UpdateCheckThrottle); a stored time in the future stops it.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // 71990 s ago is 10 s short of the 72000 s needed.
    m_app->preferences().setLastUpdateCheck(now - 71990);
    check(false);
    EXPECT_EQ(m_server.requestCount(), 2);
    // A stamp in the future gives a negative elapsed time, which is never due.
    m_app->preferences().setLastUpdateCheck(now + 100000);
    check(false);
    EXPECT_EQ(m_server.requestCount(), 2);
    // 72100 s ago is past 72000 s, so the check goes out.
    m_app->preferences().setLastUpdateCheck(now - 72100);
    check(false);
    EXPECT_EQ(m_server.requestCount(), 3);
}

// The throttle's boundary to the second, and the fraction beyond it: the
// stored time and the clock are both fractional seconds.
TEST(UpdateCheckThrottle, AnAutomaticCheckIsDueOnlyMoreThan72000SecondsLater)
{
    // The quarter second checks that the fraction is not dropped at the boundary.
    const double last = 1'700'000'000.25;
    const struct
    {
        double elapsed;
        bool due;
    } cases[] = {
        {0, false},        {71999.999, false}, {72000, false}, {72000.001, true},
        {72001, true},     {-1, false},        {-100000, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateChecker::automaticCheckDue(last + c.elapsed, last), c.due) << c.elapsed;
    // A stamp of 0 means never checked; 72000.5 − 0 is past the boundary while exactly 72000 is
    // not.
    EXPECT_TRUE(UpdateChecker::automaticCheckDue(72000.5, 0)) << "never checked";
    EXPECT_FALSE(UpdateChecker::automaticCheckDue(72000, 0));
}

TEST_F(UpdateCheckTest, SkipVariableTurnsEveryCheckOff)
{
    m_environment.set("TVR_SKIP_UPDATE_CHECK", "1");
    m_server.setAnswer(answer("9.0.0"));
    QSignalSpy messages(m_app.get(), &AppState::updateCheckMessageChanged);
    check(true);
    check(false);
    QTest::qWait(200);
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(m_app->availableUpdate());
    // The stamp staying 0 shows the skipped automatic check did not record a time.
    EXPECT_EQ(m_app->preferences().lastUpdateCheck(), 0);

    // Only exactly "1" counts.
    m_environment.set("TVR_SKIP_UPDATE_CHECK", "true");
    check(true);
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(UpdateCheckTest, OutcomesOfAnswers)
{
    // A newer version is taken by automatic and forced checks alike and
    // clears the status text; an older one later keeps it.
    m_server.setAnswer(answer("1.3.0"));
    // availableUpdate is polled because an automatic check ends with no message to wait on.
    check(false);
    ASSERT_TRUE(waitUntil([&] { return m_app->availableUpdate().has_value(); }));
    EXPECT_EQ(m_app->availableUpdate()->version, QStringLiteral("1.3.0"));
    EXPECT_EQ(m_app->availableUpdate()->url, QStringLiteral("https://example.org/download"));

    m_server.setAnswer(answer("1.4.0"), 500); // the status is not looked at
    check(true);
    EXPECT_EQ(m_app->availableUpdate()->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(message(), QStringLiteral("<none>"));

    m_server.setAnswer(answer("1.1.0"));
    // An older version says "up to date" but leaves the stored update at 1.4.0.
    check(true);
    EXPECT_EQ(message(), QStringLiteral("You're up to date"));
    EXPECT_EQ(m_app->availableUpdate()->version, QStringLiteral("1.4.0"));

    struct Failure
    {
        const char *what;
        QByteArray body;
    };
    // Each body must fail the check and leave the stored 1.4.0 update as it was.
    const Failure failures[] = {
        {"an HTML page", "<html><body>502 Bad Gateway</body></html>"},
        {"no url", R"({"version":"9.0.0"})"},
        {"a plain http download address", answer("9.0.0", "http://example.org/download")},
        {"a script address", answer("9.0.0", "javascript:alert(1)")},
        {"a body over 64 KiB", answer("9.0.0").replace("null", '"' + QByteArray(70 * 1024, 'x') + '"')},
    };
    for (const Failure &failure : failures) {
        SCOPED_TRACE(failure.what);
        m_server.setAnswer(failure.body);
        check(true);
        EXPECT_EQ(message(), QStringLiteral("Check failed"));
        EXPECT_EQ(m_app->availableUpdate()->version, QStringLiteral("1.4.0"));
    }

    // A body just under the limit is read whole.
    m_server.setAnswer(answer("9.1.0").replace("null", '"' + QByteArray(60 * 1024, 'x') + '"'));
    // 60 KiB plus the JSON stays under the 64 KiB limit.
    check(true);
    EXPECT_EQ(m_app->availableUpdate()->version, QStringLiteral("9.1.0"));
}

TEST_F(UpdateCheckTest, RunningVersionComesFromTheEnvironmentWhenSet)
{
    // Without TVR_CURRENT_VERSION, 0.0.2 is not newer than the running version.
    m_server.setAnswer(answer("0.0.2"));
    check(true);
    EXPECT_FALSE(m_app->availableUpdate());

    m_environment.set("TVR_CURRENT_VERSION", "0.0.1");
    check(true);
    ASSERT_TRUE(m_app->availableUpdate());
    EXPECT_EQ(m_app->availableUpdate()->version, QStringLiteral("0.0.2"));

    // Set but empty: still the running version (every version is newer).
    m_environment.set("TVR_CURRENT_VERSION", "");
    m_server.setAnswer(answer("0.0.1"));
    check(true);
    EXPECT_EQ(m_app->availableUpdate()->version, QStringLiteral("0.0.1"));
}

TEST_F(UpdateCheckTest, MessagesKeepTheLanguageOfTheMomentTheyAreSet)
{
    // Holding the answer keeps the check in its "Checking…" state while the language changes.
    m_server.setHold(true);
    QSignalSpy messages(m_app.get(), &AppState::updateCheckMessageChanged);
    m_app->checkForUpdates(true);
    EXPECT_EQ(message(), QStringLiteral("Checking…"));
    ASSERT_TRUE(waitUntil([&] { return m_server.requestCount() == 1; }));

    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(message(), QStringLiteral("Checking…")); // not redrawn in Chinese
    m_server.release();
    // Two messages: "Checking…" and the outcome, the latter in the language current when the
    // answer arrived.
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 2; }));
    EXPECT_EQ(message(), QStringLiteral("已是最新版本"));

    m_app->setLanguage(AppLanguage::En);
    EXPECT_EQ(message(), QStringLiteral("已是最新版本"));

    // A body that is not JSON fails the check; the failure text comes out in Chinese because that
    // is the language when it is set.
    m_server.setAnswer("not json");
    m_app->setLanguage(AppLanguage::Zh);
    check(true);
    EXPECT_EQ(message(), QStringLiteral("检查失败"));
}

TEST_F(UpdateCheckTest, UnreachableOrUnacceptableEndpointsFailTheCheck)
{
    struct Case
    {
        const char *what;
        QByteArray url;
    };
    const Case cases[] = {
        {"nothing listens", "http://127.0.0.1:1/api/version"},
        {"plain http to a remote host", "http://example.org/api/version"},
        {"not a URL", "::not a url::"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_environment.set("TVR_UPDATE_URL", c.url);
        check(true);
        EXPECT_EQ(message(), QStringLiteral("Check failed"));
    }
    // Every case points away from the local server, so it sees no request.
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST(UpdateCheckerTest, EndpointRules)
{
    // The second argument allows plain http only to a loopback host; https is accepted without it.
    EXPECT_TRUE(UpdateChecker::isAcceptableEndpoint(QUrl("https://updates.example.org/api/version"), false));
    EXPECT_FALSE(UpdateChecker::isAcceptableEndpoint(QUrl("http://127.0.0.1:8080/api/version"), false));
    EXPECT_TRUE(UpdateChecker::isAcceptableEndpoint(QUrl("http://127.0.0.1:8080/api/version"), true));
    EXPECT_TRUE(UpdateChecker::isAcceptableEndpoint(QUrl("http://localhost/api/version"), true));
    EXPECT_TRUE(UpdateChecker::isAcceptableEndpoint(QUrl("http://[::1]:9/api/version"), true));
    EXPECT_FALSE(UpdateChecker::isAcceptableEndpoint(QUrl("http://10.0.0.1/api/version"), true));
    EXPECT_FALSE(UpdateChecker::isAcceptableEndpoint(QUrl("ftp://127.0.0.1/api/version"), true));

    // The built-in endpoint is an https URL with the path /api/version.
    QProcessEnvironment environment;
    const std::optional<QUrl> builtIn = UpdateChecker::endpoint(environment);
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->scheme(), QStringLiteral("https"));
    EXPECT_EQ(builtIn->path(), QStringLiteral("/api/version"));
}
