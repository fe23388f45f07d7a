#include "TableTabFixture.h"

#include "services/sql/TextPrinters.h"

#include "support/PgTestServer.h"
#include "support/RunTask.h"

namespace {

// A commit or a structure apply that waits for a lock another session holds
// can be stopped from its own control until its COMMIT goes out: the server
// rolls it back, the rows on the server stay as they were, and the work
// stays staged. Inside the user's open transaction the batch is a savepoint:
// the stop rolls back to it and the user's transaction goes on.
class BatchStopTest : public TableTabFixture
{
protected:
    void SetUp() override
    {
        TableTabFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        execElsewhere(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v text);\n"
                                     "INSERT INTO t VALUES (1, 'one');\n"
                                     "CREATE TABLE mine (v int);"));
    }

    // A second session that holds a lock until it goes.
    std::unique_ptr<DatabaseService> holder(const QString &lock)
    {
        auto out = std::make_unique<DatabaseService>();
        TestTask::run(out->connect(m_config, QString()));
        TestTask::run(out->execute(QStringLiteral("BEGIN")));
        TestTask::run(out->execute(lock));
        return out;
    }
    QString onServer(const QString &sql) { return PgTestServer::scalar(m_database, sql); }
    qint32 pid() { return m_app->db().backendPID().value_or(0); }
};

} // namespace

TEST_F(BatchStopTest, ACommitOrApplyWaitingOnALockIsStoppedAndStaysStaged)
{
    struct Case
    {
        const char *name;
        bool apply;
        bool inUsersTransaction;
    };
    const Case cases[] = {
        {"commit", false, false},
        {"commit inside the user's transaction", false, true},
        {"apply", true, false},
        {"apply inside the user's transaction", true, true},
    };
    auto tab = openLoaded(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")});
    TableStructureModel *structure = tab->structure();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inUsersTransaction) {
            exec(QStringLiteral("BEGIN"));
            exec(QStringLiteral("INSERT INTO mine VALUES (7)"));
        }
        auto lock = holder(QStringLiteral("LOCK TABLE t IN ACCESS EXCLUSIVE MODE"));
        if (c.apply) {
            structure->stageStructureChange(QStringLiteral("ADD COLUMN"),
                                            QStringLiteral(R"(ALTER TABLE "public"."t" ADD COLUMN "extra" integer)"));
            structure->applyStructureChanges();
            ASSERT_TRUE(structure->applyStoppable());
            ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("ALTER TABLE")));
            structure->stopApply();
            ASSERT_TRUE(waitFor([&] { return !structure->isApplyingStructure(); }));
            EXPECT_FALSE(structure->applyStoppable());
            ASSERT_TRUE(structure->structureError());
            EXPECT_EQ(structure->structureError()->en,
                      QStringLiteral("Stopped before COMMIT: nothing was applied, and the changes are still staged"));
            EXPECT_EQ(structure->structureChanges().size(), 1);
        } else {
            tab->setCell(0, 1, QStringLiteral("changed"));
            tab->commit();
            ASSERT_TRUE(tab->commitStoppable());
            ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("UPDATE")));
            tab->stopCommit();
            ASSERT_TRUE(waitFor([&] { return !tab->isCommitting(); }));
            EXPECT_FALSE(tab->commitStoppable());
            ASSERT_TRUE(tab->error());
            EXPECT_EQ(tab->error()->en,
                      QStringLiteral("Stopped before COMMIT: nothing was committed, and the changes are still staged"));
            EXPECT_EQ(tab->pendingCount(), 1);
            EXPECT_EQ(tab->displayValue(0, 1), OptionalText(QStringLiteral("changed")));
        }
        EXPECT_FALSE(history(1).constFirst().ok);
        lock.reset();

        // Nothing of the batch is on the server, and the user's transaction
        // is open with what it held; committed, it keeps its own row only.
        if (c.inUsersTransaction) {
            EXPECT_EQ(m_app->db().transactionState(), SessionTransaction::Open);
            EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM mine")), QStringLiteral("0"));
            exec(QStringLiteral("COMMIT"));
            EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM mine")), QStringLiteral("1"));
            execElsewhere(QStringLiteral("DELETE FROM mine"));
        }
        EXPECT_EQ(onServer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("one"));
        EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                          "WHERE table_name = 't' AND column_name = 'extra'")),
                  QStringLiteral("0"));
        if (c.apply)
            structure->discardStructureChanges();
        else
            tab->discardPending();
    }
}

// Stop is offered only until COMMIT goes out: a commit whose COMMIT waits
// (a deferred trigger waits for a lock) can no longer be stopped, and a
// Stop then changes nothing; it commits once the lock goes.
TEST_F(BatchStopTest, OnceCommitHasGoneOutTheCommitCanNoLongerBeStopped)
{
    execElsewhere(QStringLiteral("CREATE FUNCTION wait_at_commit() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                                 "BEGIN PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END $$;\n"
                                 "CREATE CONSTRAINT TRIGGER t_waits AFTER UPDATE ON t DEFERRABLE INITIALLY DEFERRED\n"
                                 "  FOR EACH ROW EXECUTE FUNCTION wait_at_commit();"));
    auto tab = openLoaded(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")});
    auto lock = holder(QStringLiteral("SELECT pg_advisory_xact_lock(4242)"));
    tab->setCell(0, 1, QStringLiteral("changed"));
    tab->commit();
    ASSERT_TRUE(PgTestServer::waitForActive(pid(), QStringLiteral("COMMIT")));
    ASSERT_TRUE(waitFor([&] { return !tab->commitStoppable(); })) << "the worker told that COMMIT went out";
    EXPECT_TRUE(tab->isCommitting());
    tab->stopCommit();
    lock.reset();
    ASSERT_TRUE(settle(*tab));
    EXPECT_FALSE(tab->error());
    EXPECT_FALSE(tab->hasPending());
    EXPECT_EQ(onServer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("changed"));
    EXPECT_TRUE(history(1).constFirst().ok);
}
