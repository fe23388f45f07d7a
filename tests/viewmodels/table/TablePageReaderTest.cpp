#include "TableTabFixture.h"

#include "services/sql/SQLBuilder.h"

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

    int openCursors() { return scalar(QStringLiteral("SELECT count(*) FROM pg_cursors WHERE is_holdable"))->toInt(); }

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

TEST_F(TablePageReaderTest, ACursorTheSessionLostStopsTheReadingUntilAReload)
{
    createView(3000);
    const TableInfo view = tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")});
    struct Case
    {
        const char *name;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"CLOSE ALL", QString(), QStringLiteral("CLOSE ALL")},
        {"DISCARD ALL", QString(), QStringLiteral("DISCARD ALL")},
        // Declared inside the user's transaction, gone with its rollback.
        {"ROLLBACK", QStringLiteral("BEGIN"), QStringLiteral("ROLLBACK")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.isEmpty())
            exec(c.before);
        auto model = openLoaded(view);
        ASSERT_EQ(model->rows().rowCount(), 500);
        exec(c.after);

        model->loadMore();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(model->error());
        EXPECT_TRUE(model->error()->en.endsWith(QStringLiteral("Reload the table."))) << model->error()->en.toStdString();
        EXPECT_EQ(model->rows().rowCount(), 500) << "the rows read so far stay";
        EXPECT_TRUE(model->reachedEnd());
        EXPECT_TRUE(model->cutShort()) << "the rows read so far are not all there are";

        model->refresh();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(loadAll(*model));
        EXPECT_FALSE(model->error());
        EXPECT_FALSE(model->cutShort());
        EXPECT_EQ(idCounts(*model), eachOnce({{1, 3000}}));
    }
}

TEST_F(TablePageReaderTest, AViewsCursorIsClosedAtTheEndAtAReloadAndWithTheTab)
{
    createView(1200);
    auto model = openLoaded(tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")}));
    EXPECT_EQ(openCursors(), 1);
    model->toggleSort(QStringLiteral("c"));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(openCursors(), 1) << "the reading before the sort closed its cursor";
    ASSERT_TRUE(loadAll(*model));
    EXPECT_EQ(model->rows().rowCount(), 1200);
    EXPECT_EQ(openCursors(), 0) << "read to its end";

    // A view of one page needs its cursor for that page only.
    model->addFilter(FilterClause::make(QStringLiteral("id"), FilterOperator::Lte, QStringLiteral("10")));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->rows().rowCount(), 10);
    EXPECT_EQ(openCursors(), 0);

    model->refresh();
    auto other = openLoaded(tableInfo(QStringLiteral("v"), {QStringLiteral("id"), QStringLiteral("c")}));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(openCursors(), 1);
    other.reset();
    EXPECT_EQ(openCursors(), 0) << "closed with its tab";
}

TEST_F(TablePageReaderTest, AWindowListedTupleByTupleReadsWhatARangeScanReads)
{
    // A server before 14 has no range scans on tuple ids: a window names
    // each tuple id its blocks can hold instead. Both forms must read the
    // same rows, also across two tables with rows at the same tuple ids.
    exec(QStringLiteral("CREATE TABLE public.parent (id int, note text)"));
    exec(QStringLiteral("CREATE TABLE public.child () INHERITS (public.parent)"));
    exec(QStringLiteral("INSERT INTO public.parent SELECT g, repeat('n', 200) FROM generate_series(1, 3000) g"));
    exec(QStringLiteral("INSERT INTO public.child SELECT g, repeat('n', 200) FROM generate_series(3001, 6000) g"));
    exec(QStringLiteral("DELETE FROM public.parent WHERE id % 7 = 0"));
    const QString parentOid = *scalar(QStringLiteral("SELECT 'public.parent'::regclass::oid"));
    const QList<FilterClause> filters{FilterClause::make(QStringLiteral("id"), FilterOperator::Gt, QStringLiteral("10"))};

    struct Case
    {
        const char *name;
        QString table;
        std::optional<FilterSql::TidPosition> after;
        qint64 beforeBlock;
    };
    const Case cases[] = {
        {"from the first row", QStringLiteral("child"), std::nullopt, 5},
        {"after a row", QStringLiteral("child"), FilterSql::TidPosition{QStringLiteral("(3,2)"), std::nullopt}, 9},
        {"from a block", QStringLiteral("child"), FilterSql::TidPosition::startOf(7), 40},
        {"after a row of the parent", QStringLiteral("parent"),
         FilterSql::TidPosition{QStringLiteral("(3,2)"), parentOid}, 9},
        {"from a block of both", QStringLiteral("parent"), FilterSql::TidPosition::startOf(7), 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TableRef table{QStringLiteral("public"), c.table};
        FilterSql::TidWindow window{c.after, c.beforeBlock, c.table == QStringLiteral("parent"), true};
        const QueryResult ranged = exec(SQLBuilder::selectTidWindow(table, filters, window, 5000));
        window.rangeScans = false;
        const QueryResult listed = exec(SQLBuilder::selectTidWindow(table, filters, window, 5000));
        EXPECT_GT(ranged.rows.rowCount(), 0);
        EXPECT_EQ(listed.rows, ranged.rows);
    }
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
