#include "DbTestSupport.h"

namespace {

class ServerMessagesTest : public ConnectedDb
{
protected:
    QString setupSql() const override
    {
        // A trigger that speaks as each row is written, and a deferred one
        // that speaks at COMMIT.
        return QStringLiteral(
            "CREATE TABLE t (v int);\n"
            "CREATE FUNCTION speak() RETURNS trigger LANGUAGE plpgsql AS $$\n"
            "BEGIN RAISE NOTICE '% row %', TG_WHEN, NEW.v; RETURN NEW; END $$;\n"
            "CREATE TRIGGER t_before BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION speak();\n"
            "CREATE CONSTRAINT TRIGGER t_at_commit AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED\n"
            "  FOR EACH ROW EXECUTE FUNCTION speak();");
    }

    static QStringList texts(const StatementMessages &messages)
    {
        QStringList out;
        for (const StatementMessage &message : messages.messages())
            out << message.severity + QStringLiteral(": ") + message.text;
        return out;
    }
};

} // namespace

TEST_F(ServerMessagesTest, EachStatementKeepsItsOwnWarningsAndNotices)
{
    // psql prints "WARNING:  there is no transaction in progress" for it.
    const QueryResult commit = run(QStringLiteral("COMMIT"));
    EXPECT_EQ(commit.commandTag, QStringLiteral("COMMIT"));
    EXPECT_FALSE(commit.rolledBack);
    EXPECT_EQ(commit.messages.text().en, QStringLiteral("WARNING:  there is no transaction in progress"));
    EXPECT_TRUE(run(QStringLiteral("SELECT 1")).messages.isEmpty()) << "the next statement starts without them";

    const QueryResult notice = run(QStringLiteral(
        "DO $$ BEGIN RAISE NOTICE 'first'; RAISE WARNING 'second' USING DETAIL = 'why', HINT = 'what'; END $$"));
    EXPECT_EQ(notice.messages.text().en,
              QStringLiteral("NOTICE:  first\nWARNING:  second\nDETAIL:  why\nHINT:  what"));

    // A statement that fails carries what it said before its error.
    const auto failed = databaseErrorOf(
        db.execute(QStringLiteral("DO $$ BEGIN RAISE NOTICE 'before'; PERFORM 1/0; END $$")));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->sqlState(), QStringLiteral("22012"));
    EXPECT_EQ(texts(failed->messages()), QStringList{QStringLiteral("NOTICE: before")});
}

// A notice raised in a loop keeps the first ones and counts the rest: the
// statement's memory does not grow with the loop.
TEST_F(ServerMessagesTest, ALoopOfNoticesIsBounded)
{
    const QueryResult loop = run(
        QStringLiteral("DO $$ BEGIN FOR i IN 1..20000 LOOP RAISE NOTICE 'n%', i; END LOOP; END $$"));
    ASSERT_EQ(loop.messages.messages().size(), StatementMessages::kept);
    EXPECT_EQ(loop.messages.messages().constFirst().text, QStringLiteral("n1"));
    EXPECT_EQ(loop.messages.messages().constLast().text, QStringLiteral("n100"));
    EXPECT_EQ(loop.messages.notKept(), 20000 - StatementMessages::kept);
    EXPECT_TRUE(loop.messages.text().en.endsWith(QStringLiteral("\n… and 19900 more (not kept)")));
    EXPECT_TRUE(loop.messages.text().zh.endsWith(QStringLiteral("\n…… 另有 19900 条（未保留）")));

    // One message of a megabyte is kept cut.
    const QueryResult large = run(QStringLiteral("DO $$ BEGIN RAISE NOTICE '%', repeat('x', 1000000); END $$"));
    ASSERT_EQ(large.messages.messages().size(), 1);
    EXPECT_EQ(large.messages.messages().constFirst().text.size(), StatementMessages::keptLength + 1);
}

// A batch gives back what every one of its statements drew, COMMIT's
// deferred triggers included; a batch that fails gives it with its error.
TEST_F(ServerMessagesTest, ABatchGivesTheMessagesOfAllItsStatements)
{
    const BatchOutcome outcome = TestTask::run(db.executeInTransaction(
        QStringList{QStringLiteral("INSERT INTO t VALUES (1)"), QStringLiteral("INSERT INTO t VALUES (2)")}));
    EXPECT_EQ(outcome.end, BatchEnd::Committed);
    EXPECT_EQ(texts(outcome.messages),
              (QStringList{QStringLiteral("NOTICE: BEFORE row 1"), QStringLiteral("NOTICE: BEFORE row 2"),
                           QStringLiteral("NOTICE: AFTER row 1"), QStringLiteral("NOTICE: AFTER row 2")}));

    const auto failed = databaseErrorOf(db.executeInTransaction(
        QStringList{QStringLiteral("INSERT INTO t VALUES (3)"), QStringLiteral("INSERT INTO t VALUES (1/0)")}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(texts(failed->messages()), QStringList{QStringLiteral("NOTICE: BEFORE row 3")});
    EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
}

// The server's tag tells what became of a transaction a statement asked to
// keep: ROLLBACK to COMMIT, END, COMMIT AND CHAIN or PREPARE TRANSACTION of
// a failed transaction means nothing of it was kept. A ROLLBACK asked for is
// no such case, nor a COMMIT outside a transaction.
TEST_F(ServerMessagesTest, ACommitAnsweredWithRollbackIsToldByItsTag)
{
    struct Case
    {
        const char *statement;
        bool inFailedTransaction;
        const char *tag;
        bool rolledBack;
    };
    const Case cases[] = {
        {"COMMIT", true, "ROLLBACK", true},
        {"end", true, "ROLLBACK", true},
        {"/* c */ COMMIT AND CHAIN", true, "ROLLBACK", true},
        {"PREPARE TRANSACTION 'p'", true, "ROLLBACK", true},
        {"ROLLBACK", true, "ROLLBACK", false},
        {"ABORT", true, "ROLLBACK", false},
        {"COMMIT", false, "COMMIT", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        if (c.inFailedTransaction) {
            run(QStringLiteral("BEGIN"));
            run(QStringLiteral("INSERT INTO t VALUES (1)"));
            EXPECT_TRUE(databaseErrorOf(db.execute(QStringLiteral("SELECT 1/0"))));
        }
        const QueryResult result = run(QString::fromUtf8(c.statement));
        EXPECT_EQ(result.commandTag, QString::fromUtf8(c.tag));
        EXPECT_EQ(result.rolledBack, c.rolledBack);
        // COMMIT AND CHAIN opened a new transaction in place of the failed one.
        if (db.transactionState() != SessionTransaction::None)
            run(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
    }
}
