#include "DbTestSupport.h"

#include "services/db/PgErrors.h"
#include "support/GatedProxy.h"
#include "support/WaitUntil.h"

#include <QTest>

namespace {

// A session the server ends (pg_terminate_backend from a second connection).
class LostSessionTest : public ConnectedDb
{
protected:
    QString setupSql() const override { return QStringLiteral("CREATE TABLE t (v int)"); }

    // Ends the service's session on the server and waits until it is gone;
    // by then the server has sent its last message (why it ended).
    void terminate()
    {
        const auto pid = db.backendPID();
        ASSERT_TRUE(pid);
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(*pid));
        ASSERT_TRUE(test_support::waitUntil([&] {
            return PgTestServer::scalar(QStringLiteral("postgres"),
                                        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(*pid))
                == QStringLiteral("0");
        }));
    }

    QString rowCount() { return scratch().scalar(QStringLiteral("SELECT count(*) FROM t")); }
};

TEST_F(LostSessionTest, TheNextOperationReEstablishesTheSessionAndRuns)
{
    const auto before = db.backendPID();
    terminate();
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 1")), 0, 0), QStringLiteral("1"));
    EXPECT_TRUE(db.isConnected());
    EXPECT_NE(db.backendPID(), before);
    // The new session is set up as the first one was.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT '2024-03-05 14:07:09+00'::timestamptz AT TIME ZONE 'UTC'")), 0, 0),
              QStringLiteral("2024-03-05T14:07:09.000Z"));

    // A batch, too: BEGIN, the statements and COMMIT on the new session.
    terminate();
    EXPECT_EQ(errorOf(db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO t VALUES (1)")})),
              std::nullopt);
    EXPECT_EQ(rowCount(), QStringLiteral("1"));

    // A cancel reaches the new session's server process.
    auto sleeper = db.execute(QStringLiteral("SELECT pg_sleep(10)"));
    ASSERT_TRUE(PgTestServer::waitForActive(*db.backendPID(), QStringLiteral("SELECT pg_sleep")));
    TestTask::run(db.cancelCurrentQuery());
    EXPECT_EQ(sqlStateOf(std::move(sleeper)), QStringLiteral("57014"));
}

TEST_F(LostSessionTest, AStatementInFlightFailsAndIsNotRunAgain)
{
    auto sleeper = db.execute(QStringLiteral("INSERT INTO t SELECT 1 FROM pg_sleep(1)"));
    ASSERT_TRUE(PgTestServer::waitForActive(*db.backendPID(), QStringLiteral("INSERT")));
    terminate();
    EXPECT_EQ(sqlStateOf(std::move(sleeper)), QStringLiteral("57P01"));
    // Sent again, the insert would have run on the new session before this.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 2")), 0, 0), QStringLiteral("2"));
    EXPECT_EQ(rowCount(), QStringLiteral("0"));
}

// A transaction the user opened is gone with its session: the next
// statement is not run outside it, the one after that runs normally.
TEST_F(LostSessionTest, ALostTransactionIsReportedAndNeverRunAgain)
{
    run(QStringLiteral("BEGIN"));
    run(QStringLiteral("INSERT INTO t VALUES (1)"));
    terminate();
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("INSERT INTO t VALUES (2)"))), QStringLiteral("08006"));
    EXPECT_EQ(rowCount(), QStringLiteral("0"));
    run(QStringLiteral("INSERT INTO t VALUES (3)"));
    EXPECT_EQ(rowCount(), QStringLiteral("1"));
}

// A generated read that runs in a transaction block of its own (the user's
// settings would alter its texts) loses no transaction of the user's with
// the session. The setting the user made is lost with it: the user's next
// statement says so instead of running (not as a lost transaction), and the
// one after runs.
TEST_F(LostSessionTest, AGuardedReadCutOffLosesNoTransactionOfTheUsers)
{
    run(QStringLiteral("SET extra_float_digits = 0"));
    auto sleeper = db.execute(QStringLiteral("SELECT pg_sleep(10)"), SqlOrigin::Generated);
    ASSERT_TRUE(PgTestServer::waitForActive(*db.backendPID(), QStringLiteral("SELECT pg_sleep")));
    terminate();
    EXPECT_EQ(sqlStateOf(std::move(sleeper)), QStringLiteral("57P01"));
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("SELECT 4"))), QStringLiteral("08000"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 4")), 0, 0), QStringLiteral("4"));
}

// A loss inside the user's transaction is told once, to the user, with the
// server's reason: by the user's statement it cut off, or, when it came
// between statements, by the user's next one, which is then not sent. A
// statement the application sends on its own meanwhile takes nothing of that
// news: it runs on the session opened again (or fails with its own error when
// the loss cut it off), and the transaction stands as it was for the
// questions until the user has been told. Every statement after that runs on
// the session opened again, outside any transaction. The service talks to the
// server through a hop. Held, it keeps the server's last message until the
// statement is on its way, so that the loss shows under a statement the
// server never read; lingering, it passes the message on and keeps the
// connection open, as when the server process has not exited yet: the
// message alone tells the session is over.
TEST_F(LostSessionTest, ALossInsideATransactionIsToldOnce)
{
    using test_support::waitUntil;
    GatedProxy hop(PgTestServer::host(), quint16(PgTestServer::port()));
    hop.open();
    ConnectionConfig config = scratch().config();
    config.port = hop.port();
    TestTask::run(db.connect(config, QString()));

    enum class Loss { Between, Announced, UnderTheStatement, WhileItRuns };
    struct Case
    {
        const char *name;
        Loss loss;
        const char *statement;
        SqlOrigin origin;
        bool failedBlock;
        const char *sqlState;
    };
    const Case cases[] = {
        {"ROLLBACK after the loss", Loss::Between, "ROLLBACK", SqlOrigin::User, false, "08006"},
        {"ROLLBACK after the server's last message", Loss::Announced, "ROLLBACK", SqlOrigin::User, false, "08006"},
        {"ROLLBACK cut off", Loss::UnderTheStatement, "ROLLBACK", SqlOrigin::User, false, "08006"},
        // Not sent: the server has rolled the transaction back.
        {"COMMIT after the loss", Loss::Between, "COMMIT", SqlOrigin::User, false, "08006"},
        {"COMMIT after the server's last message", Loss::Announced, "COMMIT", SqlOrigin::User, false, "08006"},
        // Sent, and answered by the loss: the client cannot tell.
        {"COMMIT cut off", Loss::UnderTheStatement, "COMMIT", SqlOrigin::User, false, "08007"},
        {"COMMIT of a failed block cut off", Loss::UnderTheStatement, "COMMIT", SqlOrigin::User, true, "08006"},
        {"a statement cut off while it runs", Loss::WhileItRuns, "SELECT pg_sleep(10)", SqlOrigin::User, false,
         "08006"},
        {"a generated read after the loss", Loss::Between, "SELECT 1", SqlOrigin::Generated, false, "08006"},
        {"a generated read after the server's last message", Loss::Announced, "SELECT 1", SqlOrigin::Generated,
         false, "08006"},
        {"a generated read cut off", Loss::UnderTheStatement, "SELECT 1", SqlOrigin::Generated, false, "08006"},
        {"a catalogue read in a failed block cut off", Loss::UnderTheStatement, "SELECT 1", SqlOrigin::Catalogue,
         true, "08006"},
    };
    int told = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hop.setLingering(c.loss == Loss::Announced);
        run(QStringLiteral("BEGIN"));
        run(QStringLiteral("INSERT INTO t VALUES (1)"));
        if (c.failedBlock) {
            ASSERT_TRUE(errorOf(db.execute(QStringLiteral("SELECT 1/0"))));
        }
        const qint32 pid = db.backendPID().value_or(0);
        const int closed = hop.closedByServerCount();
        const QString statement = QString::fromLatin1(c.statement);
        const bool own = c.origin != SqlOrigin::User;
        // The statement's outcome: for the user's, its error; for the
        // application's own, whether it failed (and with what).
        std::optional<DatabaseError> error;
        std::optional<QString> ownFailure;
        const auto send = [&](QCoro::Task<QueryResult> task) {
            if (own)
                ownFailure = errorOf(std::move(task));
            else
                error = databaseErrorOf(std::move(task));
        };
        switch (c.loss) {
        case Loss::Between:
            terminate();
            ASSERT_TRUE(
                waitUntil([&] { return hop.closedByServerCount() > closed && hop.openConnectionCount() == 0; }));
            send(db.execute(statement, c.origin));
            break;
        case Loss::Announced:
            terminate();
            ASSERT_TRUE(waitUntil([&] { return hop.closedByServerCount() > closed && hop.deliveredToClients(); }));
            send(db.execute(statement, c.origin));
            break;
        case Loss::UnderTheStatement: {
            hop.hold();
            terminate();
            ASSERT_TRUE(waitUntil([&] { return hop.closedByServerCount() > closed; }));
            auto task = db.execute(statement, c.origin);
            ASSERT_TRUE(waitUntil([&] { return hop.heldFromClient() > 0; }));
            hop.open();
            send(std::move(task));
            break;
        }
        case Loss::WhileItRuns: {
            auto task = db.execute(statement, c.origin);
            ASSERT_TRUE(waitUntil([&] {
                return PgTestServer::scalar(QStringLiteral("postgres"),
                                            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 "
                                                           "AND state = 'active'")
                                                .arg(pid))
                    == QStringLiteral("1");
            }));
            terminate();
            send(std::move(task));
            break;
        }
        }
        if (own) {
            // Run on the session opened again, unless the loss cut it off;
            // either way without a word of the user's transaction.
            if (c.loss == Loss::UnderTheStatement) {
                ASSERT_TRUE(ownFailure);
                EXPECT_FALSE(ownFailure->contains(QStringLiteral("inside a transaction"))) << ownFailure->toStdString();
            } else {
                EXPECT_EQ(ownFailure, std::nullopt);
            }
            // The user's transaction stands as it was until the user is told.
            EXPECT_EQ(db.transactionState(), c.failedBlock ? SessionTransaction::Failed : SessionTransaction::Open);
            error = databaseErrorOf(db.execute(QStringLiteral("SELECT 1")));
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->sqlState(), QString::fromLatin1(c.sqlState));
        if (error->sqlState() == QStringLiteral("08006")) {
            EXPECT_TRUE(error->readableText().endsWith(
                QStringLiteral("\nterminating connection due to administrator command")))
                << error->readableText().toStdString();
        }

        // Told once: the next statement runs, outside any transaction.
        EXPECT_EQ(errorOf(db.execute(QStringLiteral("INSERT INTO t VALUES (2)"))), std::nullopt);
        EXPECT_EQ(db.transactionState(), SessionTransaction::None);
        EXPECT_NE(db.backendPID(), pid);
        EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT count(*) FROM t WHERE v = 2")), QString::number(++told));
        EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT count(*) FROM t WHERE v = 1")), QStringLiteral("0"));
    }
}

// When the session cannot be re-established, the operation reports why, in
// the server's words, not the lost session's last error.
TEST_F(LostSessionTest, AFailedReEstablishmentReportsItsOwnError)
{
    PgTestServer::exec(QStringLiteral("postgres"),
                       QStringLiteral("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS false").arg(scratch().name()));
    terminate();
    const auto commit = errorOf(db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO t VALUES (1)")}));
    PgTestServer::exec(QStringLiteral("postgres"),
                       QStringLiteral("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS true").arg(scratch().name()));
    ASSERT_TRUE(commit);
    EXPECT_EQ(*commit, QStringLiteral("database \"%1\" is not currently accepting connections").arg(scratch().name()));

    // The next operation tries again.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 3")), 0, 0), QStringLiteral("3"));
}

// COMMIT sent, then the session ends before its answer.
TEST_F(LostSessionTest, ACommitCutOffByTheServerHasAnUnknownOutcome)
{
    run(QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN PERFORM pg_sleep(3); RETURN NULL; END$$"));
    run(QStringLiteral("CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED "
                       "FOR EACH ROW EXECUTE FUNCTION slow()"));
    auto commit = db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO t VALUES (1)")});
    ASSERT_TRUE(PgTestServer::waitForActive(*db.backendPID(), QStringLiteral("COMMIT")));
    terminate();
    EXPECT_EQ(sqlStateOf(std::move(commit)), QStringLiteral("08007"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 4")), 0, 0), QStringLiteral("4"));
}

// libpq's words about a lost connection are dropped when the server said
// why; without the server's reason the text stays as libpq wrote it. A
// connection the server closed is said lost in the interface's language
// first (SQLSTATE 08006).
TEST(LostSessionErrors, TheServersReasonWithoutLibpqsWrapper)
{
    struct Case
    {
        const char *client;
        DatabaseError::Kind kind;
        const char *words; // the server's or libpq's
        bool lost;
    };
    const Case cases[] = {
        {"FATAL:  terminating connection due to administrator command\nserver closed the connection unexpectedly\n"
         "\tThis probably means the server terminated abnormally\n\tbefore or while processing the request.",
         DatabaseError::Kind::Server, "terminating connection due to administrator command", true},
        {"connection to server at \"h\" (10.0.0.1), port 5432 failed: FATAL:  database \"x\" does not exist",
         DatabaseError::Kind::Server, "database \"x\" does not exist", false},
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally",
         DatabaseError::Kind::Other,
         "server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally", true},
    };
    const InterfaceText lost{QStringLiteral("The connection to the server was lost.\n"),
                             QStringLiteral("与服务器的连接已断开。\n")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.client);
        const DatabaseError error = PgErrors::fromClientText(QString::fromUtf8(c.client));
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.sqlState(), c.lost ? QStringLiteral("08006") : QString());
        const QString words = QString::fromUtf8(c.words);
        EXPECT_EQ(error.readable(), c.lost ? lost + words : InterfaceText::same(words));
    }
}

} // namespace
