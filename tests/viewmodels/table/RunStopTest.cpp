/*
 * Checks that a Stop ends a run in a query tab or the SQL bar: no later statement starts, the
 * closing INSERT into landed never lands, the results before the Stop are kept, and the error says
 * where the run was stopped. WatchedContext passes each call through to the AppState and then
 * calls onRecord, so a test can cancel at the exact moment one statement has been recorded. script
 * builds a long run whose last statement is the INSERT, so the landed count shows whether the run
 * got to its end. The last test sends the session through a GatedProxy so that the cancel cannot
 * reach the server.
 */
#include "TableTabFixture.h"

#include "services/sql/TextPrinters.h"

#include "services/db/DatabaseService.h"
#include "support/GatedProxy.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"
#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TabContext.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The application state as a tab sees it, telling the test of every
// statement recorded: the moment one statement of a run has ended and the
// next has not been sent.
class WatchedContext : public TabContext
{
public:
    explicit WatchedContext(AppState &app)
        : m_app(app)
    {
    }
    DatabaseService &db() const override { return m_app.db(); }
    HistoryStore &history() const override { return m_app.history(); }
    void recordHistory(const QString &sql, double elapsedMS, bool ok) override
    {
        // The history entry is recorded before the hook runs, so a cancel made in the hook comes
        // after this statement is recorded and before the next one is sent.
        m_app.recordHistory(sql, elapsedMS, ok);
        if (onRecord)
            onRecord(sql);
    }
    void recordUnknownOutcome(const QString &sql, double elapsedMS) override
    {
        m_app.recordUnknownOutcome(sql, elapsedMS);
    }
    AppLanguage language() const override { return m_app.language(); }
    // Table pages are ignored because these tests only watch statements.
    void noteTablePage(TablePage) override {}

    // Empty unless a case sets it, and checked before each call; it receives the SQL text of each
    // recorded statement.
    std::function<void(const QString &)> onRecord;

private:
    AppState &m_app;
};

// A Stop ends the run it belongs to: whenever it comes, no later statement
// of the run starts. The server is asked what landed.
class RunStopTest : public TableTabFixture
{
protected:
    void SetUp() override
    {
        TableTabFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        execElsewhere(QStringLiteral("CREATE TABLE landed (v int)"));
    }

    QString landed()
    {
        // Read on a session of its own, so it counts only rows the run committed on the server.
        return PgTestServer::scalar(m_database, QStringLiteral("SELECT count(*) FROM landed"));
    }
    // Gives 0 when there is no backend PID, and then waitForActive has no session to find.
    qint32 pid() { return m_app->db().backendPID().value_or(0); }
};

// A script of many short statements and an INSERT at the end.
QString script(int statements, const QString &middle = {})
{
    QStringList parts;
    for (int i = 1; i <= statements; ++i)
        parts << (i == statements / 2 && !middle.isEmpty() ? middle : QStringLiteral("SELECT %1, pg_sleep(0.002)").arg(i));
    parts << QStringLiteral("INSERT INTO landed VALUES (1)");
    // 60 statements plus the INSERT make 61 parts, and the INSERT always comes last.
    return parts.join(QStringLiteral(";\n"));
}

} // namespace

TEST_F(RunStopTest, AStopBeforeDuringOrBetweenTheStatementsOfARunEndsIt)
{
    enum class When { BeforeTheFirst, DuringOne, Between, AfterMs };
    struct Case
    {
        const char *name;
        When when;
        int ms = 0;
    };
    const Case cases[] = {
        {"before the first statement is sent", When::BeforeTheFirst},
        {"while a statement runs", When::DuringOne},
        {"between two statements", When::Between},
        {"at once", When::AfterMs, 0},
        {"after 5 ms", When::AfterMs, 5},
        {"after 20 ms", When::AfterMs, 20},
        {"after 60 ms", When::AfterMs, 60},
    };
    // 60 statements of at least 2 ms each take at least 120 ms on the server, which is longer than
    // the largest AfterMs delay of 60 ms.
    constexpr int statements = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WatchedContext context(*m_app);
        QueryTabModel query(&context);
        query.setSql(script(statements, c.when == When::DuringOne ? QStringLiteral("SELECT pg_sleep(30)") : QString()));
        std::unique_ptr<ConnectionHold> hold;
        // The held connection makes the run queue before its first statement, so the cancel comes
        // before anything is sent.
        if (c.when == When::BeforeTheFirst)
            hold = holdConnection();
        if (c.when == When::Between) {
            // Cancelling when statement 7 is recorded means 7 results are kept and the error names
            // statement 8.
            context.onRecord = [&query](const QString &sql) {
                if (sql == QStringLiteral("SELECT 7, pg_sleep(0.002)"))
                    query.cancel();
            };
        }
        query.run();
        // A run counts as running at once, even while it waits for a held connection.
        ASSERT_TRUE(query.isRunning());
        if (c.when == When::BeforeTheFirst)
            query.cancel();
        if (c.when == When::DuringOne) {
            ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("SELECT pg_sleep(30)")));
            query.cancel();
        }
        // The timer uses query as its context, so the lambda is not called if query is gone.
        if (c.when == When::AfterMs)
            QTimer::singleShot(c.ms, &query, [&query] { query.cancel(); });
        // The hold is released only after the cancel, so the queued run finds itself stopped and
        // sends nothing.
        hold.reset();
        ASSERT_TRUE(waitFor([&] { return !query.isRunning(); }));

        EXPECT_EQ(landed(), QStringLiteral("0"));
        EXPECT_EQ(query.runEnd(), QueryTabModel::RunEnd::Stopped);
        EXPECT_EQ(query.statusText(), QStringLiteral("Stopped"));
        ASSERT_TRUE(query.error());
        // The results before the Stop are kept, one per statement that ran.
        switch (c.when) {
        case When::BeforeTheFirst:
            EXPECT_TRUE(query.results().isEmpty());
            EXPECT_TRUE(query.error()->en.startsWith(QStringLiteral("The statement was stopped before it was sent")))
                << query.error()->en.toStdString();
            break;
        case When::DuringOne:
            // 60 / 2 - 1 = 29 results, one for each SELECT before pg_sleep(30).
            EXPECT_EQ(query.results().size(), statements / 2 - 1);
            EXPECT_TRUE(query.error()->en.startsWith(QStringLiteral("You stopped the statement.\n"
                                                                    "canceling statement due to user request")))
                << query.error()->en.toStdString();
            EXPECT_TRUE(query.error()->en.endsWith(QStringLiteral("→ SELECT pg_sleep(30)")));
            break;
        case When::Between:
            EXPECT_EQ(query.results().size(), 7);
            EXPECT_EQ(query.error()->en, QStringLiteral("Stopped: the statements from here on were not run\n"
                                                        "→ SELECT 8, pg_sleep(0.002)"));
            break;
        case When::AfterMs:
            // The exact stopping point depends on timing, so this case only checks that the run
            // did not finish.
            EXPECT_LT(query.results().size(), statements);
            break;
        }
    }
}

// The SQL bar's statement is stopped before it is sent (it waits behind
// other work) or while it runs; either way its INSERT never lands.
TEST_F(RunStopTest, TheSqlBarsStatementStopsBeforeOrWhileItRuns)
{
    execElsewhere(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY)"));
    auto tab = openLoaded(QStringLiteral("t"), {QStringLiteral("id")});
    struct Case
    {
        const char *name;
        bool queued;
        const char *error;
    };
    const Case cases[] = {
        {"waiting for the connection", true, "The statement was stopped before it was sent"},
        {"running", false, "You stopped the statement.\ncanceling statement due to user request"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ConnectionHold> hold;
        if (c.queued)
            hold = holdConnection();
        tab->setSqlText(QStringLiteral("INSERT INTO landed SELECT 1 FROM pg_sleep(30)"));
        tab->runSQL();
        ASSERT_TRUE(tab->isRunningStatement());
        if (!c.queued) {
            // Waiting until the server runs the INSERT makes the Stop a cancel of a running
            // statement.
            ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("INSERT INTO landed")));
        }
        tab->stopStatement();
        hold.reset();
        ASSERT_TRUE(settle(*tab));
        EXPECT_FALSE(tab->isRunningStatement());
        ASSERT_TRUE(tab->error());
        EXPECT_TRUE(tab->error()->en.startsWith(QString::fromUtf8(c.error))) << tab->error()->en.toStdString();
        EXPECT_EQ(landed(), QStringLiteral("0"));
        const QList<HistoryStore::Entry> entries = history(1);
        // The stopped statement is recorded once, as failed.
        ASSERT_EQ(entries.size(), 1);
        EXPECT_FALSE(entries.constFirst().ok);
    }
}

// A Stop the server cannot be reached for ends the run once its bound has
// passed: the session is closed under the statement (which the server then
// ends), the user is told so, and the next run opens a new session.
TEST_F(RunStopTest, AStopThatCannotReachTheServerClosesTheSessionAndSaysSo)
{
    // Connecting the session through this proxy lets the test block new connections to the server.
    GatedProxy hop(PgTestServer::host(), quint16(PgTestServer::port()));
    hop.open();
    ConnectionConfig throughHop = m_config;
    throughHop.port = hop.port();
    m_app->db().disconnect();
    TestTask::run(m_app->db().connect(throughHop, QString()));
    // The old backend's PID is kept so the test can check that the server ends it and that the
    // next run gets a different session.
    const qint32 session = pid();

    QueryTabModel query(m_app.get());
    query.setSql(QStringLiteral("SELECT pg_sleep(60); INSERT INTO landed VALUES (1)"));
    query.run();
    ASSERT_TRUE(PgTestServer::waitForActive(session, QStringLiteral("SELECT pg_sleep(60)")));
    // New connections are held from here on, so the cancel request cannot reach the server.
    hop.setHoldingNew(true);
    query.cancel();
    // 30 s leaves room for the 10 s bound named in the error text.
    ASSERT_TRUE(waitFor([&] { return !query.isRunning(); }, 30000));

    EXPECT_EQ(query.runEnd(), QueryTabModel::RunEnd::Stopped);
    ASSERT_TRUE(query.error());
    EXPECT_TRUE(query.error()->en.startsWith(QStringLiteral("Stop did not take effect within 10 s")))
        << query.error()->en.toStdString();
    EXPECT_TRUE(query.error()->zh.startsWith(QStringLiteral("停止未在 10 秒内生效"))) << query.error()->zh.toStdString();
    // Polled from the postgres database until the old backend is gone, which shows the session was
    // closed under the statement.
    EXPECT_TRUE(waitFor([&] {
        return PgTestServer::scalar(QStringLiteral("postgres"),
                                    QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(session))
            == QStringLiteral("0");
    })) << "the server still runs the statement";
    EXPECT_EQ(landed(), QStringLiteral("0"));

    // New connections are let through again so the next run can open a new session.
    hop.setHoldingNew(false);
    query.setSql(QStringLiteral("SELECT 1"));
    query.run();
    ASSERT_TRUE(waitFor([&] { return !query.isRunning(); }));
    EXPECT_FALSE(query.error());
    EXPECT_NE(pid(), session);
}
