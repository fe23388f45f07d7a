#include "DbTestSupport.h"

#include "services/db/UserSession.h"
#include "support/WaitUntil.h"

namespace {

// The user's session as the service's model tells it, after the user's
// statements, checked against what the server holds; and what a renewal of
// the session does with the user's next statement.
class UserSessionTest : public ConnectedDb
{
protected:
    void SetUp() override
    {
        ConnectedDb::SetUp();
        if (IsSkipped())
            return;
        m_role = QStringLiteral("tvr_alice_") + scratch().name().right(12);
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE %1").arg(m_role));
        scratch().exec(QStringLiteral("GRANT ALL ON SCHEMA public, staging TO %1;"
                                      "GRANT ALL ON ALL TABLES IN SCHEMA public, staging TO %1")
                           .arg(m_role));
    }
    void TearDown() override
    {
        if (m_role.isEmpty())
            return;
        db.disconnect();
        scratch().exec(QStringLiteral("DROP OWNED BY %1").arg(m_role));
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("DROP ROLE %1").arg(m_role));
    }

    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE t (v int);"
                              "INSERT INTO t VALUES (1), (2), (3);"
                              "CREATE SCHEMA staging;"
                              "CREATE TABLE staging.t (v int);"
                              "INSERT INTO staging.t VALUES (10), (20)");
    }

    const UserSession &model() const { return db.userSession(); }

    // Ends the service's session on the server and waits until it is gone.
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

    QString rows(const QString &table) { return scratch().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)); }

    QString m_role;
};

TEST_F(UserSessionTest, TheModelFollowsWhatTheUsersStatementsChange)
{
    const QString login = PgTestServer::trustUser();
    // Before anything: the identity read at connect, nothing changed.
    EXPECT_TRUE(model().isConnected());
    EXPECT_EQ(model().database(), scratch().name());
    EXPECT_EQ(model().identity().sessionUser, login);
    EXPECT_EQ(model().identity().currentUser, login);
    EXPECT_TRUE(model().identity().certain);
    EXPECT_TRUE(model().changes().isEmpty());
    EXPECT_EQ(model().transaction(), UserTransaction::None);
    const quint64 generation = model().generation();
    EXPECT_EQ(generation, db.connectionGeneration());

    struct Case
    {
        const char *name;
        QStringList statements;
        // What the model then holds (the summary of its changes), its
        // transaction and current_user ("" for the login role).
        const char *changes;
        UserTransaction transaction;
        QString currentUser;
    };
    const QString role = m_role;
    const Case cases[] = {
        {"SET", {QStringLiteral("SET search_path = staging, public"), QStringLiteral("SET app.tenant = '2'")},
         "search_path, app.tenant", UserTransaction::None, {}},
        {"set_config and RESET", {QStringLiteral("SELECT set_config('app.region', 'eu', false)"),
                                  QStringLiteral("RESET search_path")},
         "app.tenant, app.region", UserTransaction::None, {}},
        {"RESET ALL", {QStringLiteral("RESET ALL")}, "", UserTransaction::None, {}},
        {"SET ROLE", {QStringLiteral("SET ROLE %1").arg(role)}, "role %1", UserTransaction::None, role},
        {"RESET ROLE", {QStringLiteral("RESET ROLE")}, "", UserTransaction::None, {}},
        {"SET SESSION AUTHORIZATION", {QStringLiteral("SET SESSION AUTHORIZATION %1").arg(role)},
         "session authorization %1", UserTransaction::None, role},
        {"RESET SESSION AUTHORIZATION", {QStringLiteral("RESET SESSION AUTHORIZATION")}, "", UserTransaction::None,
         {}},
        {"a temporary table", {QStringLiteral("CREATE TEMP TABLE scratch_rows (a int)")},
         "temporary table (scratch_rows)", UserTransaction::None, {}},
        {"dropped again", {QStringLiteral("DROP TABLE scratch_rows")}, "", UserTransaction::None, {}},
        {"an advisory lock", {QStringLiteral("SELECT pg_advisory_lock(42), pg_advisory_lock(43)")},
         "2 advisory locks", UserTransaction::None, {}},
        {"unlocked", {QStringLiteral("SELECT pg_advisory_unlock_all()")}, "", UserTransaction::None, {}},
        {"PREPARE", {QStringLiteral("PREPARE get_one AS SELECT 1")}, "prepared statement (get_one)",
         UserTransaction::None, {}},
        {"DEALLOCATE", {QStringLiteral("DEALLOCATE get_one")}, "", UserTransaction::None, {}},
        // Set in a block: kept by COMMIT, dropped by ROLLBACK; SET LOCAL and
        // a temporary table of a rolled back block go with it.
        {"an open transaction", {QStringLiteral("BEGIN"), QStringLiteral("SET LOCAL app.x = '1'"),
                                 QStringLiteral("SET app.y = '1'"), QStringLiteral("CREATE TEMP TABLE tx_rows (a int)")},
         "app.y, app.x, temporary table (tx_rows)", UserTransaction::Open, {}},
        {"rolled back", {QStringLiteral("ROLLBACK")}, "", UserTransaction::None, {}},
        {"committed", {QStringLiteral("BEGIN"), QStringLiteral("SET LOCAL app.x = '1'"),
                       QStringLiteral("SET app.y = '1'"), QStringLiteral("COMMIT")},
         "app.y", UserTransaction::None, {}},
        // Until the next connect a DO block leaves the session possibly
        // changed, whatever it did.
        {"a DO block", {QStringLiteral("DO $$BEGIN PERFORM set_config('app.z', '1', false); END$$")},
         "app.y, what DO, CALL or a function call may have changed", UserTransaction::None, {}},
        // A DO block that fails in the block may have changed the identity,
        // which cannot be read there: the last known one stands, uncertain.
        {"a failed transaction", {QStringLiteral("BEGIN"), QStringLiteral("SET ROLE %1").arg(role),
                                  QStringLiteral("DO $$BEGIN RESET ROLE; RAISE 'no'; END$$"),
                                  QStringLiteral("SELECT 1")},
         "app.y, role %1, what DO, CALL or a function call may have changed", UserTransaction::Failed, role},
        {"its rollback", {QStringLiteral("ROLLBACK")}, "app.y, what DO, CALL or a function call may have changed",
         UserTransaction::None, {}},
        {"RESET ALL", {QStringLiteral("RESET ALL")}, "what DO, CALL or a function call may have changed",
         UserTransaction::None, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &statement : c.statements)
            errorOf(db.execute(statement));
        EXPECT_EQ(model().changes().summary().en, QString::fromUtf8(c.changes).replace(QLatin1String("%1"), role));
        EXPECT_EQ(model().transaction(), c.transaction);
        EXPECT_EQ(model().identity().currentUser, c.currentUser.isEmpty() ? login : c.currentUser);
        // Inside a failed transaction the identity cannot be read.
        EXPECT_EQ(model().identity().certain, c.transaction != UserTransaction::Failed);
        // The server agrees with what the model says (read outside the
        // session, which a failed transaction would refuse).
        const QString pid = QString::number(*db.backendPID());
        EXPECT_EQ(QString::number(model().changes().advisoryLocks),
                  PgTestServer::scalar(QStringLiteral("postgres"),
                                       QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                                                      "AND pid = %1")
                                           .arg(pid)));
    }
    // The session's generation stays; the application's own reads add
    // nothing.
    EXPECT_EQ(model().generation(), generation);
    TestTask::run(db.loadSchema());
    EXPECT_EQ(model().changes().summary().en, QStringLiteral("what DO, CALL or a function call may have changed"));

    // A new connect starts afresh, under a new generation.
    TestTask::run(db.connect(scratch().config(), QString()));
    EXPECT_TRUE(model().changes().isEmpty());
    EXPECT_GT(model().generation(), generation);
    db.disconnect();
    EXPECT_FALSE(model().isConnected());
    EXPECT_TRUE(model().database().isEmpty());
}

// The server ends the user's session (pg_terminate_backend from another
// connection, as a restart would) and the service opens a new one. The
// user's next statement, DELETE FROM t, is not run when the old session held
// something of the user's; it says what, and running it again runs it in the
// new session. A session that held nothing is renewed without a word, and a
// lost transaction is told as ever, with what else went.
TEST_F(UserSessionTest, ARenewalNeverRunsTheUsersStatementWithoutWhatTheUserSet)
{
    struct Case
    {
        const char *name;
        QStringList before;
        // The SQLSTATE the DELETE fails with; "" when it runs at once.
        const char *sqlState;
        // What the message lists as lost.
        const char *lost;
    };
    const QString role = m_role;
    const Case cases[] = {
        {"after SET search_path", {QStringLiteral("SET search_path = staging")}, "08000", "search_path"},
        {"after SET ROLE", {QStringLiteral("SET ROLE %1").arg(role)}, "08000", "role %1"},
        {"with a temporary table", {QStringLiteral("CREATE TEMP TABLE keep (a int)")}, "08000",
         "temporary table (keep)"},
        {"with an advisory lock", {QStringLiteral("SELECT pg_advisory_lock(7)")}, "08000", "1 advisory lock"},
        {"with nothing of the user's", {QStringLiteral("SELECT count(*) FROM t")}, "", ""},
        {"inside a transaction", {QStringLiteral("SET search_path = staging"), QStringLiteral("BEGIN"),
                                  QStringLiteral("INSERT INTO staging.t VALUES (99)")},
         "08006", "search_path"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch().exec(QStringLiteral("TRUNCATE t, staging.t; INSERT INTO t VALUES (1), (2), (3);"
                                      "INSERT INTO staging.t VALUES (10), (20)"));
        TestTask::run(db.connect(scratch().config(), QString()));
        for (const QString &statement : c.before)
            ASSERT_EQ(errorOf(db.execute(statement)), std::nullopt);
        const quint64 generation = db.connectionGeneration();
        terminate();

        const QString sql = QStringLiteral("DELETE FROM t");
        if (*c.sqlState) {
            const auto refused = databaseErrorOf(db.execute(sql));
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->sqlState(), QString::fromLatin1(c.sqlState));
            const InterfaceText text = refused->readable();
            const QString lost = QString::fromUtf8(c.lost).replace(QLatin1String("%1"), role);
            EXPECT_TRUE(text.en.contains(lost)) << text.en.toStdString();
            if (refused->sqlState() == QStringLiteral("08000")) {
                EXPECT_TRUE(text.en.contains(QStringLiteral("run it again to run it in the new session")))
                    << text.en.toStdString();
                EXPECT_TRUE(text.zh.contains(QStringLiteral("再次执行即在新会话中运行"))) << text.zh.toStdString();
            } else {
                EXPECT_TRUE(text.en.contains(QStringLiteral("Also lost with the session: ") + lost))
                    << text.en.toStdString();
            }
            EXPECT_TRUE(text.en.endsWith(QStringLiteral("\nterminating connection due to administrator command")))
                << text.en.toStdString();
            // Not run: both tables keep their rows (and the lost
            // transaction's insert is gone).
            EXPECT_EQ(rows(QStringLiteral("public.t")), QStringLiteral("3"));
            EXPECT_EQ(rows(QStringLiteral("staging.t")), QStringLiteral("2"));
        }
        // Now (or at once) it runs, in the new session: public.t, as the
        // login role.
        EXPECT_EQ(errorOf(db.execute(sql)), std::nullopt);
        EXPECT_EQ(rows(QStringLiteral("public.t")), QStringLiteral("0"));
        EXPECT_EQ(rows(QStringLiteral("staging.t")), QStringLiteral("2"));
        // The renewal is the session's, not a new connection's.
        EXPECT_EQ(model().renewals(), 1u);
        EXPECT_EQ(model().generation(), generation);
        EXPECT_TRUE(model().changes().isEmpty());
        EXPECT_EQ(model().transaction(), UserTransaction::None);
        EXPECT_EQ(model().identity().currentUser, PgTestServer::trustUser());
    }
}

// The application's own statements run on the renewed session and leave the
// news for the user's next statement; the session model says the
// transaction is lost until the user has been told.
TEST_F(UserSessionTest, TheApplicationsOwnStatementsNeverTakeTheNews)
{
    ASSERT_EQ(errorOf(db.execute(QStringLiteral("SET search_path = staging"))), std::nullopt);
    terminate();
    EXPECT_EQ(errorOf(db.loadSchema()), std::nullopt);
    EXPECT_EQ(errorOf(db.executeInTransaction({QStringLiteral("INSERT INTO public.t VALUES (4)")},
                                              TransactionOptions{{}, SqlOrigin::Generated})),
              std::nullopt);
    EXPECT_EQ(rows(QStringLiteral("public.t")), QStringLiteral("4"));
    EXPECT_EQ(model().renewals(), 1u);
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("DELETE FROM t"))), QStringLiteral("08000"));
    EXPECT_EQ(rows(QStringLiteral("public.t")), QStringLiteral("4"));

    // A transaction lost while only the application spoke stands as lost.
    ASSERT_EQ(errorOf(db.execute(QStringLiteral("BEGIN"))), std::nullopt);
    EXPECT_EQ(model().transaction(), UserTransaction::Open);
    terminate();
    EXPECT_EQ(errorOf(db.loadSchema()), std::nullopt);
    EXPECT_EQ(model().transaction(), UserTransaction::Lost);
    EXPECT_EQ(db.transactionState(), SessionTransaction::Open);
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("DELETE FROM t"))), QStringLiteral("08006"));
    EXPECT_EQ(model().transaction(), UserTransaction::None);
    EXPECT_EQ(model().renewals(), 2u);
    EXPECT_EQ(rows(QStringLiteral("public.t")), QStringLiteral("4"));
}

} // namespace
