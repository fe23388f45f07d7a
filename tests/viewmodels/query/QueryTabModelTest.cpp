#include "viewmodels/appstate/AppStateFixture.h"

#include "support/ConnectionHold.h"
#include "support/PgTestServer.h"
#include "viewmodels/QueryTabModel.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QSignalSpy>

using namespace appstate_test;

namespace {

class QueryTabModelTest : public AppStateTest
{
protected:
    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set (start scripts/pg-cluster.sh)";
        AppStateTest::SetUp();
        m_database = std::make_unique<appstate_test::ScratchDatabase>(QStringList{QStringLiteral("CREATE TABLE t (id int)")});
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

    // Runs the model's text and waits for the run to end.
    void runAndWait(const QString &sql, QueryTabModel::TextRange range = {})
    {
        m_model->setSql(sql);
        m_model->setSelectedRange(range);
        m_model->run();
        ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    }

    QList<HistoryStore::Entry> history() { return app().history().search(QString(), 50); }

    std::unique_ptr<appstate_test::ScratchDatabase> m_database;
    QueryTabModel *m_model = nullptr;
};

} // namespace

TEST_F(QueryTabModelTest, TwoStatementsGiveTwoResultsAndBothAreRecorded)
{
    QSignalSpy results(m_model, &QueryTabModel::resultsChanged);
    m_model->setSql(QStringLiteral("select 1; select 2 as two, 'x' as y"));
    // The held connection keeps the run in flight while it is looked at.
    ConnectionHold hold(app().db(), m_database->config());
    m_model->run();
    EXPECT_TRUE(m_model->isRunning());
    // Running, then, once the worker has taken up the hold's statement, what
    // the run waits behind.
    EXPECT_TRUE(m_model->statusText() == QStringLiteral("Running…") || m_model->waitingFor());
    ASSERT_TRUE(waitUntil([this] { return m_model->waitingFor().has_value(); }));
    EXPECT_EQ(m_model->statusText(), m_model->waitingFor()->en);
    hold.release();
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    // Cleared at the start, published once at the end.
    EXPECT_EQ(results.count(), 2);

    ASSERT_EQ(m_model->results().size(), 2);
    EXPECT_EQ(m_model->selectedResultIndex(), 1);
    EXPECT_FALSE(m_model->error());
    EXPECT_EQ(m_model->currentStatementSQL(), QStringLiteral("select 2 as two, 'x' as y"));
    const QueryResult *current = m_model->currentResult();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->columns, QStringList({QStringLiteral("two"), QStringLiteral("y")}));
    EXPECT_EQ(m_model->statusText(),
        QStringLiteral("#2/2 · 1 row · ") + QString::asprintf("%.1f", current->elapsedMS) + QStringLiteral(" ms"));

    m_model->setSelectedResultIndex(0);
    EXPECT_EQ(m_model->currentStatementSQL(), QStringLiteral("select 1"));
    EXPECT_TRUE(m_model->statusText().startsWith(QStringLiteral("#1/2 · 1 row · ")));
    m_model->setSelectedResultIndex(7); // out of range: the last result
    EXPECT_EQ(m_model->currentResult(), &m_model->results().last().result);
    EXPECT_FALSE(m_model->currentStatementSQL());

    app().setLanguage(AppLanguage::Zh);
    m_model->setSelectedResultIndex(0);
    EXPECT_TRUE(m_model->statusText().startsWith(QStringLiteral("#1/2 · 1 行 · ")));

    const QList<HistoryStore::Entry> entries = history();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].sql, QStringLiteral("select 1"));
    EXPECT_EQ(entries[0].sql, QStringLiteral("select 2 as two, 'x' as y"));
    EXPECT_TRUE(entries[0].ok && entries[1].ok);
    EXPECT_EQ(entries[0].connectionName, app().activeConfig()->displayName());
    EXPECT_EQ(entries[1].elapsedMS, m_model->results().first().result.elapsedMS);
}

TEST_F(QueryTabModelTest, TheFirstFailureStopsTheRun)
{
    runAndWait(QStringLiteral("select 1;\nselect * from missing_table;\ninsert into t values (1)"));

    ASSERT_EQ(m_model->results().size(), 1);
    EXPECT_EQ(m_model->results().first().sql, QStringLiteral("select 1"));
    EXPECT_EQ(m_model->selectedResultIndex(), 0);
    ASSERT_TRUE(m_model->error());
    EXPECT_TRUE(m_model->error()->en.startsWith(QStringLiteral("relation \"missing_table\" does not exist")))
        << m_model->error()->en.toStdString();
    EXPECT_TRUE(m_model->error()->en.endsWith(QStringLiteral("\n→ select * from missing_table")));
    EXPECT_EQ(m_model->statusText(), QStringLiteral("Failed"));

    const QList<HistoryStore::Entry> entries = history();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].sql, QStringLiteral("select 1"));
    EXPECT_TRUE(entries[1].ok);
    EXPECT_EQ(entries[0].sql, QStringLiteral("select * from missing_table"));
    EXPECT_FALSE(entries[0].ok);
    EXPECT_EQ(entries[0].elapsedMS, 0);

    // The third statement never reached the server.
    const QueryResult count = await(app().db().execute(QStringLiteral("select count(*) from t")));
    EXPECT_EQ(count.rows.value(0, 0), QStringLiteral("0"));

    // The error carries the failing statement's first 120 characters only.
    QString longStatement = QStringLiteral("select * from missing_table where ");
    while (longStatement.size() < 300)
        longStatement += QStringLiteral("1 = 1 and ");
    longStatement += QStringLiteral("true");
    runAndWait(longStatement);
    EXPECT_TRUE(m_model->error()->en.endsWith(QStringLiteral("\n→ ") + longStatement.left(120)));
    EXPECT_TRUE(m_model->results().isEmpty());
}

TEST_F(QueryTabModelTest, TheSelectionIsMeasuredInUtf16Units)
{
    // The emoji takes two UTF-16 units (one user-visible character).
    const QString sql = QStringLiteral("select '😀'; select 2 as picked");
    const qsizetype start = sql.indexOf(QStringLiteral("select 2"));
    ASSERT_EQ(start, 13);
    runAndWait(sql, {start, sql.size() - start});
    ASSERT_EQ(m_model->results().size(), 1);
    EXPECT_EQ(m_model->results().first().sql, QStringLiteral("select 2 as picked"));
    EXPECT_EQ(m_model->currentResult()->rows.value(0, 0), QStringLiteral("2"));
    EXPECT_FALSE(m_model->currentStatementSQL());
    EXPECT_FALSE(m_model->statusText().startsWith(QLatin1Char('#')));

    // The emoji itself selected.
    runAndWait(sql, {0, 11});
    ASSERT_EQ(m_model->results().size(), 1);
    EXPECT_EQ(m_model->currentResult()->rows.value(0, 0), QStringLiteral("😀"));

    // A selection reaching past the text (the text was shortened): all of it.
    runAndWait(sql, {start, sql.size()});
    EXPECT_EQ(m_model->results().size(), 2);
}

TEST_F(QueryTabModelTest, RunsThatDoNothing)
{
    runAndWait(QStringLiteral("select 1"));
    ASSERT_EQ(m_model->results().size(), 1);

    // No statement: nothing changes, not even the signals.
    QSignalSpy running(m_model, &QueryTabModel::isRunningChanged);
    for (const QString &text : {QString(), QStringLiteral("  \n "), QStringLiteral(" ; ;; ")}) {
        m_model->setSql(text);
        m_model->run();
    }
    EXPECT_EQ(running.count(), 0);
    EXPECT_EQ(m_model->results().size(), 1);

    // A second run while one is under way.
    m_model->setSql(QStringLiteral("select pg_sleep(0.3)"));
    m_model->run();
    m_model->setSql(QStringLiteral("select 1; select 2; select 3"));
    m_model->run();
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    EXPECT_EQ(m_model->results().size(), 1);
    EXPECT_EQ(history().size(), 2);
}

// A COPY to the client ran on the server (here with a side effect): the run
// reports it executed with its tag and goes on; a retry would insert twice.
TEST_F(QueryTabModelTest, CopyToStdoutIsExecutedAndTheRunGoesOn)
{
    runAndWait(QStringLiteral("COPY (INSERT INTO t VALUES (7), (8) RETURNING id) TO STDOUT;\n"
                              "COPY (SELECT 1 WHERE false) TO STDOUT;\n"
                              "select count(*) from t"));
    EXPECT_FALSE(m_model->error()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
    ASSERT_EQ(m_model->results().size(), 3);
    EXPECT_EQ(m_model->results().at(2).result.rows.value(0, 0), QStringLiteral("2"));

    m_model->setSelectedResultIndex(0);
    const QueryResult *copied = m_model->currentResult();
    EXPECT_EQ(copied->columns, QStringList{QStringLiteral("COPY")});
    ASSERT_EQ(copied->rows.rowCount(), 2);
    EXPECT_EQ(copied->rows.value(1, 0), QStringLiteral("8"));
    EXPECT_EQ(m_model->statusText(),
              QStringLiteral("#1/3 · COPY 2 · ") + QString::asprintf("%.1f", copied->elapsedMS) + QStringLiteral(" ms"));
    m_model->setSelectedResultIndex(1);
    EXPECT_TRUE(m_model->statusText().startsWith(QStringLiteral("#2/3 · COPY 0 · ")));

    const QList<HistoryStore::Entry> entries = history();
    ASSERT_EQ(entries.size(), 3);
    for (const HistoryStore::Entry &entry : entries)
        EXPECT_TRUE(entry.ok) << entry.sql.toStdString();
}

// Each piece runs as its own statement; a piece of only comments after a
// failure inside a transaction is executed with no rows (as psql, which
// never sends it), not refused with 25P02.
TEST_F(QueryTabModelTest, ACommentOnlyPieceInsideAFailedTransactionIsExecuted)
{
    const QString script = QStringLiteral("BEGIN; SELECT 1/0; -- note");
    runAndWait(script);
    ASSERT_TRUE(m_model->error());
    EXPECT_TRUE(m_model->error()->en.endsWith(QStringLiteral("→ SELECT 1/0")));

    const qsizetype comment = script.indexOf(QStringLiteral("--"));
    runAndWait(script, {comment, script.size() - comment});
    EXPECT_FALSE(m_model->error()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
    ASSERT_EQ(m_model->results().size(), 1);
    EXPECT_TRUE(m_model->currentResult()->columns.isEmpty());
    EXPECT_TRUE(m_model->statusText().startsWith(QStringLiteral("0 rows · ")));
    EXPECT_TRUE(history().first().ok);

    // The transaction is still the failed one until it is ended.
    runAndWait(QStringLiteral("SELECT 2"));
    ASSERT_TRUE(m_model->error());
    runAndWait(QStringLiteral("ROLLBACK; SELECT 3"));
    EXPECT_FALSE(m_model->error());
}

TEST_F(QueryTabModelTest, CancelEndsTheRunningStatementAsAFailure)
{
    m_model->setSql(QStringLiteral("select 1; select pg_sleep(10); select 3"));
    QElapsedTimer timer;
    timer.start();
    m_model->run();
    // Wait until the sleep is on the server.
    ASSERT_TRUE(waitUntil([&] {
        DatabaseService observer;
        try {
            await(observer.connect(serverConfig(m_database->name()), QString()));
            const QueryResult active = await(observer.execute(QStringLiteral(
                "select count(*) from pg_stat_activity where query like 'select pg_sleep(10)%' and state = 'active'")));
            observer.disconnect();
            return active.rows.value(0, 0) == QStringLiteral("1");
        } catch (...) {
            return false;
        }
    }));
    m_model->cancel();
    EXPECT_TRUE(m_model->isRunning()); // cancel changes no field
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }, 5000));
    EXPECT_LT(timer.elapsed(), 8000);

    ASSERT_TRUE(m_model->error());
    EXPECT_TRUE(m_model->error()->en.contains(QStringLiteral("canceling statement due to user request")))
        << m_model->error()->en.toStdString();
    EXPECT_TRUE(m_model->error()->en.endsWith(QStringLiteral("\n→ select pg_sleep(10)")));
    EXPECT_EQ(m_model->results().size(), 1);
    const QList<HistoryStore::Entry> entries = history();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0].ok);

    // The connection still serves the next run.
    runAndWait(QStringLiteral("select 3"));
    EXPECT_FALSE(m_model->error());
}

// The user's own COMMIT, cut off by the end of the session while it waits:
// the server may have committed, so the run says the outcome is unknown and
// the history records it so; the next statement runs on a new session
// without a word about a rolled-back transaction.
TEST_F(QueryTabModelTest, ACommitCutOffInsideATransactionHasAnUnknownOutcome)
{
    runAndWait(QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$BEGIN PERFORM pg_sleep(60); RETURN NULL; END$$; "
                              "CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED "
                              "FOR EACH ROW EXECUTE FUNCTION slow(); BEGIN; INSERT INTO t VALUES (1)"));
    ASSERT_FALSE(m_model->error()) << m_model->error()->en.toStdString();
    // A session of its own watches the server and ends the COMMIT's session.
    auto elsewhere = [this](const QString &sql) {
        DatabaseService other;
        await(other.connect(serverConfig(m_database->name()), QString()));
        const QueryResult result = await(other.execute(sql));
        other.disconnect();
        return result.rows.value(0, 0);
    };
    const QString commitRunning = QStringLiteral(
        "pg_stat_activity WHERE query = 'COMMIT' AND state = 'active' AND datname = current_database()");
    m_model->setSql(QStringLiteral("COMMIT"));
    m_model->setSelectedRange({});
    m_model->run();
    ASSERT_TRUE(waitUntil([&] {
        return elsewhere(QStringLiteral("SELECT count(*) FROM ") + commitRunning) == QStringLiteral("1");
    }));
    elsewhere(QStringLiteral("SELECT pg_terminate_backend(pid) FROM ") + commitRunning);
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));

    ASSERT_TRUE(m_model->error());
    EXPECT_EQ(m_model->error()->en,
              QStringLiteral("The connection was lost while COMMIT was running, so it is unknown whether the changes "
                             "were committed. Check the data on the server before you commit again.\n→ COMMIT"));
    EXPECT_EQ(m_model->statusText(), QStringLiteral("Outcome unknown"));
    const QList<HistoryStore::Entry> entries = history();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries[0].sql, QStringLiteral("COMMIT"));
    EXPECT_FALSE(entries[0].ok);
    EXPECT_TRUE(entries[0].outcomeUnknown);

    runAndWait(QStringLiteral("SELECT 4"));
    EXPECT_FALSE(m_model->error()) << m_model->error()->en.toStdString();
}

TEST_F(QueryTabModelTest, SearchHistoryFindsRecordedStatements)
{
    runAndWait(QStringLiteral("select 'needle'; select 'hay'"));
    const QList<HistoryStore::Entry> found = m_model->searchHistory(QStringLiteral("NEEDLE"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().sql, QStringLiteral("select 'needle'"));
}

TEST_F(QueryTabModelTest, AClosedTabsRunStillEndsAndIsRecorded)
{
    std::shared_ptr<QueryTabModel> model = app().tabs().first().sharedQueryModel();
    QPointer<QueryTabModel> watch(model.get());
    model->setSql(QStringLiteral("select pg_sleep(0.2); select 'after close'"));
    model->run();
    app().closeTab(model->id());
    model.reset();
    m_model = nullptr;
    ASSERT_TRUE(waitUntil([&] { return watch.isNull(); }));
    const QList<HistoryStore::Entry> entries = history();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].sql, QStringLiteral("select 'after close'"));
}

TEST_F(QueryTabModelTest, ARunWhoseApplicationStateWentAwayEndsAsAFailure)
{
    std::shared_ptr<QueryTabModel> model = app().tabs().first().sharedQueryModel();
    // The connection stays busy until the gate has a row, so the run cannot
    // end before it is looked at, however fast the server answers.
    PgTestServer::exec(m_database->name(), QStringLiteral("CREATE TABLE gate ()"));
    app().db().execute(QStringLiteral(
        "DO $$BEGIN WHILE NOT EXISTS (SELECT FROM gate) LOOP PERFORM pg_sleep(0.01); END LOOP; END$$"));
    model->setSql(QStringLiteral("select 1; select 2"));
    model->run();
    ASSERT_TRUE(model->isRunning());
    // Opened on a connection of the test's own that handles no event.
    PgTestServer::exec(m_database->name(), QStringLiteral("INSERT INTO gate DEFAULT VALUES"));
    // The first statement ends on the worker while no event is handled; its
    // result reaches the run only after the application state is gone.
    QDeadlineTimer deadline(30000);
    while (!app().db().isIdle() && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(app().db().isIdle());
    m_app.reset();
    m_model = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
    ASSERT_TRUE(model->error().has_value());
    EXPECT_TRUE(model->error()->en.endsWith(QStringLiteral("\n→ select 2"))) << model->error()->en.toStdString();
    EXPECT_EQ(model->results().size(), 1);
    EXPECT_EQ(model->statusText(), QStringLiteral("Failed"));
}

TEST(QueryTabModelPlainTest, TitleAndStatusWithoutAServer)
{
    QTemporaryDir folder;
    auto app = std::make_unique<AppState>(servicesIn(folder));
    QueryTabModel model(app.get());

    struct Case
    {
        QString sql;
        QString title;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Query")},
        {QStringLiteral(" \n\t "), QStringLiteral("Query")},
        {QStringLiteral("  \nselect * from t where id = 1"), QStringLiteral("select * from t wh")},
        {QStringLiteral("select 1"), QStringLiteral("select 1")},
        // Inner line breaks stay; a flag or an accented letter counts once.
        {QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("🇨🇳e\u0301😀abcdefghijklmnopq"), QStringLiteral("🇨🇳e\u0301😀abcdefghijklmno")},
        // The title reads only the start of the text, yet a last character
        // whose marks run on far past 18 units keeps all of them.
        {QString(17, QLatin1Char('a')) + QLatin1Char('e') + QString(40, QChar(0x0301)) + QStringLiteral("xyz"),
         QString(17, QLatin1Char('a')) + QLatin1Char('e') + QString(40, QChar(0x0301))},
    };
    for (const Case &c : cases) {
        model.setSql(c.sql);
        EXPECT_EQ(model.title(), c.title) << c.sql.toStdString();
    }
    EXPECT_EQ(model.statusText(), QString());
    EXPECT_FALSE(model.currentResult());

    // The chip's preview: the trimmed text's start, "…" only when it goes on.
    model.setSql(QStringLiteral("  select 1\n"));
    EXPECT_EQ(model.sqlPreview(18), QStringLiteral("select 1"));
    model.setSql(QStringLiteral("select * from t where id = 1"));
    EXPECT_EQ(model.sqlPreview(10), QStringLiteral("select * f…"));

    // An edit as a range; a range past the end is clamped to the text.
    model.replaceSql(7, 1, QStringLiteral("id"));
    EXPECT_EQ(model.sql(), QStringLiteral("select id from t where id = 1"));
    model.replaceSql(28, 100, QStringLiteral("2;"));
    EXPECT_EQ(model.sql(), QStringLiteral("select id from t where id = 2;"));

    app->setLanguage(AppLanguage::Zh);
    model.setSql(QString());
    EXPECT_EQ(model.title(), QStringLiteral("查询"));

    // Without the application state: English, and nothing runs.
    app.reset();
    EXPECT_EQ(model.title(), QStringLiteral("Query"));
    model.setSql(QStringLiteral("select 1"));
    model.run();
    EXPECT_FALSE(model.isRunning());
    model.cancel();
    EXPECT_TRUE(model.searchHistory(QStringLiteral("select")).isEmpty());
}
