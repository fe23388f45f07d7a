#include "ConnectedWindowFixture.h"

#include "services/db/DatabaseService.h"
#include "support/RunTask.h"
#include "viewmodels/QueryTabModel.h"
#include "views/tabletab/MessageBanner.h"

#include <QLabel>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// What the window says while work waits behind another tab's, and when work
// fails for a reason the application met or caused itself: in the window's
// own widgets, in both languages, against the real server with a second
// session beside it (as psql would be).
class WaitsAndFailuresTest : public ConnectedWindowTest
{
protected:
    // A session of its own, holding what lock takes inside a transaction
    // until it goes.
    std::unique_ptr<DatabaseService> holding(const QString &lock)
    {
        auto out = std::make_unique<DatabaseService>();
        TestTask::run(out->connect(m_database->config(), QString()));
        TestTask::run(out->execute(QStringLiteral("BEGIN")));
        TestTask::run(out->execute(lock));
        return out;
    }

    qint32 pid() const { return app()->db().backendPID().value_or(0); }

    QueryTabModel *query() const
    {
        app()->setSelectedTabID(m_queryTab);
        return app()->selectedTab()->queryModel();
    }

    QString statusText() const
    {
        const QLabel *label = shown<QLabel>("statusText");
        return label ? label->text() : QString();
    }
};

// A query run while another tab's commit waits for a lock held elsewhere
// says what it waits for, in the interface language, and runs once the
// commit has ended.
TEST_F(WaitsAndFailuresTest, AQueryBehindACommitSaysWhatItWaitsFor)
{
    auto lock = holding(QStringLiteral("SELECT * FROM items WHERE id = 1 FOR UPDATE"));
    m_table->setCell(0, 1, QStringLiteral("committed"));
    m_table->commit();
    ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("UPDATE")));

    QueryTabModel *tab = query();
    tab->setSql(QStringLiteral("select 42"));
    tab->run();
    const InterfaceText waiting{QStringLiteral("Waiting for the commit of “items”…"),
                                QStringLiteral("正在等待“items”的提交…")};
    for (const AppLanguage language : {AppLanguage::En, AppLanguage::Zh}) {
        app()->setLanguage(language);
        EXPECT_TRUE(waitUntil([&] { return statusText() == waiting.in(language); }, 20000)) << statusText().toStdString();
    }
    EXPECT_TRUE(tab->isRunning());

    lock.reset();
    ASSERT_TRUE(waitUntil([&] { return !tab->isRunning(); }, 20000));
    EXPECT_FALSE(tab->error());
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("1 行"))) << statusText().toStdString();
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_database->scalar(QStringLiteral("SELECT name FROM items WHERE id = 1")), QStringLiteral("committed"));
}

// A reload of the table tab while a query tab's statement runs empties the
// grid for the wait, and the tab says why and what it waits for; the rows
// come back once the statement has ended.
TEST_F(WaitsAndFailuresTest, AReloadBehindAQueryTabsStatementSaysWhy)
{
    auto lock = holding(QStringLiteral("SELECT pg_advisory_xact_lock(41)"));
    QueryTabModel *tab = query();
    tab->setSql(QStringLiteral("select pg_advisory_xact_lock(41)"));
    tab->run();
    ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("select pg_advisory_xact_lock")));

    app()->setSelectedTabID(m_tableTab);
    auto *reload = shown<QToolButton>("reload");
    ASSERT_TRUE(reload);
    QTest::mouseClick(reload, Qt::LeftButton);
    const InterfaceText waiting{QStringLiteral("Reading the rows: Waiting for query “select pg_advisory”…"),
                                QStringLiteral("正在读取数据：正在等待查询“select pg_advisory”…")};
    for (const AppLanguage language : {AppLanguage::En, AppLanguage::Zh}) {
        app()->setLanguage(language);
        EXPECT_TRUE(waitUntil(
            [&] {
                const MessageBanner *banner = shown<MessageBanner>("infoBanner");
                return banner && banner->text() == waiting.in(language);
            },
            20000));
    }
    EXPECT_TRUE(m_table->isLoading());

    lock.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_table->rows().rowCount(), 40);
    EXPECT_FALSE(m_table->waitingFor());
    EXPECT_EQ(shown<MessageBanner>("infoBanner"), nullptr);
}

// Failures the application meets or causes itself, as the query tab shows
// them in Chinese: our sentence first, then the server's words.
TEST_F(WaitsAndFailuresTest, FailuresOfOurOwnAreSaidFirstInTheInterfaceLanguage)
{
    m_database->exec(QStringLiteral("DROP ROLE IF EXISTS tvr_window_reader; CREATE ROLE tvr_window_reader"));
    std::unique_ptr<DatabaseService> lock;
    QueryTabModel *tab = query();
    const auto runTab = [&](const QString &sql) {
        tab->setSql(sql);
        tab->run();
    };
    const auto waitForSleep = [&] {
        ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("select pg_sleep")));
    };
    struct Case
    {
        const char *name;
        std::function<void()> fail;
        QString sentence;
        QString serverWords;
    };
    const Case cases[] = {
        {"Stop",
         [&] {
             runTab(QStringLiteral("select pg_sleep(60)"));
             waitForSleep();
             QTest::mouseClick(shown<QToolButton>("stopButton"), Qt::LeftButton);
         },
         QStringLiteral("你已停止该语句。"), QStringLiteral("canceling statement due to user request")},
        {"lock timeout",
         [&] {
             lock = holding(QStringLiteral("LOCK TABLE items IN ACCESS EXCLUSIVE MODE"));
             runTab(QStringLiteral("SET lock_timeout = '200ms'"));
             ASSERT_TRUE(waitUntil([&] { return !tab->isRunning(); }, 20000));
             runTab(QStringLiteral("select * from items"));
         },
         QStringLiteral("语句所需的锁被其他会话持有，语句已停止等待（lock_timeout 或 NOWAIT）。"),
         QStringLiteral("canceling statement due to lock timeout")},
        {"pg_terminate_backend",
         [&] {
             runTab(QStringLiteral("select pg_sleep(60)"));
             waitForSleep();
             PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid()));
         },
         QStringLiteral("服务器结束了此会话：管理员结束了它，或服务器正在关闭。"),
         QStringLiteral("terminating connection due to administrator command")},
        {"a privilege refused",
         [&] {
             runTab(QStringLiteral("SET ROLE tvr_window_reader"));
             ASSERT_TRUE(waitUntil([&] { return !tab->isRunning(); }, 20000));
             runTab(QStringLiteral("select * from items"));
         },
         QStringLiteral("服务器拒绝执行：当前连接的用户没有所需的权限。"), QStringLiteral("permission denied for table items")},
    };
    app()->setLanguage(AppLanguage::Zh);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.fail();
        ASSERT_TRUE(waitUntil([&] { return !tab->isRunning(); }, 20000));
        const QLabel *label = shown<QLabel>("errorText");
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->text().startsWith(c.sentence + QLatin1Char('\n'))) << label->text().toStdString();
        EXPECT_TRUE(label->text().contains(c.serverWords)) << label->text().toStdString();
        lock.reset();
    }
    runTab(QStringLiteral("RESET ROLE"));
    ASSERT_TRUE(waitUntil([&] { return !tab->isRunning(); }, 20000));
    EXPECT_FALSE(tab->error());
    m_database->exec(QStringLiteral("DROP ROLE tvr_window_reader"));
}

} // namespace
