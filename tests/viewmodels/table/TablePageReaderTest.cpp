#include "TableTabFixture.h"

#include "services/sql/SQLBuilder.h"
#include "support/PgTestServer.h"

#include <map>

// Tables and views without a key, read page by page: what the reading does
// where the rows are sparse or grow, and with its server cursor.
class TablePageReaderTest : public TableTabFixture
{
protected:
    // How often each id (the first column) was loaded.
    static std::map<int, int> idCounts(const TableTabModel &model)
    {
        std::map<int, int> counts;
        for (qsizetype r = 0; r < model.rows().rowCount(); ++r)
            ++counts[model.rows().value(r, 0).value_or(QString()).toInt()];
        return counts;
    }

    static std::map<int, int> eachOnce(const std::vector<std::pair<int, int>> &ranges)
    {
        std::map<int, int> counts;
        for (const auto &[first, last] : ranges)
            for (int id = first; id <= last; ++id)
                counts[id] = 1;
        return counts;
    }

    // Readings that hold a cursor: a session of this database other than
    // the application's own that keeps a transaction open between pages,
    // and cursors of the application's session (inside the user's
    // transaction).
    int heldReadings()
    {
        return PgTestServer::scalar(
                   m_database, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                              "AND pid <> pg_backend_pid() AND pid <> %1 "
                                              "AND state LIKE 'idle in transaction%'")
                                   .arg(m_app->db().backendPID().value_or(0)))
                   .toInt()
            + declaredCursors();
    }
    // Cursors declared in the application's session (not the portal of the
    // statement that counts them).
    int declaredCursors() { return scalar(QStringLiteral("SELECT count(*) FROM pg_cursors WHERE name <> ''"))->toInt(); }
    bool heldReadingsBecome(int count)
    {
        return waitFor([&] { return heldReadings() == count; });
    }

    void createView(int rows)
    {
        exec(QStringLiteral("CREATE TABLE public.base (id int, c int)"));
        exec(QStringLiteral("INSERT INTO public.base SELECT g, g % 2 FROM generate_series(1, %1) g").arg(rows));
        exec(QStringLiteral("CREATE VIEW public.v AS SELECT * FROM public.base"));
    }
};

TEST_F(TablePageReaderTest, BlocksWithoutRowsAndRowsAddedBehindTheTableAreReadOnce)
{
    // A long run of blocks whose rows are all deleted, then rows that the
    // server appends after the blocks the reading started with.
    exec(QStringLiteral("CREATE TABLE public.holes (id int, note text)"));
    exec(QStringLiteral("INSERT INTO public.holes SELECT g, repeat('n', 100) FROM generate_series(1, 20000) g"));
    exec(QStringLiteral("DELETE FROM public.holes WHERE id BETWEEN 600 AND 19000"));
    exec(QStringLiteral("ANALYZE public.holes"));
    const QStringList columns{QStringLiteral("id"), QStringLiteral("note")};

    auto all = openLoaded(QStringLiteral("holes"), columns);
    auto filtered = openLoaded(QStringLiteral("holes"), columns);
    filtered->addFilter(FilterClause::make(QStringLiteral("id"), FilterOperator::Gte, QStringLiteral("19500")));
    ASSERT_TRUE(settle(*filtered));
    ASSERT_EQ(all->rows().rowCount(), 500);
    ASSERT_EQ(filtered->rows().rowCount(), 500);

    execElsewhere(QStringLiteral("INSERT INTO public.holes SELECT g, 'late' FROM generate_series(30001, 30700) g"));
    ASSERT_TRUE(loadAll(*all));
    ASSERT_TRUE(loadAll(*filtered));
    EXPECT_FALSE(all->error());
    EXPECT_FALSE(filtered->error());
    EXPECT_EQ(idCounts(*all), eachOnce({{1, 599}, {19001, 20000}, {30001, 30700}}));
    EXPECT_EQ(idCounts(*filtered), eachOnce({{19500, 20000}, {30001, 30700}}));
}

// A view's cursor ends with what held it: the user's transaction it was
// declared in (ended, or its cursors closed), or its own reading session
// (ended by the server). The rows read so far stay, the reading asks for a
// reload, and a reload reads every row once. The user's transaction is
// never touched: a cursor gone from it is not asked for inside it.
TEST_F(TablePageReaderTest, ACursorThatIsGoneStopsTheReadingUntilAReload)
{
    createView(3000);
    exec(QStringLiteral("CREATE TABLE public.work (v int)"));
    const TableInfo view = tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")});
    struct Case
    {
        const char *name;
        bool inUserTransaction;
        QString end;
    };
    const Case cases[] = {
        {"the user's ROLLBACK", true, QStringLiteral("ROLLBACK")},
        {"the user's COMMIT", true, QStringLiteral("COMMIT")},
        {"the user's CLOSE ALL", true, QStringLiteral("CLOSE ALL")},
        {"its reading session ended", false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inUserTransaction)
            exec(QStringLiteral("BEGIN"));
        auto model = openLoaded(view);
        ASSERT_EQ(model->rows().rowCount(), 500);
        if (c.end.isEmpty()) {
            ASSERT_TRUE(heldReadingsBecome(1));
            PgTestServer::exec(QStringLiteral("postgres"),
                               QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                              "WHERE datname = %1 AND state LIKE 'idle in transaction%'")
                                   .arg(SQLBuilder::quoteLiteral(m_database)));
        } else {
            exec(c.end);
        }
        // A new transaction of the user's, which the reading must leave
        // alone.
        exec(QStringLiteral("BEGIN"));
        exec(QStringLiteral("INSERT INTO public.work VALUES (1)"));

        model->loadMore();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(model->error());
        EXPECT_TRUE(model->error()->en.endsWith(QStringLiteral("Reload the table."))) << model->error()->en.toStdString();
        EXPECT_EQ(model->rows().rowCount(), 500) << "the rows read so far stay";
        EXPECT_TRUE(model->reachedEnd());
        EXPECT_TRUE(model->cutShort()) << "the rows read so far are not all there are";
        EXPECT_EQ(m_app->openTransaction(), SessionTransaction::Open);
        exec(QStringLiteral("COMMIT"));
        if (c.end == QStringLiteral("CLOSE ALL"))
            EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM public.work")), QStringLiteral("1"));

        model->refresh();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(loadAll(*model));
        EXPECT_FALSE(model->error());
        EXPECT_FALSE(model->cutShort());
        EXPECT_EQ(idCounts(*model), eachOnce({{1, 3000}}));
        exec(QStringLiteral("DELETE FROM public.work"));
    }
    EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM public.work")), QStringLiteral("0"));

    // Outside a transaction of the user's the cursor is in a session of its
    // own: what the user does to the application's session leaves it alone.
    auto model = openLoaded(view);
    exec(QStringLiteral("CLOSE ALL"));
    exec(QStringLiteral("DISCARD ALL"));
    ASSERT_TRUE(loadAll(*model));
    EXPECT_FALSE(model->error());
    EXPECT_EQ(idCounts(*model), eachOnce({{1, 3000}}));
}

TEST_F(TablePageReaderTest, AViewsCursorIsClosedAtTheEndAtAReloadAndWithTheTab)
{
    createView(1200);
    auto model = openLoaded(tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")}));
    EXPECT_EQ(heldReadings(), 1);
    model->toggleSort(QStringLiteral("c"));
    ASSERT_TRUE(settle(*model));
    EXPECT_TRUE(heldReadingsBecome(1)) << "the reading before the sort ended";
    ASSERT_TRUE(loadAll(*model));
    EXPECT_EQ(model->rows().rowCount(), 1200);
    EXPECT_TRUE(heldReadingsBecome(0)) << "read to its end";

    // A view of one page needs its cursor for that page only.
    model->addFilter(FilterClause::make(QStringLiteral("id"), FilterOperator::Lte, QStringLiteral("10")));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->rows().rowCount(), 10);
    EXPECT_TRUE(heldReadingsBecome(0));

    model->refresh();
    auto other = openLoaded(tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")}));
    ASSERT_TRUE(settle(*model));
    EXPECT_TRUE(heldReadingsBecome(1));
    other.reset();
    EXPECT_TRUE(heldReadingsBecome(0)) << "ended with its tab";

    // Inside the user's transaction the cursor lives there, and goes with it.
    exec(QStringLiteral("BEGIN"));
    other = openLoaded(tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")}));
    EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM pg_cursors WHERE name <> '' AND NOT is_holdable")),
              QStringLiteral("1"));
    other.reset();
    EXPECT_TRUE(waitFor([&] { return declaredCursors() == 0; })) << "closed with its tab, inside the transaction";
    exec(QStringLiteral("ROLLBACK"));
}

// A view read outside the user's transaction holds a snapshot (and the
// locks of what it reads) between pages, for a bounded time: once the bound
// has passed without a page, the reading ends on the server and the tab says
// so at once, keeping the rows read. A reload reads again.
TEST_F(TablePageReaderTest, AReadingLeftAloneReleasesItsSnapshotAndSaysSo)
{
    createView(1200);
    m_app->db().setReadingIdleBound(std::chrono::milliseconds(400));
    auto model = openLoaded(tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")}));
    ASSERT_EQ(model->rows().rowCount(), 500);
    EXPECT_EQ(heldReadings(), 1);
    ASSERT_TRUE(waitFor([&] { return model->error().has_value(); }));
    EXPECT_TRUE(model->error()->en.contains(QStringLiteral("ended after 0.4 s without a new page")))
        << model->error()->en.toStdString();
    EXPECT_TRUE(model->error()->zh.contains(QStringLiteral("0.4 秒"))) << model->error()->zh.toStdString();
    EXPECT_TRUE(model->cutShort());
    EXPECT_EQ(model->rows().rowCount(), 500);
    EXPECT_TRUE(heldReadingsBecome(0));

    model->loadMore();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->rows().rowCount(), 500) << "nothing more is read from an ended reading";
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->rows().rowCount(), 500);
}

// A view read in a session of its own reads what the user's session would:
// the settings the user changed there (SET, SET ROLE) go with the reading.
TEST_F(TablePageReaderTest, AReadingOfItsOwnTakesTheUsersSettings)
{
    exec(QStringLiteral("CREATE VIEW public.times AS SELECT g AS id, timestamptz '2024-03-05 12:00:00+00' AS at "
                        "FROM generate_series(1, 3) g"));
    exec(QStringLiteral("CREATE ROLE tvr_no_views_%1").arg(m_database.right(12)));
    const TableInfo view = tableInfo(QStringLiteral("times"), {QStringLiteral("id"), QStringLiteral("at")});

    exec(QStringLiteral("SET TimeZone = 'Asia/Tokyo'"));
    auto model = openLoaded(view);
    ASSERT_FALSE(model->error()) << model->error()->en.toStdString();
    ASSERT_EQ(model->rows().rowCount(), 3);
    EXPECT_EQ(model->serverText(0, 1), QStringLiteral("2024-03-05 21:00:00+09"));

    // As the user's role, which may not read the view.
    exec(QStringLiteral("SET ROLE tvr_no_views_%1").arg(m_database.right(12)));
    model = openLoaded(view);
    ASSERT_TRUE(model->error());
    EXPECT_TRUE(model->error()->en.contains(QStringLiteral("permission denied"))) << model->error()->en.toStdString();
    exec(QStringLiteral("RESET ROLE"));
    model = openLoaded(view);
    EXPECT_FALSE(model->error());
    exec(QStringLiteral("DROP ROLE tvr_no_views_%1").arg(m_database.right(12)));
}

TEST_F(TablePageReaderTest, ASortByACompositeColumnSeeksWithTypedValues)
{
    // The server refuses a bare literal compared with a composite value.
    exec(QStringLiteral("CREATE TYPE public.pair AS (a int, b text)"));
    exec(QStringLiteral("CREATE TABLE public.pairs (id int, p public.pair)"));
    exec(QStringLiteral("INSERT INTO public.pairs SELECT g, ROW(g % 3, 'x')::public.pair FROM generate_series(1, 1300) g"));
    auto model = openLoaded(QStringLiteral("pairs"), {QStringLiteral("id"), QStringLiteral("p")});
    model->toggleSort(QStringLiteral("p"));
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(loadAll(*model));
    EXPECT_FALSE(model->error()) << model->error()->en.toStdString();
    EXPECT_EQ(idCounts(*model), eachOnce({{1, 1300}}));
}
