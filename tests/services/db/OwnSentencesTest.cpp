/*
 * Checks that DatabaseError::readable() puts the application's own sentence, in English and
 * Chinese, ahead of the server's words for the conditions it knows, and gives the server's words
 * alone for anything else. The fixture provokes each condition against a live server: a Stop,
 * statement_timeout, a cancel or termination from another session, lock_timeout, NOWAIT and a
 * refused privilege. A second test builds errors directly to check that the server's message and
 * detail keep their order under the sentence.
 */
#include "DbTestSupport.h"

#include "services/db/DatabaseError.h"

#include <functional>
#include <memory>

namespace {

// What the application meets or causes itself is said in a sentence of its
// own, in the interface's language, before the server's words (and their
// detail); anything else keeps the server's words alone.
class OwnSentencesTest : public ConnectedDb
{
protected:
    // One row in t, so the NOWAIT case has a row lock to collide with.
    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v text);"
                              "INSERT INTO t VALUES (1, 'one');");
    }

    // A second session, inside a transaction that holds what lock took.
    std::unique_ptr<DatabaseService> holding(const QString &lock)
    {
        // A separate DatabaseService gets its own backend. BEGIN comes before the lock so that the
        // lock lasts until the returned service is destroyed; outside a transaction, SELECT ...
        // FOR UPDATE would release its lock at once.
        auto out = std::make_unique<DatabaseService>();
        TestTask::run(out->connect(scratch().config(), QString()));
        TestTask::run(out->execute(QStringLiteral("BEGIN")));
        TestTask::run(out->execute(lock));
        return out;
    }

    // A statement that would sleep for a minute, once it runs on the server.
    QCoro::Task<QueryResult> sleeper(StatementOwner owner = 0)
    {
        // The owner defaults to 0 for callers that never stop the statement themselves.
        auto task = db.execute(QStringLiteral("SELECT pg_sleep(60)"), SqlOrigin::User, owner);
        // Waits until the server shows this backend running pg_sleep, so a stop or cancel sent
        // afterwards finds a running statement rather than an idle backend.
        EXPECT_TRUE(PgTestServer::waitForActive(*db.backendPID(), QStringLiteral("SELECT pg_sleep")));
        return task;
    }
};

// Each case has to leave db's session usable for the next case, so every setting, lock and role a
// case takes is undone before it returns.
TEST_F(OwnSentencesTest, WhatTheApplicationMeetsIsSaidFirstInBothLanguages)
{
    struct Case
    {
        const char *name;
        // Runs the case against the server and returns the error the statement ended with, or
        // nullopt if it succeeded.
        std::function<std::optional<DatabaseError>()> provoke;
        const char *sqlState;
        // Our sentence (none: the server's words alone) and the server's.
        std::optional<InterfaceText> ours;
        const char *serverWords;
    };
    // Runs SQL in the "postgres" database through the test server, outside db's session, so
    // cancels and terminations come from another session.
    const auto server = [this](const QString &sql) { PgTestServer::exec(QStringLiteral("postgres"), sql); };
    std::unique_ptr<DatabaseService> holder;
    const Case cases[] = {
        {"a Stop",
         [&] {
             // A fresh owner, so stop(owner) is aimed only at this statement.
             const StatementOwner owner = DatabaseService::newOwner();
             auto task = sleeper(owner);
             db.stop(owner);
             return databaseErrorOf(std::move(task));
         },
         "57014", InterfaceText{QStringLiteral("You stopped the statement."), QStringLiteral("你已停止该语句。")},
         "canceling statement due to user request"},
        {"statement_timeout",
         [&] {
             run(QStringLiteral("SET statement_timeout = '100ms'"));
             auto error = databaseErrorOf(db.execute(QStringLiteral("SELECT pg_sleep(60)")));
             // Reset so the later cases and the closing SELECT 1 are not cut off after 100 ms.
             run(QStringLiteral("RESET statement_timeout"));
             return error;
         },
         "57014",
         InterfaceText{
             QStringLiteral("The statement ran longer than statement_timeout allows, so the server stopped it."),
             QStringLiteral("语句的执行时间超过了 statement_timeout 的限制，服务器已将其停止。")},
         "canceling statement due to statement timeout"},
        {"a cancel from another session",
         [&] {
             auto task = sleeper();
             // Gives the same SQLSTATE and server message as a Stop. Only the sentence tells the
             // two apart, so it depends on whether db itself asked for the stop.
             server(QStringLiteral("SELECT pg_cancel_backend(%1)").arg(*db.backendPID()));
             return databaseErrorOf(std::move(task));
         },
         "57014",
         InterfaceText{QStringLiteral("The server cancelled the statement, at the request of another session or of "
                                      "the server itself."),
                       QStringLiteral("服务器应其他会话或服务器自身的请求取消了该语句。")},
         "canceling statement due to user request"},
        {"lock_timeout",
         [&] {
             // ACCESS EXCLUSIVE blocks even a plain SELECT, so the SELECT waits until lock_timeout
             // ends it.
             holder = holding(QStringLiteral("LOCK TABLE t IN ACCESS EXCLUSIVE MODE"));
             run(QStringLiteral("SET lock_timeout = '100ms'"));
             auto error = databaseErrorOf(db.execute(QStringLiteral("SELECT * FROM t")));
             run(QStringLiteral("RESET lock_timeout"));
             holder.reset();
             return error;
         },
         "55P03",
         InterfaceText{QStringLiteral("Another session held a lock the statement needed, and the statement stopped "
                                      "waiting for it (lock_timeout or NOWAIT)."),
                       QStringLiteral("语句所需的锁被其他会话持有，语句已停止等待（lock_timeout 或 NOWAIT）。")},
         "canceling statement due to lock timeout"},
        {"NOWAIT",
         [&] {
             holder = holding(QStringLiteral("SELECT * FROM t FOR UPDATE"));
             // With NOWAIT the statement fails at once with the same 55P03 and the same sentence
             // as lock_timeout, but with the server's row-lock message.
             auto error = databaseErrorOf(db.execute(QStringLiteral("SELECT * FROM t FOR UPDATE NOWAIT")));
             holder.reset();
             return error;
         },
         "55P03",
         InterfaceText{QStringLiteral("Another session held a lock the statement needed, and the statement stopped "
                                      "waiting for it (lock_timeout or NOWAIT)."),
                       QStringLiteral("语句所需的锁被其他会话持有，语句已停止等待（lock_timeout 或 NOWAIT）。")},
         "could not obtain lock on row in relation \"t\""},
        {"pg_terminate_backend",
         [&] {
             auto task = sleeper();
             // Ends db's whole session, so the SELECT 1 after this case checks that a new session
             // is opened.
             server(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(*db.backendPID()));
             return databaseErrorOf(std::move(task));
         },
         "57P01",
         InterfaceText{QStringLiteral("The server ended this session: an administrator ended it, or the server is "
                                      "shutting down."),
                       QStringLiteral("服务器结束了此会话：管理员结束了它，或服务器正在关闭。")},
         "terminating connection due to administrator command"},
        {"a privilege refused",
         [&] {
             // Dropped first, so a role left over from an earlier run cannot make CREATE ROLE
             // fail. The new role has no grant on t, which gives 42501.
             scratch().exec(QStringLiteral("DROP ROLE IF EXISTS tvr_sentence_reader; CREATE ROLE tvr_sentence_reader"));
             run(QStringLiteral("SET ROLE tvr_sentence_reader"));
             auto error = databaseErrorOf(db.execute(QStringLiteral("SELECT * FROM t")));
             // Reset before the role is dropped, so the later cases run as the login user again.
             run(QStringLiteral("RESET ROLE"));
             scratch().exec(QStringLiteral("DROP ROLE tvr_sentence_reader"));
             return error;
         },
         "42501",
         InterfaceText{QStringLiteral("The server refused: the user you are connected as lacks the privilege for "
                                      "this."),
                       QStringLiteral("服务器拒绝执行：当前连接的用户没有所需的权限。")},
         "permission denied for table t"},
        {"any other error",
         [&] { return databaseErrorOf(db.execute(QStringLiteral("SELECT * FROM missing"))); }, "42P01", std::nullopt,
         "relation \"missing\" does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DatabaseError> error = c.provoke();
        // ASSERT ends the whole test, not just this case, if a provocation unexpectedly succeeds.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->sqlState(), QString::fromLatin1(c.sqlState));
        const InterfaceText text = error->readable();
        const QString words = QString::fromUtf8(c.serverWords);
        if (!c.ours) {
            // Without a sentence of its own, both languages carry exactly the server's message.
            EXPECT_EQ(text, InterfaceText::same(words));
            continue;
        }
        for (const AppLanguage language : {AppLanguage::En, AppLanguage::Zh}) {
            const QString shown = text.in(language);
            // The sentence is followed by a newline and then the server's text. For example, in
            // English a Stop reads "You stopped the statement.\n" followed by the server's words.
            EXPECT_TRUE(shown.startsWith(c.ours->in(language) + QLatin1Char('\n'))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(words)) << shown.toStdString();
        }
        // The session works on (a lost one is opened again).
        EXPECT_EQ(cellText(run(QStringLiteral("SELECT 1")), 0, 0), QStringLiteral("1"));
    }
}

// The server's detail follows its message under our sentence, as it does
// without one.
TEST(OwnSentences, TheServersDetailStaysWithItsMessage)
{
    // 23505 is the one state here without a sentence of its own. 08006 is checked only here, with
    // no live case.
    for (const char *state : {"55P03", "57014", "42501", "08006", "57P01", "23505"}) {
        SCOPED_TRACE(state);
        const DatabaseError error(DatabaseError::Kind::Server, QStringLiteral("ERROR: m"), QStringLiteral("message"),
                                  QStringLiteral("detail"), QString::fromLatin1(state));
        const InterfaceText text = error.readable();
        const std::optional<InterfaceText> ours = error.ownSentence();
        EXPECT_EQ(ours.has_value(), QByteArray(state) != "23505");
        // For 55P03 this expects the sentence plus "\nmessage\ndetail" in each language; for
        // 23505, "message\ndetail" in both.
        EXPECT_EQ(text, ours ? *ours + QStringLiteral("\nmessage\ndetail") : InterfaceText::same(QStringLiteral("message\ndetail")));
    }
}

} // namespace
