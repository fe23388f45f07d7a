#include "TableTabFixture.h"

#include "services/db/DatabaseService.h"
#include "services/db/ReadingSessions.h"
#include "services/sql/SQLBuilder.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"
#include "viewmodels/QueryTabModel.h"

#include <memory>

namespace {

// Every statement has an owner, and only its owner stops it: a query tab's
// Stop never ends another tab's work, and a table tab's reading ends on the
// server when its tab closes, reloads or sorts anew.
class StatementOwnersTest : public TableTabFixture
{
protected:
    // A second session that holds locks until it goes.
    std::unique_ptr<DatabaseService> holder(const QString &lock)
    {
        auto out = std::make_unique<DatabaseService>();
        TestTask::run(out->connect(m_config, QString()));
        TestTask::run(out->execute(QStringLiteral("BEGIN")));
        TestTask::run(out->execute(lock));
        return out;
    }

    // The statements that start with text and run in the test database's
    // sessions, one per line.
    QString running(const QString &text)
    {
        return PgTestServer::scalar(m_database,
                                    QStringLiteral("SELECT string_agg(query, E'\\n') FROM pg_stat_activity "
                                                   "WHERE datname = current_database() AND pid <> pg_backend_pid() "
                                                   "AND state = 'active' AND starts_with(query, %1)")
                                        .arg(SQLBuilder::quoteLiteral(text)));
    }
    // The test database's sessions, what they do and last did.
    std::string sessions()
    {
        return PgTestServer::scalar(m_database,
                                    QStringLiteral("SELECT string_agg(pid || ' ' || state || ' ' || "
                                                   "coalesce(wait_event_type, '-') || ': ' || left(query, 50), ' | ') "
                                                   "FROM pg_stat_activity WHERE datname = current_database()"))
            .toStdString();
    }
    // No session runs the statement any more. The statements this waits for
    // would run far longer than the wait if nothing stopped them (a page
    // behind a lock held until the test ends, a page of a view that takes
    // 50 s), so the wait alone tells stopped from running on.
    bool stops(const QString &statement)
    {
        return waitFor([&] { return !running(statement).split(QLatin1Char('\n')).contains(statement); });
    }
    // Readings or transactions of the application left open on the server.
    int heldOnServer()
    {
        return PgTestServer::scalar(m_database, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                               "current_database() AND pid <> pg_backend_pid() "
                                                               "AND state LIKE 'idle in transaction%'"))
            .toInt();
    }

    void createSlowView()
    {
        // Its first page comes at once, the rows after it a tenth of a second
        // each (a volatile call in the select list runs for every row).
        exec(QStringLiteral("CREATE VIEW public.slow AS SELECT g AS id, "
                            "CASE WHEN g > 500 THEN pg_sleep(0.1)::text END AS s FROM generate_series(1, 5000) g"));
    }
};

TEST_F(StatementOwnersTest, StopInAQueryTabEndsItsOwnStatementOnly)
{
    createItems();
    exec(QStringLiteral("CREATE TABLE public.second (id int PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.second VALUES (1, 'one')"));
    auto applying = openItems();
    auto committing = openLoaded(QStringLiteral("second"), {QStringLiteral("id"), QStringLiteral("v")});

    // A structure apply waits for a lock held elsewhere, a commit waits
    // behind it, and the query tab's statement behind both.
    auto tableLock = holder(QStringLiteral("LOCK TABLE public.items IN ACCESS SHARE MODE"));
    applying->structure()->stageStructureChange(
        QStringLiteral("ADD COLUMN"), QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "extra" integer)"));
    applying->structure()->applyStructureChanges();
    committing->setCell(0, 1, QStringLiteral("edited"));
    committing->commit();
    ASSERT_TRUE(PgTestServer::waitForActive(*m_app->db().backendPID(), QStringLiteral("ALTER TABLE")));
    QueryTabModel query(m_app.get());
    query.setSql(QStringLiteral("select 42"));
    query.run();
    ASSERT_TRUE(query.isRunning());

    query.cancel();
    ASSERT_TRUE(waitFor([&] { return !query.isRunning(); }));
    ASSERT_TRUE(query.error());
    EXPECT_TRUE(query.error()->en.contains(QStringLiteral("The statement was stopped before it was sent")))
        << query.error()->en.toStdString();
    EXPECT_TRUE(query.results().isEmpty());
    EXPECT_FALSE(running(QStringLiteral("ALTER TABLE")).isEmpty()) << "the apply still waits for its lock";

    tableLock.reset();
    ASSERT_TRUE(settle(*applying));
    ASSERT_TRUE(settle(*committing));
    EXPECT_FALSE(applying->structure()->structureError());
    EXPECT_FALSE(committing->error());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_name = 'items' "
                                    "AND column_name = 'extra'")),
              QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT v FROM public.second WHERE id = 1")), QStringLiteral("edited"));

    // Stop while the tab's own statement runs cancels that one on the
    // server; the run ends with our word for it, then the server's.
    query.setSql(QStringLiteral("select pg_sleep(30)"));
    query.run();
    ASSERT_TRUE(PgTestServer::waitForActive(*m_app->db().backendPID(), QStringLiteral("select pg_sleep")));
    query.cancel();
    ASSERT_TRUE(waitFor([&] { return !query.isRunning(); }));
    ASSERT_TRUE(query.error());
    EXPECT_TRUE(query.error()->en.startsWith(QStringLiteral("You stopped the statement.\n")))
        << query.error()->en.toStdString();
    EXPECT_TRUE(query.error()->en.contains(QStringLiteral("canceling statement due to user request")))
        << query.error()->en.toStdString();
}

// A page on its way ends on the server when its tab closes, reloads or sorts
// anew: a keyed table's page waiting for a lock, a view's page read slowly in
// its own session. A reload reads the first page at once. Nothing of the
// reading stays open on the server.
TEST_F(StatementOwnersTest, APageOnItsWayEndsWithItsReading)
{
    createItems();
    createSlowView();
    enum class End { CloseTab, Reload, Sort };
    struct Case
    {
        const char *name;
        bool view;
        End end;
    };
    const Case cases[] = {
        {"a keyed page, the tab closed", false, End::CloseTab},
        {"a view's page, the tab closed", true, End::CloseTab},
        {"a view's page, reloaded", true, End::Reload},
        {"a view's page, sorted anew", true, End::Sort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto tab = c.view ? openLoaded(QStringLiteral("slow"), {QStringLiteral("id"), QStringLiteral("s")})
                          : openItems();
        ASSERT_EQ(tab->rows().rowCount(), 500);
        std::unique_ptr<DatabaseService> lock;
        if (!c.view)
            lock = holder(QStringLiteral("LOCK TABLE public.items IN ACCESS EXCLUSIVE MODE"));
        tab->loadMore();
        // The page's own statement: a reading after it has a cursor of
        // another name.
        QString page;
        ASSERT_TRUE(waitFor([&] {
            page = running(c.view ? QStringLiteral("FETCH") : QStringLiteral("SELECT"));
            return !page.isEmpty();
        })) << sessions() << "; the tab: " << tab->rows().rowCount() << " rows, loading " << tab->isLoading()
            << ", error " << tab->error().value_or(InterfaceText{}).en.toStdString();

        switch (c.end) {
        case End::CloseTab:
            tab.reset();
            break;
        case End::Reload:
            tab->refresh();
            break;
        case End::Sort:
            tab->toggleSort(QStringLiteral("id"));
            break;
        }
        EXPECT_TRUE(stops(page)) << "still running: " << sessions();
        // The reload reads the first page at once; sorted, the view is
        // computed whole first, which closing the tab stops too.
        if (c.end == End::Reload) {
            ASSERT_TRUE(settle(*tab));
            EXPECT_FALSE(tab->error()) << tab->error()->en.toStdString();
            EXPECT_EQ(tab->rows().rowCount(), 500);
        }
        tab.reset();
        lock.reset();
        EXPECT_TRUE(waitFor([&] { return heldOnServer() == 0; })) << "nothing is left open on the server";
    }
    // The reading sessions left: those kept ready for the next readings.
    EXPECT_TRUE(waitFor([&] { return m_app->db().readingSessions().openCount() <= 2; }))
        << m_app->db().readingSessions().openCount() << " open";
}

} // namespace
