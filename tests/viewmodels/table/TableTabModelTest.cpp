/*
 * Drives TableTabModel against a live PostgreSQL database, with one fresh database per test from
 * TableTabFixture. The tests cover paging in pages of 500, filters and the three-step sort cycle,
 * and the SQL bar's custom results. They also cover staged edits and their SQL, commits run as one
 * transaction, and how commit failures are worded and recorded in history. Most tests build
 * public.items (ids 1..1234), open a loaded tab, act, and wait with settle before reading rows,
 * errors and history. holdConnection keeps work in flight when a test must act in between.
 */
#include "TableTabFixture.h"

#include "services/db/DatabaseError.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Each clause made here carries its own id, which removeFilter takes and filters() compares.
FilterClause filter(const QString &column, FilterOperator op, const QString &value)
{
    return FilterClause::make(column, op, value);
}

} // namespace

class TableTabModelTest : public TableTabFixture
{
protected:
    OptionalText itemName(int id)
    {
        return scalar(QStringLiteral("SELECT coalesce((SELECT name FROM public.items WHERE id = %1), '<none>')")
                          .arg(id));
    }
};

TEST_F(TableTabModelTest, PagesOfFiveHundredInKeyOrderWithTheCurrentSelect)
{
    createItems();
    auto model = openItems();
    EXPECT_EQ(model->pkColumns(), QStringList{QStringLiteral("id")});
    EXPECT_EQ(model->rows().rowCount(), 500);
    EXPECT_FALSE(model->reachedEnd());
    // The shown statement has no ORDER BY, yet the loop below expects ids in ascending order even
    // though the rows were written in random order.
    EXPECT_EQ(model->sqlText(), QStringLiteral(R"(SELECT * FROM "public"."items" LIMIT 500 OFFSET 0)"));
    EXPECT_TRUE(model->isEditable());

    model->loadMore();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->rows().rowCount(), 1000);
    EXPECT_FALSE(model->reachedEnd());
    model->loadMore();
    ASSERT_TRUE(settle(*model));
    // The third page holds 1234 - 1000 = 234 rows, fewer than 500, so the end is reached. The
    // shown SQL then covers every loaded row as one LIMIT 1234 OFFSET 0.
    EXPECT_EQ(model->rows().rowCount(), 1234);
    EXPECT_TRUE(model->reachedEnd());
    EXPECT_EQ(model->currentSQL(), QStringLiteral(R"(SELECT * FROM "public"."items" LIMIT 1234 OFFSET 0)"));
    EXPECT_EQ(model->sqlText(), model->currentSQL());
    EXPECT_FALSE(model->error().has_value());

    // The pages partition one order: every id once, ascending.
    for (qsizetype r = 0; r < model->rows().rowCount(); ++r)
        ASSERT_EQ(model->rows().value(r, 0), QString::number(r + 1)) << "row " << r;
    // Row 9 holds id 10, a multiple of ten, so its note is NULL and shows as nullopt. Row 8 holds
    // id 9 and shows n9.
    EXPECT_EQ(model->displayValue(9, 2), std::nullopt);
    EXPECT_EQ(model->displayValue(8, 2), QStringLiteral("n9"));

    // Past the end, loadMore starts nothing, so isLoadingChanged never fires.
    QSignalSpy loading(model.get(), &TableTabModel::isLoadingChanged);
    model->loadMore();
    EXPECT_EQ(loading.count(), 0);
}

TEST_F(TableTabModelTest, FiltersAndTheSortCycleReloadFromTheFirstPage)
{
    createItems();
    auto model = openItems();
    model->loadMore();
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->rows().rowCount(), 1000);

    const FilterClause above = filter(QStringLiteral("id"), FilterOperator::Gt, QStringLiteral("1000"));
    // The held session keeps the filtered reload from finishing. The test can therefore see its
    // first effect: loading is on and the 1000 loaded rows are dropped at once.
    auto hold = holdConnection();
    model->addFilter(above);
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(model->rows().rowCount(), 0);
    hold->release();
    ASSERT_TRUE(settle(*model));
    // Ids 1001..1234 pass id > 1000, which gives 234 rows. That is less than a page, so the end is
    // reached after the first load.
    EXPECT_EQ(model->rows().rowCount(), 234);
    EXPECT_TRUE(model->reachedEnd());
    EXPECT_EQ(model->rows().value(0, 0), QStringLiteral("1001"));
    EXPECT_EQ(model->sqlText(),
              QStringLiteral(R"(SELECT * FROM "public"."items" WHERE "id" > '1000' LIMIT 500 OFFSET 0)"));

    struct Step
    {
        std::optional<SortState> sort;
        QString firstName;
        QString orderBy;
    };
    // Toggling one column goes ascending, then descending, then no sort. Because lpad pads the
    // numbers, names sort like ids: ascending starts at item 1001, descending at item 1234, and
    // with no sort the key order starts at item 1001 again.
    const Step cycle[] = {
        {SortState{QStringLiteral("name"), true}, QStringLiteral("item 1001"), QStringLiteral(R"( ORDER BY "name" ASC)")},
        {SortState{QStringLiteral("name"), false}, QStringLiteral("item 1234"), QStringLiteral(R"( ORDER BY "name" DESC)")},
        {std::nullopt, QStringLiteral("item 1001"), QString()},
    };
    for (const Step &step : cycle) {
        model->toggleSort(QStringLiteral("name"));
        EXPECT_EQ(model->sort(), step.sort);
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->rows().rowCount(), 234);
        EXPECT_EQ(model->rows().value(0, 1), step.firstName);
        EXPECT_EQ(model->sqlText(), QStringLiteral(R"(SELECT * FROM "public"."items" WHERE "id" > '1000')")
                                        + step.orderBy + QStringLiteral(" LIMIT 500 OFFSET 0"));
    }
    // One more toggle on name, then one on id: the id toggle replaces the sort with id ascending.
    model->toggleSort(QStringLiteral("name"));
    ASSERT_TRUE(settle(*model));
    model->toggleSort(QStringLiteral("id"));
    EXPECT_EQ(model->sort(), (SortState{QStringLiteral("id"), true}));
    ASSERT_TRUE(settle(*model));

    // With edits staged, nothing that would reload the rows changes anything.
    model->setCell(0, 1, QStringLiteral("edited"));
    ASSERT_TRUE(model->hasPending());
    QSignalSpy loading(model.get(), &TableTabModel::isLoadingChanged);
    // Each of these calls would reload and drop the staged cell, so each is refused. Filters, sort
    // and the loading state all stay as they were.
    model->addFilter(filter(QStringLiteral("id"), FilterOperator::Lt, QStringLiteral("5")));
    model->removeFilter(above.id);
    model->toggleSort(QStringLiteral("name"));
    model->refresh();
    EXPECT_EQ(model->filters(), QList<FilterClause>{above});
    EXPECT_EQ(model->sort(), (SortState{QStringLiteral("id"), true}));
    EXPECT_EQ(loading.count(), 0);

    // With nothing staged, removing the only filter reloads from the first page: 500 rows sorted
    // by id, starting at 1.
    model->discardPending();
    model->removeFilter(above.id);
    EXPECT_TRUE(model->filters().isEmpty());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->rows().rowCount(), 500);
    EXPECT_EQ(model->rows().value(0, 0), QStringLiteral("1"));
}

TEST_F(TableTabModelTest, SqlBarShowsACustomResultAndReturnsToBrowsing)
{
    createItems();
    auto model = openItems();
    const QString statement = QStringLiteral("SELECT name, id FROM public.items WHERE id <= 3 ORDER BY id DESC");
    // The padding stays in the SQL bar text but is trimmed for history, as the two checks below
    // show.
    model->setSqlText(QStringLiteral("  ") + statement + QStringLiteral(" \n"));
    auto hold = holdConnection();
    model->runSQL();
    EXPECT_TRUE(model->isLoading());
    hold->release();
    ASSERT_TRUE(settle(*model));

    EXPECT_TRUE(model->isCustomResult());
    EXPECT_FALSE(model->error().has_value());
    EXPECT_EQ(model->rows().rowCount(), 3);
    // A custom result names its columns in the statement's order (name, id), not in the table's
    // order.
    EXPECT_EQ(model->resultColumns(), (QStringList{QStringLiteral("name"), QStringLiteral("id")}));
    EXPECT_TRUE(model->reachedEnd());
    EXPECT_FALSE(model->isEditable());
    EXPECT_EQ(model->sqlText(), QStringLiteral("  ") + statement + QStringLiteral(" \n"));
    auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sql, statement);
    EXPECT_TRUE(entries[0].ok);

    // Read-only, every cell normal, sorted in memory.
    model->setCell(0, 0, QStringLiteral("changed"));
    model->markDelete({0});
    EXPECT_FALSE(model->hasPending());
    EXPECT_EQ(model->cellState(0, 0), GridCellState::Normal);
    QSignalSpy loading(model.get(), &TableTabModel::isLoadingChanged);
    const QString ascending[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    const QString serverOrder[] = {QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")};
    QSignalSpy resets(model.get(), &TableTabModel::displayRowsReset);
    // The in-memory sort starts no load and signals exactly one displayRowsReset. displayValue
    // then reads ids 1, 2, 3.
    model->toggleSort(QStringLiteral("id"));
    EXPECT_EQ(resets.count(), 1);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(model->displayValue(r, 1), ascending[r]);
    // The sort shows a permutation; the stored result keeps the server's order.
    EXPECT_EQ(model->rows().value(0, 1), serverOrder[0]);
    // The next two toggles give descending and then no sort, so the display returns to the
    // server's order 3, 2, 1.
    model->toggleSort(QStringLiteral("id"));
    model->toggleSort(QStringLiteral("id"));
    EXPECT_FALSE(model->sort().has_value());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(model->displayValue(r, 1), serverOrder[r]);
    EXPECT_EQ(loading.count(), 0);

    // A failed statement keeps the custom result on screen.
    model->setSqlText(QStringLiteral("SELEC 1"));
    model->runSQL();
    ASSERT_TRUE(settle(*model));
    EXPECT_TRUE(model->error().has_value());
    EXPECT_TRUE(model->isCustomResult());
    EXPECT_EQ(model->rows().rowCount(), 3);
    entries = history();
    ASSERT_EQ(entries.size(), 2);
    // History lists the newest entry first, so the failed statement is entries[0].
    EXPECT_EQ(entries[0].sql, QStringLiteral("SELEC 1"));
    EXPECT_FALSE(entries[0].ok);
    EXPECT_EQ(entries[0].elapsedMS, 0);

    // The reload control returns to the table's pages.
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->isCustomResult());
    EXPECT_FALSE(model->resultColumns().has_value());
    EXPECT_FALSE(model->error().has_value());
    EXPECT_EQ(model->rows().rowCount(), 500);
    EXPECT_EQ(model->sqlText(), model->currentSQL());
    EXPECT_TRUE(model->isEditable());

    // The unchanged SELECT (trimmed) reloads instead of running a custom result.
    model->setSqlText(model->currentSQL() + QStringLiteral(" \n"));
    model->runSQL();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->isCustomResult());
    // Still two entries: a reload of the table's own pages is not recorded.
    EXPECT_EQ(history().size(), 2);

    // A result under the table's own columns keeps using them.
    model->setSqlText(QStringLiteral("SELECT * FROM public.items WHERE id = 7"));
    model->runSQL();
    ASSERT_TRUE(settle(*model));
    EXPECT_TRUE(model->isCustomResult());
    EXPECT_FALSE(model->resultColumns().has_value());
    // SELECT * returns the table's own columns, so resultColumns stays empty and column 1 is name.
    // Id 7 therefore shows item 0007.
    EXPECT_EQ(model->displayValue(0, 1), QStringLiteral("item 0007"));
}

TEST_F(TableTabModelTest, StagedEditsFollowTheGridRules)
{
    exec(QStringLiteral("CREATE TABLE public.cells (id integer PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.cells VALUES (1, 'abc'), (2, NULL), (3, 'x')"));
    auto model = openLoaded(QStringLiteral("cells"), {QStringLiteral("id"), QStringLiteral("v")});
    // In key order, row 0 is id 1 ('abc'), row 1 is id 2 (NULL) and row 2 is id 3 ('x').
    ASSERT_EQ(model->rows().rowCount(), 3);
    ASSERT_TRUE(model->isEditable());

    model->setCell(0, 1, QStringLiteral("xyz"));
    EXPECT_EQ(model->cellState(0, 1), GridCellState::Edited);
    EXPECT_EQ(model->displayValue(0, 1), QStringLiteral("xyz"));
    EXPECT_EQ(model->pendingCount(), 1);
    // Typing the loaded value back removes the update instead of staging a change to the same
    // value.
    model->setCell(0, 1, QStringLiteral("abc"));
    EXPECT_TRUE(model->updates().empty());
    EXPECT_FALSE(model->hasPending());

    // The text NULL in capitals stands for SQL NULL. On row 1, which is already NULL, it changes
    // nothing; on row 0 it stages SET v = NULL. Lowercase null stays ordinary text, hence 'null'
    // for id 2.
    model->setCell(1, 1, QStringLiteral("NULL"));
    EXPECT_FALSE(model->hasPending());
    model->setCell(0, 1, QStringLiteral("NULL"));
    EXPECT_EQ(model->displayValue(0, 1), std::nullopt);
    EXPECT_EQ(model->cellState(0, 1), GridCellState::Edited);
    model->setCell(1, 1, QStringLiteral("null"));
    EXPECT_EQ(model->displayValue(1, 1), QStringLiteral("null"));
    EXPECT_EQ(model->pendingSQL(),
              (QStringList{QStringLiteral(R"(UPDATE "public"."cells" SET "v" = NULL WHERE "id" = '1')"),
                           QStringLiteral(R"(UPDATE "public"."cells" SET "v" = 'null' WHERE "id" = '2')")}));

    // An edited row staged for deletion: every cell deleted, counted twice,
    // only the DELETE is sent.
    model->markDelete({0});
    EXPECT_EQ(model->cellState(0, 0), GridCellState::Deleted);
    EXPECT_EQ(model->cellState(0, 1), GridCellState::Deleted);
    // The count is 3: the update on id 1, its delete, and the update on id 2. pendingSQL lists the
    // updates before the deletes.
    EXPECT_EQ(model->pendingCount(), 3);
    EXPECT_EQ(model->pendingSQL(),
              (QStringList{QStringLiteral(R"(UPDATE "public"."cells" SET "v" = 'null' WHERE "id" = '2')"),
                           QStringLiteral(R"(DELETE FROM "public"."cells" WHERE "id" = '1')")}));
    // Marking an already deleted row again takes the deletion back.
    model->markDelete({0});
    EXPECT_TRUE(model->deletes().empty());

    // New rows come after the 3 loaded rows, at display rows 3 and 4. Each starts equal to
    // RowValues(2), sized to the table's two columns.
    model->addInsertRow();
    model->addInsertRow();
    ASSERT_EQ(model->displayRowCount(), 5);
    EXPECT_EQ(model->inserts()[0], RowValues(2));
    EXPECT_EQ(model->cellState(3, 0), GridCellState::Inserted);
    model->setCell(4, 1, QStringLiteral("new"));
    EXPECT_EQ(model->displayValue(4, 1), QStringLiteral("new"));
    // Row 9 lies past the five display rows, so the edit is ignored.
    model->setCell(9, 1, QStringLiteral("ignored"));
    // A mixed selection: row 2 toggled on, both new rows removed, 7 ignored.
    model->markDelete({2, 3, 4, 7});
    EXPECT_TRUE(model->inserts().empty());
    EXPECT_EQ(model->deletes(), (TableTabModel::RowDeletes{2}));

    model->discardPending();
    EXPECT_FALSE(model->hasPending());
    EXPECT_EQ(model->pendingCount(), 0);
}

TEST_F(TableTabModelTest, CommitRunsOneTransactionRecordsItAndReloads)
{
    createItems();
    auto model = openItems();
    model->loadMore();
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->rows().rowCount(), 1000);

    model->setCell(0, 1, QStringLiteral("renamed"));
    model->markDelete({1});
    model->addInsertRow();
    // The first new row is shown right after the loaded ones, so its display index equals the
    // loaded row count, 1000.
    const qsizetype newRow = model->rows().rowCount();
    model->setCell(newRow, 0, QStringLiteral("5000"));
    model->setCell(newRow, 1, QStringLiteral("it's new"));
    EXPECT_EQ(model->pendingCount(), 3);
    const QStringList statements{
        QStringLiteral(R"(UPDATE "public"."items" SET "name" = 'renamed' WHERE "id" = '1')"),
        QStringLiteral(R"(DELETE FROM "public"."items" WHERE "id" = '2')"),
        QStringLiteral(R"(INSERT INTO "public"."items" ("id", "name") VALUES ('5000', 'it''s new'))"),
    };
    EXPECT_EQ(model->pendingSQL(), statements);

    // The held session keeps the commit running, so its state can be checked while it runs.
    auto hold = holdConnection();
    model->commit();
    EXPECT_TRUE(model->isCommitting());
    model->commit(); // a second commit while one runs does nothing
    hold->release();
    ASSERT_TRUE(settle(*model));

    EXPECT_FALSE(model->error().has_value()) << model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_FALSE(model->hasPending());
    EXPECT_EQ(itemName(1), QStringLiteral("renamed"));
    EXPECT_EQ(itemName(2), QStringLiteral("<none>"));
    EXPECT_EQ(itemName(5000), QStringLiteral("it's new"));
    // Reloaded from the first page only.
    EXPECT_EQ(model->rows().rowCount(), 500);
    EXPECT_EQ(model->rows().value(0, 1), QStringLiteral("renamed"));
    EXPECT_EQ(model->rows().value(1, 0), QStringLiteral("3"));

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    // One history entry covers the whole commit, with its statements joined by ";\n".
    EXPECT_EQ(entries[0].sql, statements.join(QStringLiteral(";\n")));
    EXPECT_TRUE(entries[0].ok);
    EXPECT_EQ(entries[0].elapsedMS, 0);
}

TEST_F(TableTabModelTest, AnAddedRowLeftEmptyInsertsTheColumnDefaults)
{
    exec(QStringLiteral("CREATE TABLE public.tickets (id serial PRIMARY KEY, state text DEFAULT 'open', note text)"));
    exec(QStringLiteral("CREATE TABLE public.strict (id serial PRIMARY KEY, name text NOT NULL)"));

    // The serial key, the default and NULL land as psql would put them.
    auto tickets = openLoaded(catalogueTable(QStringLiteral("tickets")));
    tickets->addInsertRow();
    // A new row with no cell set becomes DEFAULT VALUES. The serial gives 1, state takes its
    // default open and note stays NULL, which the check reads as 1:open:<null>.
    const QString defaults = QStringLiteral(R"(INSERT INTO "public"."tickets" DEFAULT VALUES)");
    EXPECT_EQ(tickets->pendingSQL(), QStringList{defaults});
    tickets->commit();
    ASSERT_TRUE(settle(*tickets));
    EXPECT_FALSE(tickets->error().has_value()) << tickets->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_FALSE(tickets->hasPending());
    EXPECT_EQ(scalar(QStringLiteral("SELECT id || ':' || state || ':' || coalesce(note, '<null>') FROM tickets")),
              QStringLiteral("1:open:<null>"));
    ASSERT_EQ(tickets->rows().rowCount(), 1);

    // A NOT NULL column without a default refuses the row: the commit fails
    // with the server's not-null error and the row stays staged.
    auto strict = openLoaded(catalogueTable(QStringLiteral("strict")));
    strict->addInsertRow();
    strict->commit();
    ASSERT_TRUE(settle(*strict));
    ASSERT_TRUE(strict->error().has_value());
    EXPECT_EQ(strict->inserts().size(), 1u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*)::text FROM strict")), QStringLiteral("0"));
    try {
        // Running the staged SQL directly must fail as well, so that the tab's message can be
        // compared with DatabaseService::readableMessage for the same kind of error.
        TestTask::run(m_app->db().executeInTransaction(strict->pendingSQL()));
        ADD_FAILURE() << "the staged row was inserted";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(error.sqlState(), QStringLiteral("23502"));
        // The same message (the serial has moved on, so the failing row differs).
        const auto firstLine = [](const QString &text) { return text.section(QLatin1Char('\n'), 0, 0); };
        EXPECT_EQ(firstLine(strict->error()->en), firstLine(DatabaseService::readableMessage(error)));
    }

    // One entry per commit, each with its statement; never an empty one.
    const auto entries = history();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].sql, defaults);
    EXPECT_TRUE(entries[1].ok);
    EXPECT_EQ(entries[0].sql, QStringLiteral(R"(INSERT INTO "public"."strict" DEFAULT VALUES)"));
    EXPECT_FALSE(entries[0].ok);
}

TEST_F(TableTabModelTest, FailedCommitKeepsTheEditsAndRecordsOneFailedEntry)
{
    createItems();
    auto model = openItems();
    model->setCell(0, 1, QStringLiteral("first edit"));
    model->addInsertRow();
    model->setCell(model->rows().rowCount(), 0, QStringLiteral("3")); // duplicate key
    const QStringList statements = model->pendingSQL();
    const auto updates = model->updates();
    const auto inserts = model->inserts();

    model->commit();
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->error().has_value());
    EXPECT_FALSE(model->isCommitting());
    EXPECT_EQ(model->updates(), updates);
    EXPECT_EQ(model->inserts(), inserts);
    EXPECT_EQ(model->pendingSQL(), statements);
    // The update on id 1 ran in the same transaction as the failing insert, so it was rolled back
    // with it.
    EXPECT_EQ(itemName(1), QStringLiteral("item 0001"));

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sql, statements.join(QStringLiteral(";\n")));
    EXPECT_FALSE(entries[0].ok);
    EXPECT_EQ(entries[0].elapsedMS, 0);
}

// The connection goes while COMMIT waits for its answer (the server ends the
// session, or the application disconnects): the transaction may have
// committed, so the outcome is reported and recorded as unknown, in the
// interface language, and the edits stay staged for the user to check.
TEST_F(TableTabModelTest, ACommitCutOffReportsAndRecordsAnUnknownOutcome)
{
    createItems();
    // Every statement runs at once; the deferred trigger makes COMMIT slow.
    exec(QStringLiteral("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$BEGIN PERFORM pg_sleep(60); RETURN NULL; END$$"));
    exec(QStringLiteral("CREATE CONSTRAINT TRIGGER slow AFTER UPDATE ON public.items "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()"));
    struct Case
    {
        const char *name;
        AppLanguage language;
        std::function<void()> cutOff;
        QString shown;
    };
    const Case cases[] = {
        {"backend terminated", AppLanguage::En,
         [&] {
             // Runs on another session and ends the backend whose active query is COMMIT in this
             // database.
             execElsewhere(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                          "WHERE query = 'COMMIT' AND state = 'active' AND datname = current_database()"));
         },
         QStringLiteral("The connection was lost while COMMIT was running, so it is unknown whether the changes were "
                        "committed. Check the data on the server before you commit again.")},
        {"disconnect", AppLanguage::Zh, [&] { m_app->disconnect(); },
         QStringLiteral("COMMIT 执行期间与服务器的连接已断开，无法确定修改是否已提交。"
                        "请先检查服务器上的数据，再决定是否重新提交。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The language is set before the tab opens, and the error is read in that same language.
        m_app->setLanguage(c.language);
        auto model = openItems();
        model->setCell(0, 1, QStringLiteral("maybe, %1").arg(QLatin1StringView(c.name)));
        const QStringList statements = model->pendingSQL();

        model->commit();
        // Waits until exactly one session of this database is running COMMIT, so the cut-off lands
        // during the COMMIT and not before it.
        ASSERT_TRUE(waitFor([&] {
            return PgTestServer::scalar(m_database, QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                                   "WHERE query = 'COMMIT' AND state = 'active' AND datname = current_database()"))
                == QStringLiteral("1");
        }));
        c.cutOff();
        ASSERT_TRUE(settle(*model));

        EXPECT_EQ(model->error().value_or(InterfaceText{}).in(c.language), c.shown);
        EXPECT_EQ(model->pendingSQL(), statements);
        EXPECT_TRUE(model->isEditable());
        // history(1) reads only the newest entry, which is the one this case's commit wrote.
        const auto entries = history(1);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].sql, statements.join(QStringLiteral(";\n")));
        EXPECT_FALSE(entries[0].ok);
        EXPECT_TRUE(entries[0].outcomeUnknown);
    }
}

TEST_F(TableTabModelTest, CommitFailsWhenARowChangedOrVanishedSinceItWasLoaded)
{
    createItems();
    struct Case
    {
        const char *name;
        QString elsewhere;
        QString namedStatement;
    };
    const Case cases[] = {
        {"deleted meanwhile", QStringLiteral("DELETE FROM public.items WHERE id = 6"),
         QStringLiteral(R"(DELETE FROM "public"."items" WHERE "id" = '6')")},
        {"key changed meanwhile", QStringLiteral("UPDATE public.items SET id = 70000 WHERE id = 5"),
         QStringLiteral(R"(UPDATE "public"."items" SET "name" = 'edited five' WHERE "id" = '5')")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openItems();
        model->setCell(4, 1, QStringLiteral("edited five"));
        model->markDelete({5});
        model->markDelete({6});
        // The change lands on another session after the rows were loaded, so one staged statement
        // finds no row. In the first case it is the DELETE of id 6; in the second it is the UPDATE
        // on id 5, whose key moved to 70000.
        execElsewhere(c.elsewhere);

        model->commit();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(model->error().has_value());
        EXPECT_TRUE(model->error()->en.contains(c.namedStatement)) << model->error()->en.toStdString();
        // Rolled back as a whole: the other row is still there.
        EXPECT_EQ(itemName(7), QStringLiteral("item 0007"));
        EXPECT_EQ(model->pendingCount(), 3);
        EXPECT_FALSE(history().first().ok);
    }
}

// The session's own reasons for refusing a commit are worded in the
// interface language alone, as the server's messages are in one language.
TEST_F(TableTabModelTest, ACommitTheSessionRefusesIsExplainedInTheInterfaceLanguageOnly)
{
    createItems();
    struct Case
    {
        const char *name;
        AppLanguage language;
        bool failedTransaction; // else the edited row is deleted meanwhile
        QString start;
        QString otherLanguage;
    };
    const Case cases[] = {
        {"row gone, English", AppLanguage::En, false,
         QStringLiteral("The statement affected 0 rows instead of exactly one"), QStringLiteral("语句")},
        {"row gone, Chinese", AppLanguage::Zh, false, QStringLiteral("语句影响了 0 行而不是 1 行"),
         QStringLiteral("statement")},
        {"transaction failed, English", AppLanguage::En, true,
         QStringLiteral("The transaction open in this session has failed"), QStringLiteral("事务")},
        {"transaction failed, Chinese", AppLanguage::Zh, true, QStringLiteral("当前会话中未结束的事务已失败"),
         QStringLiteral("transaction")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_app->setLanguage(c.language);
        auto model = openItems();
        model->setCell(2, 1, QStringLiteral("edited three"));
        // BEGIN followed by a division by zero on the application's own session leaves an aborted
        // transaction open, and the commit then runs into it.
        if (c.failedTransaction) {
            exec(QStringLiteral("BEGIN"));
            EXPECT_ANY_THROW(TestTask::run(m_app->db().execute(QStringLiteral("SELECT 1/0"))));
        } else {
            execElsewhere(QStringLiteral("DELETE FROM public.items WHERE id = 3"));
        }

        model->commit();
        ASSERT_TRUE(settle(*model));
        // ROLLBACK clears the aborted transaction, so the next case's session starts without it.
        if (c.failedTransaction)
            exec(QStringLiteral("ROLLBACK"));
        ASSERT_TRUE(model->error().has_value());
        const QString shown = model->error()->in(c.language);
        EXPECT_TRUE(shown.startsWith(c.start)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(c.otherLanguage, Qt::CaseInsensitive)) << shown.toStdString();
        // No " / " either, so the message is not two languages joined together.
        EXPECT_FALSE(shown.contains(QStringLiteral(" / "))) << shown.toStdString();
        EXPECT_EQ(model->pendingCount(), 1);
        // Puts id 3 back, so that row 2 holds id 3 again in the next case.
        if (!c.failedTransaction)
            exec(QStringLiteral("INSERT INTO public.items (id, name) VALUES (3, 'item 0003')"));
    }
}

TEST_F(TableTabModelTest, ChangedColumnsMakeTheTabReadOnlyUntilTheyAreReadAgain)
{
    createItems();
    auto model = openItems();
    execElsewhere(QStringLiteral("ALTER TABLE public.items DROP COLUMN note"));

    // The refresh reads rows with two columns while the tab still expects three. The tab becomes
    // read-only and shows the result's columns.
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_TRUE(model->columnsOutOfDate());
    EXPECT_FALSE(model->isEditable());
    EXPECT_EQ(model->resultColumns(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_EQ(model->shownColumns(), *model->resultColumns());
    model->setCell(0, 1, QStringLiteral("x"));
    model->markDelete({0});
    EXPECT_FALSE(model->hasPending());

    // A second refresh reads the columns again, after which the tab is editable with id and name.
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->columnsOutOfDate());
    EXPECT_EQ(model->columns(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_FALSE(model->resultColumns().has_value());
    EXPECT_TRUE(model->isEditable());

    // A later page with other columns does not join the loaded rows.
    execElsewhere(QStringLiteral("ALTER TABLE public.items ADD COLUMN added integer"));
    // The second page arrives with three columns and is refused. The 500 loaded rows keep their
    // two columns, the end is marked and an error is set.
    model->loadMore();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->rows().rowCount(), 500);
    EXPECT_EQ(model->rows().columnCount(), 2);
    EXPECT_TRUE(model->reachedEnd());
    EXPECT_TRUE(model->error().has_value());
    EXPECT_TRUE(model->columnsOutOfDate());
    EXPECT_FALSE(model->isEditable());
}

TEST_F(TableTabModelTest, ForeignKeyTargetsFollowTheShownColumns)
{
    exec(QStringLiteral("CREATE TABLE public.users (id integer PRIMARY KEY)"));
    exec(QStringLiteral("CREATE TABLE public.orders (id integer PRIMARY KEY, user_id integer REFERENCES public.users(id))"));
    auto model = openLoaded(QStringLiteral("orders"), {QStringLiteral("id"), QStringLiteral("user_id")});
    // fkTarget takes a shown column index: 1 is user_id, 0 is the key with no reference, and 2 and
    // -1 lie outside the two columns.
    EXPECT_EQ(model->fkTarget(1), (FKTarget{QStringLiteral("public"), QStringLiteral("users"), QStringLiteral("id")}));
    EXPECT_FALSE(model->fkTarget(0).has_value());
    EXPECT_FALSE(model->fkTarget(2).has_value());
    EXPECT_FALSE(model->fkTarget(-1).has_value());

    model->setSqlText(QStringLiteral("SELECT user_id FROM public.orders"));
    model->runSQL();
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->isCustomResult());
    // No rows: the result still names its own column.
    EXPECT_EQ(model->rows().rowCount(), 0);
    EXPECT_EQ(model->resultColumns(), QStringList{QStringLiteral("user_id")});
    exec(QStringLiteral("INSERT INTO public.users VALUES (1)"));
    exec(QStringLiteral("INSERT INTO public.orders VALUES (1, 1)"));
    // The same text, run again once rows exist, keeps user_id at index 0, and the foreign key
    // follows that result column.
    model->runSQL();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->resultColumns(), QStringList{QStringLiteral("user_id")});
    EXPECT_EQ(model->fkTarget(0), (FKTarget{QStringLiteral("public"), QStringLiteral("users"), QStringLiteral("id")}));
}

// ---- Interleavings ----------------------------------------------------------
// The model's operations return while the server works, so a second call made
// right after the first lands while the first is still running.

TEST_F(TableTabModelTest, AReloadAskedForDuringALoadRunsWhenItEnds)
{
    createItems();
    auto model = openItems();
    // The held connection keeps each load in flight while the test acts.
    auto hold = holdConnection();
    // refresh starts a load. The filter and sort asked for during it come through as one reload
    // after release, which carries both.
    model->refresh();
    ASSERT_TRUE(model->isLoading());
    model->addFilter(filter(QStringLiteral("id"), FilterOperator::Gt, QStringLiteral("1200")));
    EXPECT_TRUE(model->reloadQueued());
    EXPECT_FALSE(model->isEditable());
    model->toggleSort(QStringLiteral("name"));
    hold->release();
    ASSERT_TRUE(settle(*model));

    // Ids 1201..1234 pass the filter, giving 34 rows, with item 1201 first by name.
    EXPECT_EQ(model->rows().rowCount(), 34);
    EXPECT_EQ(model->rows().value(0, 1), QStringLiteral("item 1201"));
    EXPECT_EQ(model->sqlText(), QStringLiteral(R"(SELECT * FROM "public"."items" WHERE "id" > '1200' )"
                                               R"(ORDER BY "name" ASC LIMIT 500 OFFSET 0)"));
    EXPECT_TRUE(model->isEditable());
}

TEST_F(TableTabModelTest, ASqlBarRunInFlightKeepsItsOutcomeOverReloadsAskedMeanwhile)
{
    createItems();
    auto model = openItems();

    // A failing statement: its error stays; the new sort is recorded but the
    // rows are read again only by the next load.
    model->setSqlText(QStringLiteral("SELEC 1"));
    auto hold = holdConnection();
    model->runSQL();
    ASSERT_TRUE(model->isLoading());
    // Two toggles on name leave name descending. Neither they nor refresh queue a load while the
    // SQL bar's run is in flight.
    model->toggleSort(QStringLiteral("name"));
    model->toggleSort(QStringLiteral("name"));
    model->refresh();
    EXPECT_FALSE(model->reloadQueued());
    hold->release();
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->error().has_value());
    EXPECT_TRUE(model->error()->en.contains(QStringLiteral("SELEC"))) << model->error()->en.toStdString();
    EXPECT_FALSE(model->isCustomResult());
    // The failed run leaves the browsing rows untouched, still starting at id 1. The recorded sort
    // takes effect only on the next refresh, which puts id 1234 first.
    EXPECT_EQ(model->rows().value(0, 0), QStringLiteral("1"));
    EXPECT_EQ(model->sort(), (SortState{QStringLiteral("name"), false}));
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->error().has_value());
    EXPECT_EQ(model->rows().value(0, 0), QStringLiteral("1234"));

    // A succeeding statement: its result stays, with no sort.
    model->setSqlText(QStringLiteral("SELECT name, id FROM public.items WHERE id <= 3 ORDER BY id"));
    hold = holdConnection();
    model->runSQL();
    ASSERT_TRUE(model->isLoading());
    // The sort and filter asked for during this run are not applied to the custom result, which
    // ends unsorted with its own three rows.
    model->toggleSort(QStringLiteral("id"));
    model->addFilter(filter(QStringLiteral("id"), FilterOperator::Gt, QStringLiteral("1200")));
    EXPECT_FALSE(model->reloadQueued());
    hold->release();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->error().has_value());
    EXPECT_TRUE(model->isCustomResult());
    EXPECT_FALSE(model->sort().has_value());
    ASSERT_EQ(model->rows().rowCount(), 3);
    EXPECT_EQ(model->rows().value(0, 0), QStringLiteral("item 0001"));
    EXPECT_EQ(model->resultColumns(), (QStringList{QStringLiteral("name"), QStringLiteral("id")}));
    // The newest history entry is this statement.
    EXPECT_EQ(history().first().sql, model->sqlText());

    // The filter added meanwhile shapes the next load.
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->isCustomResult());
    EXPECT_EQ(model->rows().rowCount(), 34);
}

// Nothing is staged while a commit runs: a new row edited meanwhile would
// otherwise be inserted a second time by the next commit, and a cell typed
// back to its loaded value would be lost. Edits, deletions and new rows are
// refused until the commit ends; the server holds each row once.
TEST_F(TableTabModelTest, NothingIsStagedWhileACommitRuns)
{
    createItems();
    auto model = openItems();

    model->addInsertRow();
    // openItems loads 500 rows, so the new row shows at index 500. Its id 0 sorts before every
    // loaded id.
    const qsizetype newRow = model->rows().rowCount();
    model->setCell(newRow, 0, QStringLiteral("0"));
    model->setCell(newRow, 1, QStringLiteral("item 0000"));
    model->setCell(0, 1, QStringLiteral("committed"));
    model->markDelete({4});
    // A snapshot of what the commit carries, compared after the refused calls below.
    const StagedRowEdits carried = model->stagedEdits();
    auto hold = holdConnection();
    model->commit();
    ASSERT_TRUE(model->isCommitting());
    EXPECT_FALSE(model->isEditable());

    // updatesChanged must not fire, because every staging call below is refused while the commit
    // runs.
    QSignalSpy staged(model.get(), &TableTabModel::updatesChanged);
    model->setCell(newRow, 1, QStringLiteral("edited meanwhile"));
    model->setCell(0, 1, QStringLiteral("item 0001"));
    model->setCell(2, 1, QStringLiteral("staged later"));
    model->markDelete({4, 5, newRow});
    model->addInsertRow();
    // What the commit carries can no longer be discarded either.
    ASSERT_TRUE(model->discardRefusal());
    model->discardPending();
    EXPECT_EQ(model->stagedEdits(), carried);
    EXPECT_EQ(model->displayValue(newRow, 1), QStringLiteral("item 0000"));
    EXPECT_EQ(staged.count(), 0);

    hold->release();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->error().has_value()) << model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_TRUE(model->isEditable());
    EXPECT_FALSE(model->hasPending());
    // Id 0 exists once. The refused edit of row 2 and the refused deletion of row 5 leave ids 3
    // and 6 as they were, and id 1 keeps committed.
    EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM public.items WHERE id = 0")), QStringLiteral("1"));
    EXPECT_EQ(itemName(0), QStringLiteral("item 0000"));
    EXPECT_EQ(itemName(1), QStringLiteral("committed"));
    EXPECT_EQ(itemName(3), QStringLiteral("item 0003"));
    EXPECT_EQ(itemName(5), QStringLiteral("<none>"));
    EXPECT_EQ(itemName(6), QStringLiteral("item 0006"));
    // A commit with nothing staged sends nothing.
    model->commit();
    EXPECT_FALSE(model->isCommitting());
    EXPECT_EQ(history().size(), 1);

    // The reload after the commit starts from the first page: later pages
    // neither repeat nor skip a row around the inserted and deleted ones.
    model->loadMore();
    ASSERT_TRUE(settle(*model));
    // Row r holds id r below 5 and id r + 1 from there on, so row 5 holds id 6 and row 999 holds
    // id 1000.
    ASSERT_EQ(model->rows().rowCount(), 1000);
    // Every id once, in key order: 0..4, then 6..1000 (5 was deleted).
    for (qsizetype r = 0; r < model->rows().rowCount(); ++r)
        ASSERT_EQ(model->rows().value(r, 0), QString::number(r < 5 ? r : r + 1)) << "row " << r;
}

// Keys whose shown text is not the server's text (timestamps cut to
// milliseconds), or whose values differ only in the last digits: every
// UPDATE and DELETE must change its own row and no other.
TEST_F(TableTabModelTest, ExactKeysAddressOnlyTheirOwnRow)
{
    // The application's session gets a time zone other than UTC, so timestamptz values are written
    // out as text in that zone.
    exec(QStringLiteral("SET TimeZone = 'Europe/Berlin'"));
    exec(QStringLiteral("CREATE TABLE public.by_tstz (k timestamptz PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.by_tstz VALUES ('2024-01-02 10:00:00.123+00', 'a'), "
                        "('2024-01-02 10:00:00.1234+00', 'b'), ('2024-01-02 10:00:00.1235+00', 'c')"));
    exec(QStringLiteral("CREATE TABLE public.by_ts (n int, k timestamp(6), v text, PRIMARY KEY (n, k))"));
    exec(QStringLiteral("INSERT INTO public.by_ts VALUES (1, '2024-01-02 03:04:05.123456', 'a'), "
                        "(1, '2024-01-02 03:04:05.123457', 'b'), (1, '2024-01-02 03:04:05.1234', 'c')"));
    exec(QStringLiteral("CREATE TABLE public.by_float (k float8 PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.by_float VALUES (0.1, 'a'), (0.10000000000000002, 'b'), "
                        "(0.10000000000000003, 'c')"));
    exec(QStringLiteral("CREATE TABLE public.by_numeric (k numeric PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.by_numeric VALUES (1.50, 'a'), (1.5000001, 'b'), (-0.000000001, 'c')"));

    for (const QString &table : {QStringLiteral("by_tstz"), QStringLiteral("by_ts"), QStringLiteral("by_float"),
                                QStringLiteral("by_numeric")}) {
        SCOPED_TRACE(table.toStdString());
        auto model = openLoaded(catalogueTable(table));
        ASSERT_EQ(model->rows().rowCount(), 3);
        ASSERT_TRUE(model->isEditable());
        // v is looked up by name because by_ts has two key columns before it.
        const int valueColumn = int(model->columns().indexOf(QStringLiteral("v")));
        // Row order is the key's; find the rows by their value.
        qsizetype rowB = -1;
        qsizetype rowC = -1;
        for (qsizetype r = 0; r < 3; ++r) {
            if (model->displayValue(r, valueColumn) == QStringLiteral("b"))
                rowB = r;
            if (model->displayValue(r, valueColumn) == QStringLiteral("c"))
                rowC = r;
        }
        ASSERT_GE(rowB, 0);
        ASSERT_GE(rowC, 0);
        model->setCell(rowB, valueColumn, QStringLiteral("edited"));
        model->markDelete({rowC});
        model->commit();
        ASSERT_TRUE(settle(*model));
        ASSERT_FALSE(model->error().has_value()) << model->error()->en.toStdString();
        // Success leaves exactly a and the edited b. ORDER BY inside string_agg makes the joined
        // text stable.
        EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY v) FROM public.") + table),
                  QStringLiteral("a,edited"));
    }
}

TEST_F(TableTabModelTest, CompositeTypeKeysAreEditedAndPaged)
{
    // The server reads a bare literal compared with a composite value as an
    // anonymous record and refuses it: keys and seek values are typed.
    exec(QStringLiteral("CREATE TYPE public.pair AS (a int, b text)"));
    exec(QStringLiteral("CREATE DOMAIN public.dpair AS public.pair"));
    exec(QStringLiteral("CREATE TABLE public.by_pair (k public.pair PRIMARY KEY, v text, p public.pair)"));
    // 600 rows exceed one page of 500, so by_pair is paged as well. p takes only seven distinct
    // values (g % 7 from 0 to 6).
    exec(QStringLiteral("INSERT INTO public.by_pair SELECT ROW(g, 'x y')::public.pair, 'v' || g, ROW(g % 7, 'p')::public.pair "
                        "FROM generate_series(1, 600) g"));
    // by_dpair's key is a domain over the composite type, and its three rows fit in one page.
    exec(QStringLiteral("CREATE TABLE public.by_dpair (k public.dpair PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.by_dpair SELECT ROW(g, 'x y')::public.pair, 'v' || g FROM generate_series(1, 3) g"));

    for (const auto &[table, count] : {std::pair{QStringLiteral("by_pair"), 600}, std::pair{QStringLiteral("by_dpair"), 3}}) {
        SCOPED_TRACE(table.toStdString());
        auto model = openLoaded(catalogueTable(table));
        auto readToTheEnd = [&] {
            while (!model->reachedEnd()) {
                model->loadMore();
                if (!settle(*model))
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(readToTheEnd());
        ASSERT_EQ(model->error(), std::nullopt);
        EXPECT_EQ(model->rows().rowCount(), count);
        ASSERT_TRUE(model->isEditable());
        if (table == QStringLiteral("by_pair")) {
            // Sorted by a composite column that is not the key, the seek
            // compares that column's value too.
            model->toggleSort(QStringLiteral("p"));
            ASSERT_TRUE(settle(*model));
            ASSERT_TRUE(readToTheEnd());
            ASSERT_EQ(model->error(), std::nullopt);
            EXPECT_EQ(model->rows().rowCount(), count);
        }

        // The keys' server text is taken before the commit, and the checks below find the rows by
        // comparing k::text with it.
        const OptionalText edited = model->serverText(0, 0);
        const OptionalText deleted = model->serverText(1, 0);
        model->setCell(0, 1, QStringLiteral("edited"));
        model->markDelete({1});
        model->commit();
        ASSERT_TRUE(settle(*model));
        ASSERT_EQ(model->error(), std::nullopt);
        // One row deleted: 600 becomes 599, and 3 becomes 2.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM public.") + table), QString::number(count - 1));
        EXPECT_EQ(scalar(QStringLiteral("SELECT v FROM public.%1 WHERE k::text = %2")
                             .arg(table, SQLBuilder::quoteLiteral(edited))),
                  QStringLiteral("edited"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM public.%1 WHERE k::text = %2")
                             .arg(table, SQLBuilder::quoteLiteral(deleted))),
                  QStringLiteral("0"));
    }
}

TEST_F(TableTabModelTest, ATabClosedWhileItsWorkRunsIsLeftAlone)
{
    createItems();
    auto loading = openItems();
    auto hold = holdConnection();
    loading->refresh();
    ASSERT_TRUE(loading->isLoading());
    // The test drops its handle to the tab while the tab's load is held in flight.
    loading.reset();
    hold->release();

    auto committing = openItems();
    committing->setCell(0, 1, QStringLiteral("closed tab"));
    hold = holdConnection();
    committing->commit();
    ASSERT_TRUE(committing->isCommitting());
    committing.reset();
    hold->release();

    // The transaction still ends, and its history entry is written.
    ASSERT_TRUE(waitFor([&] { return itemName(1) == QStringLiteral("closed tab"); }));
    ASSERT_TRUE(waitFor([&] { return !history().isEmpty(); }));
    EXPECT_TRUE(history().first().ok);
}

// A model with no AppState drops every call that would need the server. Staging a structure
// change, switching pages and composing the default SELECT still work.
TEST(TableTabModelWithoutApp, OperationsThatNeedTheServerDoNothing)
{
    TableInfo info;
    info.ref = TableRef{QStringLiteral("public"), QStringLiteral("t")};
    info.columns = {ColumnInfo{QStringLiteral("id"), QStringLiteral("integer")}};
    TableTabModel model(nullptr, info);
    QSignalSpy loading(&model, &TableTabModel::isLoadingChanged);
    model.initialLoad();
    model.refresh();
    model.loadMore();
    model.setSqlText(QStringLiteral("SELECT 1"));
    model.runSQL();
    model.structure()->loadStructure(true);
    model.structure()->stageStructureChange(
        QStringLiteral("ADD COLUMN"), QStringLiteral("ALTER TABLE t ADD COLUMN c int"));
    model.structure()->applyStructureChanges();
    model.setPage(TablePage::Indexes);
    // A short wait gives any queued work a chance to run before the checks.
    QTest::qWait(20);
    EXPECT_EQ(loading.count(), 0);
    EXPECT_FALSE(model.structure()->isApplyingStructure());
    EXPECT_EQ(model.structure()->structureChanges().size(), 1);
    EXPECT_EQ(model.page(), TablePage::Indexes);
    EXPECT_FALSE(model.isEditable());
    EXPECT_EQ(model.currentSQL(), QStringLiteral(R"(SELECT * FROM "public"."t" LIMIT 500 OFFSET 0)"));
}
