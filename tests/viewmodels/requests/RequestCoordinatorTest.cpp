#include "RequestFixture.h"

#include "support/GatedProxy.h"

#include <QSignalSpy>

#include <string>
#include <tuple>
#include <vector>

// Every request that would end or drop work, against every kind of work
// (staged, on its way, typed into an open editor, an open transaction) and
// every answer, checked on the server.
namespace requests_test {
namespace {

enum class Work {
    Staged, // a row edit and a structure change staged, nothing on its way
    CommitOnItsWay, // the row edit's commit waits for a row lock
    ApplyOnItsWay, // the structure change's apply waits for a table lock
    OpenEditor, // a value typed into the grid, staged only when the editor ends
    OpenTransaction, // BEGIN without COMMIT on the application's session
};
// NoQuestion: nothing is asked (the request waits or goes through);
// CommitFails: Commit, and the staged value is rejected by the server.
enum class Reply { Commit, CommitFails, Discard, RollBack, Cancel, NoQuestion };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::CloseTab:
        return "CloseTab";
    case Kind::CloseWindow:
        return "CloseWindow";
    case Kind::Quit:
        return "Quit";
    case Kind::Disconnect:
        return "Disconnect";
    case Kind::SwitchDatabase:
        return "SwitchDatabase";
    case Kind::KeyJump:
        return "KeyJump";
    case Kind::SqlBar:
        return "SqlBar";
    case Kind::Commit:
        return "Commit";
    }
    return "";
}

const char *workName(Work work)
{
    switch (work) {
    case Work::Staged:
        return "Staged";
    case Work::CommitOnItsWay:
        return "CommitOnItsWay";
    case Work::ApplyOnItsWay:
        return "ApplyOnItsWay";
    case Work::OpenEditor:
        return "OpenEditor";
    case Work::OpenTransaction:
        return "OpenTransaction";
    }
    return "";
}

const char *replyName(Reply reply)
{
    switch (reply) {
    case Reply::Commit:
        return "Commit";
    case Reply::CommitFails:
        return "CommitFails";
    case Reply::Discard:
        return "Discard";
    case Reply::RollBack:
        return "RollBack";
    case Reply::Cancel:
        return "Cancel";
    case Reply::NoQuestion:
        return "NoQuestion";
    }
    return "";
}

bool endsSession(Kind kind)
{
    return kind == Kind::Disconnect || kind == Kind::SwitchDatabase || kind == Kind::CloseWindow || kind == Kind::Quit;
}

// A key jump and the SQL bar replace the rows of a tab: they drop its row
// edits, never its structure changes.
bool dropsStructure(Kind kind)
{
    return kind != Kind::KeyJump && kind != Kind::SqlBar;
}

using Case = std::tuple<Kind, Work, Reply>;

std::vector<Case> everyCase()
{
    std::vector<Case> cases;
    for (Kind kind : { Kind::CloseTab, Kind::CloseWindow, Kind::Quit, Kind::Disconnect, Kind::SwitchDatabase,
             Kind::KeyJump, Kind::SqlBar }) {
        for (Reply reply : { Reply::Commit, Reply::CommitFails, Reply::Discard, Reply::Cancel })
            cases.emplace_back(kind, Work::Staged, reply);
        cases.emplace_back(kind, Work::CommitOnItsWay, Reply::NoQuestion);
        cases.emplace_back(kind, Work::ApplyOnItsWay, Reply::NoQuestion);
        for (Reply reply : { Reply::Commit, Reply::Discard, Reply::Cancel })
            cases.emplace_back(kind, Work::OpenEditor, reply);
        if (endsSession(kind)) {
            for (Reply reply : { Reply::Commit, Reply::RollBack, Reply::Cancel })
                cases.emplace_back(kind, Work::OpenTransaction, reply);
        } else {
            cases.emplace_back(kind, Work::OpenTransaction, Reply::NoQuestion);
        }
    }
    return cases;
}

class RequestTableTest : public RequestFixture, public ::testing::WithParamInterface<Case>
{ };

TEST_P(RequestTableTest, AsksWaitsAndActsAsAnswered)
{
    const auto [kind, work, reply] = GetParam();
    // The tab of the request's table is not the selected one.
    m_app->setSelectedTabID(m_orders->id());

    bool typed = false;
    switch (work) {
    case Work::Staged:
        m_items->setCell(0, 1, reply == Reply::CommitFails ? QStringLiteral("not a number") : QStringLiteral("500"));
        m_items->structure()->stageStructureChange(QStringLiteral("add extra"), addExtra);
        break;
    case Work::CommitOnItsWay:
        m_items->setCell(0, 1, QStringLiteral("500"));
        holdFirstRow();
        m_items->commit();
        ASSERT_TRUE(m_items->isCommitting());
        break;
    case Work::ApplyOnItsWay:
        m_items->structure()->stageStructureChange(QStringLiteral("add extra"), addExtra);
        holdItemsTable();
        m_items->structure()->applyStructureChanges();
        ASSERT_TRUE(m_items->structure()->isApplyingStructure());
        break;
    case Work::OpenEditor:
        // What a grid with an open editor does when asked to end it.
        QObject::connect(m_items.get(), &TableTabModel::openEditsEndRequested, m_items.get(), [&] {
            if (!std::exchange(typed, true))
                m_items->setCell(0, 1, QStringLiteral("500"));
        });
        break;
    case Work::OpenTransaction:
        beginTransaction();
        ASSERT_EQ(sessionState(), QStringLiteral("idle in transaction"));
        break;
    }

    make(kind);

    if (work == Work::CommitOnItsWay || work == Work::ApplyOnItsWay) {
        // What is on its way cannot be discarded: nothing is asked, the
        // request waits and says for what.
        ASSERT_TRUE(requests()->waitingFor());
        EXPECT_EQ(requests()->waitingFor()->work,
            work == Work::CommitOnItsWay ? RequestCoordinator::Work::Commit : RequestCoordinator::Work::StructureApply);
        EXPECT_EQ(requests()->waitingFor()->table, QStringLiteral("items"));
        EXPECT_FALSE(done(kind));
        releaseHold();
        ASSERT_TRUE(waitUntil([&] { return done(kind); }));
        EXPECT_TRUE(m_questions.isEmpty());
        EXPECT_EQ(work == Work::CommitOnItsWay ? qty(1) == QStringLiteral("500") : hasExtraColumn(), true);
        EXPECT_FALSE(requests()->waitingFor());
        return;
    }
    if (reply == Reply::NoQuestion) {
        // A tab's requests leave the session's transaction alone.
        ASSERT_TRUE(waitUntil([&] { return done(kind); }));
        EXPECT_TRUE(m_questions.isEmpty());
        EXPECT_EQ(sessionState(), QStringLiteral("idle in transaction"));
        return;
    }

    // The question, by itself, changes nothing.
    ASSERT_TRUE(requests()->question());
    const RequestCoordinator::Question question = *requests()->question();
    EXPECT_EQ(question.request.kind, kind);
    EXPECT_FALSE(done(kind));
    if (work == Work::OpenTransaction) {
        EXPECT_EQ(question.kind, QuestionKind::OpenTransaction);
        EXPECT_EQ(question.transaction, SessionTransaction::Open);
    } else {
        EXPECT_EQ(question.kind, QuestionKind::StagedWork);
        ASSERT_EQ(question.tabs.size(), 1);
        EXPECT_EQ(question.tabs.constFirst(), m_items);
        EXPECT_EQ(question.scope,
            dropsStructure(kind) ? RequestCoordinator::Scope::AllWork : RequestCoordinator::Scope::RowEdits);
        // The typed value is staged, not lost.
        EXPECT_TRUE(m_items->hasPending());
    }

    const Answer answer = reply == Reply::Discard ? Answer::Discard
        : reply == Reply::RollBack                ? Answer::RollBack
        : reply == Reply::Cancel                  ? Answer::Cancel
                                                  : Answer::Commit;
    requests()->answer(answer);
    const bool structureStaged = work == Work::Staged;
    switch (reply) {
    case Reply::Commit:
        ASSERT_TRUE(waitUntil([&] { return done(kind); }));
        if (work == Work::OpenTransaction) {
            EXPECT_EQ(qty(2), QStringLiteral("999"));
            EXPECT_NE(sessionState(), QStringLiteral("idle in transaction"));
        } else {
            EXPECT_EQ(qty(1), QStringLiteral("500"));
            EXPECT_EQ(hasExtraColumn(), structureStaged && dropsStructure(kind));
            // Structure changes out of the request's scope stay staged.
            EXPECT_EQ(
                m_items->structure()->structureChanges().size(), structureStaged && !dropsStructure(kind) ? 1 : 0);
        }
        break;
    case Reply::CommitFails:
        ASSERT_TRUE(waitUntil([&] { return !requests()->isActing(); }));
        EXPECT_FALSE(done(kind));
        EXPECT_TRUE(requests()->requests().isEmpty());
        // The failed tab is shown with its error and its staged work.
        EXPECT_EQ(m_app->selectedTabID(), m_items->id());
        EXPECT_TRUE(m_items->error());
        EXPECT_TRUE(m_items->hasPending());
        EXPECT_EQ(qty(1), QStringLiteral("1"));
        EXPECT_FALSE(hasExtraColumn());
        break;
    case Reply::Discard:
        ASSERT_TRUE(waitUntil([&] { return done(kind); }));
        EXPECT_EQ(qty(1), QStringLiteral("1"));
        EXPECT_FALSE(hasExtraColumn());
        EXPECT_EQ(m_items->structure()->structureChanges().size(), structureStaged && !dropsStructure(kind) ? 1 : 0);
        break;
    case Reply::RollBack:
        ASSERT_TRUE(waitUntil([&] { return done(kind); }));
        EXPECT_EQ(qty(2), QStringLiteral("2"));
        break;
    case Reply::Cancel:
        // Nothing is left to do, and nothing was done.
        EXPECT_TRUE(requests()->requests().isEmpty());
        EXPECT_FALSE(requests()->isActing());
        EXPECT_FALSE(done(kind));
        EXPECT_EQ(m_app->stage(), AppState::Stage::Browsing);
        if (work == Work::OpenTransaction) {
            EXPECT_EQ(m_app->openTransaction(), SessionTransaction::Open);
            EXPECT_EQ(sessionState(), QStringLiteral("idle in transaction"));
        } else {
            EXPECT_TRUE(m_items->hasPending());
            EXPECT_EQ(m_items->displayValue(0, 1), OptionalText(QStringLiteral("500")));
            EXPECT_EQ(qty(1), QStringLiteral("1"));
        }
        break;
    case Reply::NoQuestion:
        break;
    }
    if (kind == Kind::Disconnect && reply != Reply::Cancel && reply != Reply::CommitFails) {
        EXPECT_TRUE(waitUntil([&] { return sessionState().isEmpty(); }));
    }
    EXPECT_EQ(m_questions.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryRequestWorkAndAnswer, RequestTableTest, ::testing::ValuesIn(everyCase()),
    [](const ::testing::TestParamInfo<Case> &info) {
        return std::string(kindName(std::get<0>(info.param))) + "_" + workName(std::get<1>(info.param)) + "_"
            + replyName(std::get<2>(info.param));
    });

// Requests made while the first waits are kept, in order, each once however
// often it was made, and carried out when the work on its way ends.
TEST_F(RequestFixture, RequestsMadeWhileOneWaitsGoThroughInOrderOnce)
{
    m_items->setCell(0, 1, QStringLiteral("500"));
    holdFirstRow();
    m_items->commit();
    ASSERT_TRUE(m_items->isCommitting());

    requests()->runSqlBar(m_items->id(), sqlBarStatement);
    requests()->runSqlBar(m_items->id(), sqlBarStatement);
    requests()->closeTab(m_orders->id());
    requests()->quit();
    requests()->quit();
    ASSERT_TRUE(requests()->waitingFor());
    EXPECT_EQ(requests()->requests().size(), 3);
    EXPECT_TRUE(m_carriedOut.isEmpty());

    releaseHold();
    ASSERT_TRUE(waitUntil([&] { return done(Kind::Quit) && done(Kind::SqlBar); }));
    EXPECT_EQ(m_carriedOut, (QList<Kind> { Kind::SqlBar, Kind::CloseTab, Kind::Quit }));
    EXPECT_EQ(m_approvals, QList<bool> { true });
    EXPECT_FALSE(tabOpen(m_orders));
    EXPECT_EQ(qty(1), QStringLiteral("500"));
    EXPECT_TRUE(m_questions.isEmpty());
    // The statement ran once, after the commit's reload.
    ASSERT_TRUE(waitUntil([&] { return historyCount(sqlBarStatement) == 1; }));
    EXPECT_EQ(m_items->sqlText(), sqlBarStatement);
}

// Staged work that a request does not wait for is asked about in turn: a
// second request waiting behind a question is asked about once the first
// was answered.
TEST_F(RequestFixture, ARequestBehindAQuestionIsAskedAboutNext)
{
    m_items->setCell(0, 1, QStringLiteral("500"));
    requests()->closeTab(m_items->id());
    ASSERT_TRUE(requests()->question());
    requests()->disconnect();
    EXPECT_EQ(requests()->requests().size(), 2);

    requests()->answer(Answer::Cancel);
    ASSERT_TRUE(requests()->question());
    EXPECT_EQ(requests()->question()->request.kind, Kind::Disconnect);
    requests()->answer(Answer::Discard);
    EXPECT_TRUE(done(Kind::Disconnect));
    EXPECT_EQ(qty(1), QStringLiteral("1"));
}

// Dropping the waiting requests leaves the work on its way to end: the
// commit lands, and nothing that waited is carried out.
TEST_F(RequestFixture, StopWaitingDropsTheRequestsNotTheWork)
{
    m_items->setCell(0, 1, QStringLiteral("500"));
    holdFirstRow();
    m_items->commit();
    requests()->disconnect();
    ASSERT_TRUE(requests()->waitingFor());

    requests()->stopWaiting();
    EXPECT_FALSE(requests()->waitingFor());
    EXPECT_TRUE(requests()->requests().isEmpty());
    releaseHold();
    ASSERT_TRUE(waitUntil([&] { return !m_items->isCommitting() && !m_items->isLoading(); }));
    EXPECT_EQ(qty(1), QStringLiteral("500"));
    EXPECT_EQ(m_app->stage(), AppState::Stage::Browsing);
    EXPECT_TRUE(m_carriedOut.isEmpty());
}

// Roll Back when the server has already ended the session: the transaction
// is gone with it, which is what was asked, so the Disconnect goes on; Commit
// there cannot keep the changes, and stops. Each on a session of its own.
// The session goes through a hop that passes the server's last message on and
// keeps the connection open: the application has read why the session ended,
// not yet its end, as when the server process has not exited yet. Nothing is
// sent on such a session, so the COMMIT's outcome is known.
TEST_F(RequestFixture, EndingATransactionWhoseConnectionIsGone)
{
    GatedProxy hop(PgTestServer::host(), quint16(PgTestServer::port()));
    hop.open();
    hop.setLingering(true);
    ConnectionConfig throughHop = m_database->config();
    throughHop.port = hop.port();
    for (const bool rollBack : { true, false }) {
        SCOPED_TRACE(rollBack ? "roll back" : "commit");
        m_app->connect(throughHop, QString());
        ASSERT_TRUE(waitUntil([&] {
            return m_app->stage() == AppState::Stage::Browsing && !m_app->schemaLoading()
                && m_app->activeConfig()->port == hop.port();
        }));
        m_pid = m_app->db().backendPID().value_or(0);
        QSignalSpy rolledBack(requests(), &RequestCoordinator::transactionRolledBackWithConnection);
        QList<RequestCoordinator::TransactionEndFailure> failed;
        const QMetaObject::Connection watch = QObject::connect(requests(), &RequestCoordinator::transactionEndFailed,
            requests(), [&](const RequestCoordinator::TransactionEndFailure &failure) { failed.append(failure); });
        beginTransaction();
        const int closed = hop.closedByServerCount();
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(m_pid));
        ASSERT_TRUE(waitUntil([&] { return hop.closedByServerCount() > closed && hop.deliveredToClients(); }));
        ASSERT_EQ(m_app->openTransaction(), SessionTransaction::Open);

        make(Kind::Disconnect);
        ASSERT_TRUE(requests()->question());
        requests()->answer(rollBack ? Answer::RollBack : Answer::Commit);
        ASSERT_TRUE(waitUntil([&] { return !requests()->isActing(); }));
        EXPECT_EQ(qty(2), QStringLiteral("2"));
        if (rollBack) {
            EXPECT_EQ(rolledBack.count(), 1);
            EXPECT_TRUE(failed.isEmpty());
            EXPECT_TRUE(done(Kind::Disconnect));
        } else {
            EXPECT_EQ(rolledBack.count(), 0);
            ASSERT_EQ(failed.size(), 1);
            EXPECT_TRUE(failed.constFirst().commit);
            EXPECT_FALSE(failed.constFirst().outcomeUnknown);
            EXPECT_FALSE(done(Kind::Disconnect));
        }
        QObject::disconnect(watch);
    }
}

// After a commit of unknown outcome its edits stay staged and so does the
// warning, through further edits, until they are discarded or committed;
// committing them again asks first.
TEST_F(RequestFixture, ACommitOfUnknownOutcomeIsAskedAboutBeforeItIsSentAgain)
{
    // Every statement runs at once; the deferred trigger keeps COMMIT busy
    // until the session is ended under it.
    m_database->exec(QStringLiteral("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
                                    "$$BEGIN PERFORM pg_sleep(60); RETURN NULL; END$$;"
                                    "CREATE CONSTRAINT TRIGGER slow AFTER UPDATE ON public.items "
                                    "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()"));
    const auto commitCutOff = [&] {
        requests()->commit(m_items->id());
        ASSERT_TRUE(m_items->isCommitting());
        // The session is opened again by the commit when an earlier one was
        // ended: its process id is known once COMMIT runs.
        ASSERT_TRUE(waitUntil([&] {
            m_pid = m_app->db().backendPID().value_or(0);
            return m_database->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 "
                                                     "AND query = 'COMMIT' AND state = 'active'")
                                          .arg(m_pid))
                == QStringLiteral("1");
        }));
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(m_pid));
        ASSERT_TRUE(waitUntil([&] { return !m_items->isCommitting(); }));
        ASSERT_TRUE(m_items->commitOutcomeUnknown());
    };

    m_items->setCell(0, 1, QStringLiteral("500"));
    commitCutOff();
    const std::optional<InterfaceText> warning = m_items->error();
    ASSERT_TRUE(warning);
    // The next edit keeps both.
    m_items->setCell(1, 1, QStringLiteral("600"));
    EXPECT_TRUE(m_items->commitOutcomeUnknown());
    EXPECT_EQ(m_items->error(), warning);

    requests()->commit(m_items->id());
    ASSERT_TRUE(requests()->question());
    EXPECT_EQ(requests()->question()->kind, QuestionKind::CommitAgain);
    EXPECT_FALSE(m_items->isCommitting());
    requests()->answer(Answer::Cancel);
    EXPECT_FALSE(m_items->isCommitting());
    EXPECT_TRUE(m_items->hasPending());
    // Discarding the edits ends it.
    m_items->discardPending();
    EXPECT_FALSE(m_items->commitOutcomeUnknown());
    EXPECT_FALSE(m_items->error());

    // Committing again once the user says so.
    m_items->setCell(0, 1, QStringLiteral("500"));
    commitCutOff();
    m_database->exec(QStringLiteral("DROP TRIGGER slow ON items"));
    requests()->commit(m_items->id());
    ASSERT_TRUE(requests()->question());
    requests()->answer(Answer::Commit);
    ASSERT_TRUE(waitUntil([&] { return done(Kind::Commit) && !m_items->isLoading(); }));
    EXPECT_EQ(qty(1), QStringLiteral("500"));
    EXPECT_FALSE(m_items->commitOutcomeUnknown());
    EXPECT_FALSE(m_items->error());
    EXPECT_EQ(m_questions, (QList<QuestionKind> { QuestionKind::CommitAgain, QuestionKind::CommitAgain }));
}

} // namespace
} // namespace requests_test
