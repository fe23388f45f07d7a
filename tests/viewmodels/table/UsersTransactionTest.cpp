#include "TableTabFixture.h"

#include "services/db/DatabaseError.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"

#include <memory>
#include <optional>

namespace {

// What the application sends on its own, while the user works in the same
// session: every such statement, under every cause that makes it fail, with
// the user's transaction in every state. Whatever happens to the
// application's statement, the user's work ends as the user's own statements
// decide (the user's COMMIT commits it, ROLLBACK rolls it back), or, when the
// server ended the session, the user's own end of the transaction is told
// that it was lost, and nothing else is.
enum class Statement {
    KeyedPage, // the next page of a table with a key
    KeylessPage, // the next page of a table without one
    ViewPage, // a view's first page: its cursor declared, then read
    Fetch, // a view's next page
    Close, // a view's cursor closed with its tab
    KeyLookup, // a tab's key lookup as it opens
    RowCount, // the size of a table without a key, read as its tab opens
};
enum class Cause {
    CursorGoneWithRollback, // declared in a transaction of the user's that was rolled back
    ErrorPastTheFirstPage, // the view fails on a row of its third page
    StatementTimeout, // the user's statement_timeout, under a lock held elsewhere
    LockTimeout, // the user's lock_timeout, under a lock held elsewhere
    IdleInTransactionTimeout, // the server ends the session while the user's transaction waits
    SessionEnded, // the server ends the session (pg_terminate_backend, as a restart would)
};
enum class State { None, Open, Failed };

struct Case
{
    Statement statement;
    Cause cause;
    State state;
};

const char *name(Statement s)
{
    switch (s) {
    case Statement::KeyedPage: return "KeyedPage";
    case Statement::KeylessPage: return "KeylessPage";
    case Statement::ViewPage: return "ViewPage";
    case Statement::Fetch: return "Fetch";
    case Statement::Close: return "Close";
    case Statement::KeyLookup: return "KeyLookup";
    case Statement::RowCount: return "RowCount";
    }
    return "";
}

const char *name(Cause c)
{
    switch (c) {
    case Cause::CursorGoneWithRollback: return "CursorGoneWithRollback";
    case Cause::ErrorPastTheFirstPage: return "ErrorPastTheFirstPage";
    case Cause::StatementTimeout: return "StatementTimeout";
    case Cause::LockTimeout: return "LockTimeout";
    case Cause::IdleInTransactionTimeout: return "IdleInTransactionTimeout";
    case Cause::SessionEnded: return "SessionEnded";
    }
    return "";
}

const char *name(State s)
{
    switch (s) {
    case State::None: return "NoTransaction";
    case State::Open: return "OpenTransaction";
    case State::Failed: return "FailedTransaction";
    }
    return "";
}

// Which causes can make which statement fail: a cursor statement needs a
// cursor, a lock stops what reads the table (a key lookup reads only the
// catalogue), the idle timeout needs a transaction to wait in.
bool applies(Statement statement, Cause cause, State state)
{
    const bool cursor = statement == Statement::Fetch || statement == Statement::Close;
    switch (cause) {
    case Cause::CursorGoneWithRollback:
        return cursor;
    case Cause::ErrorPastTheFirstPage:
        return statement == Statement::Fetch;
    case Cause::StatementTimeout:
    case Cause::LockTimeout:
        return statement == Statement::KeyedPage || statement == Statement::KeylessPage
            || statement == Statement::ViewPage || statement == Statement::RowCount;
    case Cause::IdleInTransactionTimeout:
        return state != State::None;
    case Cause::SessionEnded:
        return true;
    }
    return false;
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (Statement statement : {Statement::KeyedPage, Statement::KeylessPage, Statement::ViewPage, Statement::Fetch,
                                Statement::Close, Statement::KeyLookup, Statement::RowCount})
        for (Cause cause : {Cause::CursorGoneWithRollback, Cause::ErrorPastTheFirstPage, Cause::StatementTimeout,
                            Cause::LockTimeout, Cause::IdleInTransactionTimeout, Cause::SessionEnded})
            for (State state : {State::None, State::Open, State::Failed})
                if (applies(statement, cause, state))
                    out.push_back({statement, cause, state});
    return out;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(name(info.param.statement)) + "_" + name(info.param.cause) + "_" + name(info.param.state);
}

class UsersTransactionTest : public TableTabFixture, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        TableTabFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        execElsewhere(QStringLiteral("CREATE TABLE public.keyed (id int PRIMARY KEY, v text);"
                                     "INSERT INTO public.keyed SELECT g, 'k' || g FROM generate_series(1, 1300) g;"
                                     "CREATE TABLE public.keyless (id int, c int);"
                                     "INSERT INTO public.keyless SELECT g, g % 2 FROM generate_series(1, 1300) g;"
                                     "CREATE VIEW public.v AS SELECT id, c FROM public.keyless;"
                                     "CREATE VIEW public.failing AS SELECT id, 1 / (id - 1200) AS r FROM public.keyless;"
                                     "CREATE TABLE public.work (v int);"
                                     "ANALYZE"));
    }

    // A statement of the user's (a query tab's); its error, if any.
    std::optional<DatabaseError> user(const QString &sql)
    {
        try {
            TestTask::run(m_app->db().execute(sql, SqlOrigin::User));
        } catch (const DatabaseError &e) {
            return e;
        } catch (const std::exception &e) {
            return DatabaseError(DatabaseError::Kind::Other, QString::fromUtf8(e.what()));
        }
        return std::nullopt;
    }

    std::shared_ptr<TableTabModel> openTab(Statement statement)
    {
        switch (statement) {
        case Statement::KeyedPage:
        case Statement::KeyLookup:
            return openLoaded(QStringLiteral("keyed"), {QStringLiteral("id"), QStringLiteral("v")});
        case Statement::KeylessPage:
        case Statement::RowCount:
            return openLoaded(QStringLiteral("keyless"), {QStringLiteral("id"), QStringLiteral("c")});
        case Statement::ViewPage:
        case Statement::Fetch:
        case Statement::Close:
            break;
        }
        const Case &c = GetParam();
        return c.cause == Cause::ErrorPastTheFirstPage
            ? openLoaded(QStringLiteral("failing"), {QStringLiteral("id"), QStringLiteral("r")})
            : openLoaded(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")});
    }

    // Waits until the application's session has gone from the server.
    bool sessionGone(qint32 pid)
    {
        return waitFor([&] {
            return PgTestServer::scalar(QStringLiteral("postgres"),
                                        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid))
                == QStringLiteral("0");
        });
    }

    QString workRows() { return PgTestServer::scalar(m_database, QStringLiteral("SELECT count(*) FROM public.work")); }
};

TEST_P(UsersTransactionTest, TheUsersWorkEndsAsTheUserDecides)
{
    const Case &c = GetParam();
    const bool statementOpensItsTab = c.statement == Statement::ViewPage || c.statement == Statement::KeyLookup
        || c.statement == Statement::RowCount;
    const bool timeout = c.cause == Cause::StatementTimeout || c.cause == Cause::LockTimeout;
    const bool lost = c.cause == Cause::IdleInTransactionTimeout || (c.cause == Cause::SessionEnded && c.state != State::None);

    if (c.cause == Cause::IdleInTransactionTimeout)
        ASSERT_FALSE(user(QStringLiteral("SET idle_in_transaction_session_timeout = '300ms'")));
    std::shared_ptr<TableTabModel> tab;
    if (c.cause == Cause::CursorGoneWithRollback) {
        // Declared in a transaction of the user's that is rolled back; the
        // state of the case is the user's next transaction.
        ASSERT_FALSE(user(QStringLiteral("BEGIN")));
        tab = openTab(c.statement);
        ASSERT_FALSE(user(QStringLiteral("ROLLBACK")));
    }

    // A table's first page is read before the user's transaction begins:
    // read inside it, the table would be locked for it until it ends, and no
    // lock elsewhere could stop its next page. A cursor is declared inside
    // it, where its statements must leave the transaction alone.
    const bool cursor = c.statement == Statement::Fetch || c.statement == Statement::Close;
    const auto openFirstPage = [&] {
        tab = openTab(c.statement);
        ASSERT_EQ(tab->rows().rowCount(), 500);
        ASSERT_FALSE(tab->error());
    };
    if (!tab && !cursor && !statementOpensItsTab)
        openFirstPage();

    // The user's work.
    if (c.state != State::None)
        ASSERT_FALSE(user(QStringLiteral("BEGIN")));
    ASSERT_FALSE(user(QStringLiteral("INSERT INTO public.work VALUES (1)")));
    if (!tab && cursor)
        openFirstPage();
    if (HasFatalFailure())
        return;
    std::unique_ptr<DatabaseService> holder;
    if (timeout) {
        ASSERT_FALSE(user(c.cause == Cause::StatementTimeout ? QStringLiteral("SET statement_timeout = '300ms'")
                                                             : QStringLiteral("SET lock_timeout = '300ms'")));
        holder = std::make_unique<DatabaseService>();
        TestTask::run(holder->connect(m_config, QString()));
        TestTask::run(holder->execute(QStringLiteral("BEGIN")));
        const QString table = c.statement == Statement::KeyedPage ? QStringLiteral("keyed") : QStringLiteral("keyless");
        TestTask::run(holder->execute(QStringLiteral("LOCK TABLE public.%1 IN ACCESS EXCLUSIVE MODE").arg(table)));
    }
    if (c.state == State::Failed)
        ASSERT_TRUE(user(QStringLiteral("SELECT 1 / 0")));
    const qint32 pid = m_app->db().backendPID().value_or(0);
    if (c.cause == Cause::IdleInTransactionTimeout) {
        ASSERT_TRUE(sessionGone(pid)) << "the server ends the idle transaction's session";
    } else if (c.cause == Cause::SessionEnded) {
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
        ASSERT_TRUE(sessionGone(pid));
    }

    // The application's statement.
    switch (c.statement) {
    case Statement::KeyedPage:
    case Statement::KeylessPage:
    case Statement::Fetch:
        tab->loadMore();
        ASSERT_TRUE(settle(*tab));
        if (c.cause == Cause::ErrorPastTheFirstPage && !tab->error()) {
            tab->loadMore();
            ASSERT_TRUE(settle(*tab));
        }
        break;
    case Statement::Close:
        tab.reset();
        break;
    case Statement::ViewPage:
    case Statement::KeyLookup:
    case Statement::RowCount:
        tab = openTab(c.statement);
        break;
    }
    // The cause took effect (in a failed transaction the server refuses the
    // statement before it could).
    if (c.cause == Cause::ErrorPastTheFirstPage || timeout)
        EXPECT_TRUE(tab->error()) << "the statement failed and says so";
    holder.reset();

    if (lost) {
        // A tab opened meanwhile works as it would have.
        if (statementOpensItsTab) {
            EXPECT_FALSE(tab->error()) << tab->error()->en.toStdString();
            EXPECT_EQ(tab->rows().rowCount(), 500);
            if (c.statement == Statement::KeyLookup)
                EXPECT_TRUE(tab->isEditable()) << "its key was read";
        }
        // Nobody else has been told: the transaction stands as it was for
        // the user until the user ends it, and is then told lost.
        EXPECT_EQ(m_app->openTransaction(),
                  c.state == State::Failed ? SessionTransaction::Failed : SessionTransaction::Open);
        const auto end = user(c.state == State::Failed ? QStringLiteral("ROLLBACK") : QStringLiteral("COMMIT"));
        ASSERT_TRUE(end) << "the end of a lost transaction never passes for a success";
        EXPECT_EQ(end->sqlState(), QStringLiteral("08006"));
        EXPECT_TRUE(end->readableText().contains(QStringLiteral("inside a transaction"))) << end->readableText().toStdString();
        EXPECT_EQ(workRows(), QStringLiteral("0"));
        // Told once.
        EXPECT_FALSE(user(QStringLiteral("SELECT 1")));
        return;
    }

    // The user's transaction is as the user left it, and ends as the user
    // says.
    const SessionTransaction expected = c.state == State::None ? SessionTransaction::None
        : c.state == State::Open                                  ? SessionTransaction::Open
                                                                  : SessionTransaction::Failed;
    EXPECT_EQ(m_app->openTransaction(), expected);
    if (c.state == State::Open) {
        EXPECT_EQ(user(QStringLiteral("COMMIT")), std::nullopt);
        EXPECT_EQ(workRows(), QStringLiteral("1")) << "committed by the user's COMMIT";
    } else if (c.state == State::Failed) {
        EXPECT_EQ(user(QStringLiteral("ROLLBACK")), std::nullopt);
        EXPECT_EQ(workRows(), QStringLiteral("0"));
    } else {
        EXPECT_EQ(workRows(), QStringLiteral("1"));
    }
    EXPECT_EQ(m_app->openTransaction(), SessionTransaction::None);
}

INSTANTIATE_TEST_SUITE_P(EveryStatementCauseAndState, UsersTransactionTest, ::testing::ValuesIn(cases()), caseName);

// The user's own savepoints among the application's: its statements run
// within a savepoint of their own (tavrune_own) and its staged batches within
// another (tavrune_batch) while the user's transaction is open. The user's
// SAVEPOINT, RELEASE and ROLLBACK TO must keep working as they would without
// the application's work in between, also for a savepoint of the user's
// named like the application's; what the application did after a savepoint
// of the user's is rolled back with the user's work when the user rolls back
// to it.
class UsersSavepointsTest : public TableTabFixture
{
protected:
    void SetUp() override
    {
        TableTabFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        execElsewhere(QStringLiteral("CREATE TABLE public.marks (id int PRIMARY KEY, v text CHECK (v <> 'bad'));"
                                     "INSERT INTO public.marks SELECT g, 'm' || g FROM generate_series(1, 3000) g;"
                                     "CREATE TABLE public.other (id int PRIMARY KEY);"
                                     "CREATE TABLE public.work (v int);"));
    }

    // A statement of the user's (a query tab's); its error, if any.
    std::optional<QString> user(const QString &sql)
    {
        try {
            TestTask::run(m_app->db().execute(sql, SqlOrigin::User));
        } catch (const std::exception &e) {
            return DatabaseService::readableMessage(e);
        }
        return std::nullopt;
    }

    QString server(const QString &sql) { return PgTestServer::scalar(m_database, sql); }
};

TEST_F(UsersSavepointsTest, TheUsersSavepointsWorkAsWithoutTheApplication)
{
    // The application's work: a page of a keyed table (its SELECT within
    // tavrune_own), a table tab opening (key lookups and a first page), a
    // staged edit committed (within tavrune_batch), one whose batch fails on
    // the server (rolled back to tavrune_batch).
    enum class App { None, Page, OpenTab, Commit, FailingCommit };
    struct Step
    {
        const char *user = nullptr;
        App app = App::None;
        // The user's statement is meant to fail.
        bool fails = false;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        // The user's rows that the server holds once the user committed,
        // and the value of marks 1 (which the application's commit sets to
        // "app").
        const char *work;
        const char *mark;
    };
    const Case cases[] = {
        {"rolled back to past the application's work",
         {{"BEGIN"}, {"INSERT INTO public.work VALUES (1)"}, {"SAVEPOINT s"}, {"INSERT INTO public.work VALUES (2)"},
          {nullptr, App::Page}, {nullptr, App::Commit}, {"INSERT INTO public.work VALUES (3)"},
          {"ROLLBACK TO SAVEPOINT s"}, {"INSERT INTO public.work VALUES (4)"}, {"COMMIT"}},
         "1,4", "m1"},
        {"rolled back to after the application's commit",
         {{"BEGIN"}, {"INSERT INTO public.work VALUES (1)"}, {nullptr, App::Commit}, {"SAVEPOINT s"},
          {"INSERT INTO public.work VALUES (2)"}, {nullptr, App::Page}, {"ROLLBACK TO s"}, {"COMMIT"}},
         "1", "app"},
        {"released after the application's work",
         {{"BEGIN"}, {"SAVEPOINT s"}, {"INSERT INTO public.work VALUES (1)"}, {nullptr, App::Page},
          {nullptr, App::Commit}, {"RELEASE SAVEPOINT s"}, {"INSERT INTO public.work VALUES (2)"},
          {nullptr, App::Page}, {"COMMIT"}},
         "1,2", "app"},
        {"nested, the inner one rolled back to, the outer released",
         {{"BEGIN"}, {"SAVEPOINT a"}, {"INSERT INTO public.work VALUES (1)"}, {"SAVEPOINT b"},
          {"INSERT INTO public.work VALUES (2)"}, {nullptr, App::Page}, {"ROLLBACK TO SAVEPOINT b"},
          {nullptr, App::Commit}, {"RELEASE a"}, {"COMMIT"}},
         "1", "app"},
        {"the user's own tavrune_own",
         {{"BEGIN"}, {"INSERT INTO public.work VALUES (1)"}, {"SAVEPOINT tavrune_own"},
          {"INSERT INTO public.work VALUES (2)"}, {nullptr, App::Page}, {nullptr, App::OpenTab},
          {"INSERT INTO public.work VALUES (3)"}, {"ROLLBACK TO SAVEPOINT tavrune_own"}, {nullptr, App::Page},
          {"RELEASE SAVEPOINT tavrune_own"}, {"COMMIT"}},
         "1", "m1"},
        {"the user's own tavrune_batch",
         {{"BEGIN"}, {"INSERT INTO public.work VALUES (1)"}, {"SAVEPOINT tavrune_batch"},
          {"INSERT INTO public.work VALUES (2)"}, {nullptr, App::Commit}, {nullptr, App::FailingCommit},
          {"ROLLBACK TO SAVEPOINT tavrune_batch"}, {"RELEASE SAVEPOINT tavrune_batch"},
          {"INSERT INTO public.work VALUES (3)"}, {"COMMIT"}},
         "1,3", "m1"},
        {"the application's failed batch leaves the user's savepoint",
         {{"BEGIN"}, {"SAVEPOINT s"}, {"INSERT INTO public.work VALUES (1)"}, {nullptr, App::FailingCommit},
          {"INSERT INTO public.work VALUES (2)"}, {"ROLLBACK TO s"}, {"INSERT INTO public.work VALUES (3)"},
          {"COMMIT"}},
         "3", "m1"},
        {"a failed transaction taken back to the user's savepoint",
         {{"BEGIN"}, {"INSERT INTO public.work VALUES (1)"}, {"SAVEPOINT s"}, {"SELECT 1 / 0", App::None, true},
          {nullptr, App::Page}, {"ROLLBACK TO SAVEPOINT s"}, {"INSERT INTO public.work VALUES (2)"},
          {nullptr, App::Commit}, {"COMMIT"}},
         "1,2", "app"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PgTestServer::exec(m_database, QStringLiteral("TRUNCATE public.work; UPDATE public.marks SET v = 'm1' "
                                                      "WHERE id = 1"));
        // Its first page read before the user's transaction begins.
        std::shared_ptr<TableTabModel> tab = openLoaded(QStringLiteral("marks"), {QStringLiteral("id"), QStringLiteral("v")});
        ASSERT_EQ(tab->rows().rowCount(), 500);
        std::shared_ptr<TableTabModel> opened;
        for (const Step &step : c.steps) {
            if (step.user) {
                SCOPED_TRACE(step.user);
                const std::optional<QString> error = user(QString::fromLatin1(step.user));
                EXPECT_EQ(error.has_value(), step.fails) << error.value_or(QString()).toStdString();
                continue;
            }
            switch (step.app) {
            case App::None:
                break;
            case App::Page:
                tab->loadMore();
                ASSERT_TRUE(settle(*tab));
                break;
            case App::OpenTab:
                opened = openLoaded(QStringLiteral("other"), {QStringLiteral("id")});
                EXPECT_FALSE(opened->error()) << opened->error()->en.toStdString();
                EXPECT_TRUE(opened->isEditable()) << "its key was read";
                break;
            case App::Commit:
                tab->setCell(0, 1, QStringLiteral("app"));
                tab->commit();
                ASSERT_TRUE(settle(*tab));
                EXPECT_FALSE(tab->error()) << tab->error()->en.toStdString();
                EXPECT_FALSE(tab->hasPending());
                break;
            case App::FailingCommit:
                tab->setCell(1, 1, QStringLiteral("bad"));
                tab->commit();
                ASSERT_TRUE(settle(*tab));
                ASSERT_TRUE(tab->error()) << "the check constraint refuses it";
                EXPECT_TRUE(tab->error()->en.contains(QStringLiteral("check constraint")))
                    << tab->error()->en.toStdString();
                // Only the application's batch failed: the user's
                // transaction goes on.
                EXPECT_EQ(m_app->openTransaction(), SessionTransaction::Open);
                tab->discardPending();
                break;
            }
        }
        EXPECT_EQ(m_app->openTransaction(), SessionTransaction::None);
        EXPECT_EQ(server(QStringLiteral("SELECT string_agg(v::text, ',' ORDER BY v) FROM public.work")),
                  QString::fromLatin1(c.work));
        EXPECT_EQ(server(QStringLiteral("SELECT v FROM public.marks WHERE id = 1")), QString::fromLatin1(c.mark));
        EXPECT_EQ(server(QStringLiteral("SELECT v FROM public.marks WHERE id = 2")), QStringLiteral("m2"));
        // Nothing of either is left open on the server.
        EXPECT_EQ(server(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                        "AND state LIKE 'idle in transaction%'")),
                  QStringLiteral("0"));
    }
}

} // namespace
