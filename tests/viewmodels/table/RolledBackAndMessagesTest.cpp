#include "TableTabFixture.h"

#include "services/sql/TextPrinters.h"

#include "support/PgTestServer.h"
#include "support/RunTask.h"
#include "viewmodels/QueryTabModel.h"

namespace {

// What the server said, and what became of a transaction, reach the tab the
// statement ran in: the query tab, the SQL bar, a commit's data page, an
// apply's structure pages.
class RolledBackAndMessagesTest : public TableTabFixture
{
protected:
    void SetUp() override
    {
        TableTabFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        execElsewhere(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v text);\n"
                                     "INSERT INTO t VALUES (1, 'one');\n"
                                     "CREATE FUNCTION speak() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                                     "BEGIN RAISE NOTICE 'row % becomes %', NEW.id, NEW.v; RETURN NEW; END $$;\n"
                                     "CREATE TRIGGER t_speaks BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION speak();"));
    }

    // Runs the text in a query tab and waits for the run's end.
    void runQuery(QueryTabModel &query, const QString &sql)
    {
        query.setSql(sql);
        query.run();
        ASSERT_TRUE(waitFor([&] { return !query.isRunning(); }));
    }
    QString onServer(const QString &sql) { return PgTestServer::scalar(m_database, sql); }
    // A transaction of the user's whose INSERT is in it and whose last
    // statement failed.
    void failTransaction()
    {
        exec(QStringLiteral("BEGIN"));
        exec(QStringLiteral("INSERT INTO t VALUES (2, 'two')"));
        try {
            TestTask::run(m_app->db().execute(QStringLiteral("SELECT 1/0")));
            ADD_FAILURE() << "SELECT 1/0 succeeded";
        } catch (const std::exception &) {
        }
    }
};

} // namespace

// The server's tag ROLLBACK answers COMMIT, END and COMMIT AND CHAIN of a
// failed transaction: in the query tab and in the SQL bar alike the status,
// the result and the history say it was rolled back, and the row is not
// stored. In a query tab the statements after it do not run: they were
// written for the transaction that is gone.
TEST_F(RolledBackAndMessagesTest, ACommitAnsweredWithRollbackIsToldAsRolledBack)
{
    auto tab = openLoaded(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")});
    for (const char *statement : {"COMMIT", "END", "COMMIT AND CHAIN"}) {
        for (const bool sqlBar : {false, true}) {
            SCOPED_TRACE(std::string(statement) + (sqlBar ? " in the SQL bar" : " in a query tab"));
            failTransaction();
            const QString text = QString::fromUtf8(statement);
            if (sqlBar) {
                tab->setSqlText(text);
                tab->runSQL();
                ASSERT_TRUE(settle(*tab));
                EXPECT_TRUE(tab->statementRolledBack());
                ASSERT_TRUE(tab->error());
                EXPECT_TRUE(tab->error()->en.startsWith(QStringLiteral("The server answered ROLLBACK")));
                EXPECT_TRUE(tab->error()->zh.startsWith(QStringLiteral("服务器应答 ROLLBACK")));
            } else {
                QueryTabModel query(m_app.get());
                runQuery(query, text + QStringLiteral("; INSERT INTO t VALUES (3, 'three')"));
                EXPECT_EQ(query.runEnd(), QueryTabModel::RunEnd::RolledBack);
                EXPECT_EQ(query.statusText(), QStringLiteral("Rolled back"));
                ASSERT_EQ(query.results().size(), 1);
                EXPECT_TRUE(query.results().constFirst().result.rolledBack);
                ASSERT_TRUE(query.error());
                EXPECT_EQ(query.error()->en, QStringLiteral("The transaction was rolled back, so the statements "
                                                            "after it were not run (they would have run outside it)\n"
                                                            "→ INSERT INTO t VALUES (3, 'three')"));
            }
            const QList<HistoryStore::Entry> entries = history(1);
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries.constFirst().sql, text);
            EXPECT_FALSE(entries.constFirst().ok);
            if (m_app->db().transactionState() != SessionTransaction::None)
                exec(QStringLiteral("ROLLBACK")); // the chained transaction
            EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
        }
    }

    // A COMMIT that commits is a success as before.
    QueryTabModel query(m_app.get());
    runQuery(query, QStringLiteral("BEGIN; INSERT INTO t VALUES (4, 'four'); COMMIT"));
    EXPECT_EQ(query.runEnd(), QueryTabModel::RunEnd::Completed);
    EXPECT_FALSE(query.results().constLast().result.rolledBack);
    EXPECT_TRUE(history(1).constFirst().ok);
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
}

// Each result of a query tab keeps its own warnings and notices; the failed
// statement's go with the error; the SQL bar shows those of its statement.
TEST_F(RolledBackAndMessagesTest, WarningsAndNoticesStayWithTheirStatement)
{
    QueryTabModel query(m_app.get());
    runQuery(query, QStringLiteral("COMMIT; SELECT 1; DO $$ BEGIN RAISE NOTICE 'third'; END $$; "
                                   "DO $$ BEGIN RAISE NOTICE 'fourth'; PERFORM 1/0; END $$"));
    ASSERT_EQ(query.results().size(), 3);
    EXPECT_EQ(query.results().at(0).result.messages.text().en,
              QStringLiteral("WARNING:  there is no transaction in progress"));
    EXPECT_TRUE(query.results().at(1).result.messages.isEmpty());
    EXPECT_EQ(query.results().at(2).result.messages.text().en, QStringLiteral("NOTICE:  third"));
    EXPECT_EQ(query.failureMessages().text().en, QStringLiteral("NOTICE:  fourth"));

    auto tab = openLoaded(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")});
    tab->setSqlText(QStringLiteral("COMMIT"));
    tab->runSQL();
    ASSERT_TRUE(settle(*tab));
    EXPECT_FALSE(tab->error());
    EXPECT_EQ(tab->serverMessages().text().en, QStringLiteral("WARNING:  there is no transaction in progress"));
    // Back to the table's rows, the statement's messages go with its result.
    tab->refresh();
    ASSERT_TRUE(settle(*tab));
    EXPECT_TRUE(tab->serverMessages().isEmpty());
}

// A trigger's notice during a commit of staged edits shows in its tab; so
// does the notice of a structure apply's statement.
TEST_F(RolledBackAndMessagesTest, ACommitsAndAnAppliesMessagesShowInTheirTab)
{
    auto tab = openLoaded(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")});
    tab->setCell(0, 1, QStringLiteral("uno"));
    tab->commit();
    ASSERT_TRUE(settle(*tab));
    EXPECT_FALSE(tab->error());
    EXPECT_EQ(onServer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("uno"));
    EXPECT_EQ(tab->serverMessages().text().en, QStringLiteral("NOTICE:  row 1 becomes uno"));

    TableStructureModel *structure = tab->structure();
    structure->stageStructureChange(QStringLiteral("ADD COLUMN"),
                                    QStringLiteral(R"(ALTER TABLE "public"."t" ADD COLUMN IF NOT EXISTS "v" text)"));
    structure->applyStructureChanges();
    ASSERT_TRUE(waitFor([&] { return !structure->isApplyingStructure(); }));
    EXPECT_FALSE(structure->structureError());
    EXPECT_EQ(structure->applyMessages().text().en,
              QStringLiteral("NOTICE:  column \"v\" of relation \"t\" already exists, skipping"));
}
