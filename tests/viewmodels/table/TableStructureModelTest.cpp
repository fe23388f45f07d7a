/*
 * Drives a table tab's structure model against a live server: the structure is read, DDL
 * statements are staged, and an apply runs them and hands the new key, columns and rows back to
 * the tab. The tests hold the application's connection to catch an apply while it runs. They check
 * the server's catalogue, the history entries an apply writes and the tab's staged row edits. They
 * cover a failed apply, refused changes to the staged list during an apply, a COMMIT cut off by a
 * lost session, a domain timestamp key, a stale load error, and edits staged before the key
 * changed.
 */
#include "TableTabFixture.h"

#include "support/PgTestServer.h"
#include "viewmodels/TableStructureModel.h"

#include <QSignalSpy>
#include <QTest>

// The structure pages' model of a table tab: reading the structure, staging
// DDL, and an apply that hands the changed table back to its tab.
class TableStructureModelTest : public TableTabFixture
{
};

TEST_F(TableStructureModelTest, StructureLoadsOnceAndAFailedApplyChangesNothing)
{
    createItems();
    auto model = openItems();
    TableStructureModel *structure = model->structure();
    QSignalSpy structureSpy(structure, &TableStructureModel::structureChanged);
    // For the first read, the wait ends on either a structure or an error, and the assert that
    // follows requires the structure.
    structure->loadStructure(false);
    ASSERT_TRUE(waitFor([&] { return structure->structure().has_value() || structure->structureError().has_value(); }));
    ASSERT_TRUE(structure->structure().has_value()) << structure->structureError().value_or(InterfaceText{}).en.toStdString();
    QStringList names;
    for (const StructureColumn &column : structure->structure()->columns)
        names.append(column.name);
    EXPECT_EQ(names, itemColumns);
    // Every read clears the error as it starts: none starts.
    QSignalSpy readStarts(structure, &TableStructureModel::structureErrorChanged);
    // A second read of a structure already held starts nothing: the error is not reset, and
    // structureChanged stays at its single signal.
    structure->loadStructure(false);
    EXPECT_EQ(readStarts.count(), 0);
    EXPECT_EQ(structureSpy.count(), 1);

    // The middle statement names a type that does not exist, so it fails after the first statement
    // has already run.
    const QStringList statements{
        QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "c1" integer)"),
        QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "c2" no_such_type)"),
        QStringLiteral(R"(ALTER TABLE "public"."items" DROP COLUMN "note")"),
    };
    structure->stageStructureChange(QStringLiteral("ADD COLUMN"), statements[0]);
    structure->stageStructureChange(QStringLiteral("ADD COLUMN"), statements[1]);
    // The third argument names the dropped column, which droppedStructureNames then reports.
    structure->stageStructureChange(QStringLiteral("DROP COLUMN note"), statements[2], QStringLiteral("note"));
    EXPECT_EQ(structure->droppedStructureNames(), QSet<QString>{QStringLiteral("note")});

    // While the connection is held the apply waits, so it can be seen running before anything
    // reaches the server.
    auto hold = holdConnection();
    structure->applyStructureChanges();
    EXPECT_TRUE(structure->isApplyingStructure());
    hold->release();
    ASSERT_TRUE(settle(*model));
    // The apply failed as a whole. All three statements stay staged, and c1 is absent from the
    // server although its statement came first. note is not dropped, and the tab's columns are
    // unchanged.
    ASSERT_TRUE(structure->structureError().has_value());
    EXPECT_EQ(structure->structureChanges().size(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) "
                                    "FROM information_schema.columns WHERE table_name = 'items'")),
              QStringLiteral("id,name,note"));
    EXPECT_EQ(model->columns(), itemColumns);
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    // One history entry holds the whole batch, with its statements joined by a semicolon and a
    // newline, and it is marked as failed.
    EXPECT_EQ(entries[0].sql, statements.join(QStringLiteral(";\n")));
    EXPECT_FALSE(entries[0].ok);
}

// What an apply took is on its way: while it runs, the staged list is
// neither added to nor taken from (an undone drop would land all the same),
// and the model says why. A value typed into an open editor is staged before
// the rows stop taking edits, and outlives the apply.
TEST_F(TableStructureModelTest, WhileAnApplyRunsTheStagedChangesStayAsTheyAre)
{
    createItems();
    auto model = openItems();
    TableStructureModel *structure = model->structure();
    // Before any apply, nothing is refused.
    EXPECT_FALSE(structure->changeRefusal());
    ASSERT_TRUE(structure->stageStructureChange(QStringLiteral("DROP COLUMN note"),
        QStringLiteral(R"(ALTER TABLE "public"."items" DROP COLUMN "note")"), QStringLiteral("note")));
    const QString firstId = model->rows().value(0, 0).value_or(QString());
    // What a grid with an open editor does when asked to end it.
    std::optional<bool> applyingWhenEnded;
    // Stands in for a grid with an open editor. The first time the tab asks for open edits to end,
    // it records whether the apply already counts as running and types a value into row 0, column
    // 1 (name). The guard keeps a later request from typing again.
    QObject::connect(model.get(), &TableTabModel::openEditsEndRequested, model.get(), [&] {
        if (applyingWhenEnded)
            return;
        applyingWhenEnded = structure->isApplyingStructure();
        model->setCell(0, 1, QStringLiteral("typed"));
    });

    auto hold = holdConnection();
    structure->applyStructureChanges();
    ASSERT_TRUE(structure->isApplyingStructure());
    // The request came before the apply counted as running, so the typed value was staged while
    // the rows still took edits.
    EXPECT_EQ(applyingWhenEnded, std::optional<bool>(false));
    const auto ids = [structure] {
        QList<QUuid> out;
        for (const StructureChange &change : structure->structureChanges())
            out.append(change.id);
        return out;
    };
    // The ids of the changes the apply took, used to show that nothing below alters the list.
    const QList<QUuid> carried = ids();
    // While the apply runs, a refusal text is given in both languages. A new change is not staged,
    // and replacing or discarding the list leaves it as it was.
    ASSERT_TRUE(structure->changeRefusal());
    EXPECT_FALSE(structure->changeRefusal()->en.isEmpty());
    EXPECT_FALSE(structure->changeRefusal()->zh.isEmpty());
    EXPECT_FALSE(structure->stageStructureChange(
        QStringLiteral("ADD COLUMN"), QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "c1" integer)")));
    structure->setStructureChanges({});
    structure->discardStructureChanges();
    EXPECT_EQ(ids(), carried);
    hold->release();

    // Once the connection is released the apply succeeds: the staged list empties, the refusal
    // goes, and note is gone from the table.
    ASSERT_TRUE(waitFor([&] { return !structure->isApplyingStructure() && settle(*model); }));
    EXPECT_FALSE(structure->structureError().has_value())
        << structure->structureError().value_or(InterfaceText{}).en.toStdString();
    EXPECT_TRUE(structure->structureChanges().isEmpty());
    EXPECT_FALSE(structure->changeRefusal());
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) "
                                    "FROM information_schema.columns WHERE table_name = 'items'")),
        QStringLiteral("id,name"));
    // The typed value outlived the apply and commits into the row it was typed in, which is found
    // by its id.
    EXPECT_EQ(model->displayValue(0, 1), QStringLiteral("typed"));
    model->commit();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->error().has_value()) << model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM public.items WHERE id = ") + firstId), QStringLiteral("typed"));
}

// An apply whose COMMIT is cut off by the end of the session may have
// changed the table: the error says the outcome is unknown, the history
// records it so, and the staged statements stay for the user to check.
TEST_F(TableStructureModelTest, AnApplyWhoseCommitIsCutOffHasAnUnknownOutcome)
{
    createItems();
    // A deferred trigger on a table of its own makes the apply's COMMIT slow.
    exec(QStringLiteral("CREATE TABLE public.marks (n int)"));
    exec(QStringLiteral("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$BEGIN PERFORM pg_sleep(60); RETURN NULL; END$$"));
    // The deferred trigger runs at COMMIT and sleeps 60 s. That keeps the apply's COMMIT active
    // long enough to be seen and have its session ended mid-run.
    exec(QStringLiteral("CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON public.marks "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()"));
    auto model = openItems();
    TableStructureModel *structure = model->structure();
    const QStringList statements{
        QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "c1" integer)"),
        QStringLiteral("INSERT INTO public.marks VALUES (1)"),
    };
    structure->stageStructureChange(QStringLiteral("ADD COLUMN"), statements[0]);
    structure->stageStructureChange(QStringLiteral("mark"), statements[1]);
    structure->applyStructureChanges();
    // Waits until exactly one session of this database is running COMMIT, then ends that session
    // from another one.
    ASSERT_TRUE(waitFor([&] {
        return PgTestServer::scalar(m_database, QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                               "WHERE query = 'COMMIT' AND state = 'active' AND datname = current_database()"))
            == QStringLiteral("1");
    }));
    execElsewhere(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE query = 'COMMIT' AND state = 'active' AND datname = current_database()"));
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(waitFor([&] { return !structure->isApplyingStructure(); }));

    EXPECT_EQ(structure->structureError().value_or(InterfaceText{}).en,
              QStringLiteral("The connection was lost while COMMIT was running, so it is unknown whether the changes "
                             "were committed. Check the data on the server before you commit again."));
    // Both statements stay staged, and the single history entry is marked as failed with an
    // unknown outcome.
    EXPECT_EQ(structure->structureChanges().size(), 2);
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sql, statements.join(QStringLiteral(";\n")));
    EXPECT_FALSE(entries[0].ok);
    EXPECT_TRUE(entries[0].outcomeUnknown);
}

TEST_F(TableStructureModelTest, AppliedStructureRefreshesKeysColumnsAndRows)
{
    // The table has no primary key, so the tab cannot address its rows and is not editable.
    exec(QStringLiteral("CREATE TABLE public.nokey (id integer NOT NULL, v text)"));
    exec(QStringLiteral("INSERT INTO public.nokey VALUES (1, 'a'), (2, 'b')"));
    auto model = openLoaded(QStringLiteral("nokey"), {QStringLiteral("id"), QStringLiteral("v")});
    TableStructureModel *structure = model->structure();
    EXPECT_TRUE(model->pkColumns().isEmpty());
    EXPECT_FALSE(model->isEditable());

    structure->stageStructureChange(QStringLiteral("ADD CONSTRAINT"),
                                    QStringLiteral(R"(ALTER TABLE "public"."nokey" ADD PRIMARY KEY ("id"))"));
    structure->stageStructureChange(QStringLiteral("ADD COLUMN"),
                                    QStringLiteral(R"(ALTER TABLE "public"."nokey" ADD COLUMN "extra" integer DEFAULT 7)"));
    structure->applyStructureChanges();
    ASSERT_TRUE(settle(*model));

    // The apply added the key and a column with a default. The tab then takes the new key, reads
    // the columns and rows again, shows 7 for the existing row and becomes editable.
    EXPECT_FALSE(structure->structureError().has_value())
        << structure->structureError().value_or(InterfaceText{}).en.toStdString();
    EXPECT_TRUE(structure->structureChanges().isEmpty());
    EXPECT_EQ(model->pkColumns(), QStringList{QStringLiteral("id")});
    EXPECT_EQ(model->columns(), (QStringList{QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("extra")}));
    EXPECT_TRUE(structure->structure().has_value());
    EXPECT_FALSE(model->columnsOutOfDate());
    EXPECT_EQ(model->rows().columnCount(), 3);
    EXPECT_EQ(model->displayValue(0, 2), QStringLiteral("7"));
    EXPECT_TRUE(model->isEditable());
    EXPECT_TRUE(history().first().ok);
}

TEST_F(TableStructureModelTest, ADomainTimestampKeyStaysExactAfterAStructureApply)
{
    // After an apply the column list is read again with the domain's own
    // type name; the key must still be addressed by its exact text.
    exec(QStringLiteral("CREATE DOMAIN public.moment AS timestamptz"));
    exec(QStringLiteral("CREATE TABLE public.events (at public.moment PRIMARY KEY, v text)"));
    // The two keys differ only in the fourth decimal place of the seconds.
    exec(QStringLiteral("INSERT INTO public.events VALUES ('2024-01-02 10:00:00.123+00', 'first'), "
                        "('2024-01-02 10:00:00.1234+00', 'second')"));
    auto model = openLoaded(catalogueTable(QStringLiteral("events")));
    TableStructureModel *structure = model->structure();
    structure->stageStructureChange(QStringLiteral("note"),
                                    QStringLiteral("ALTER TABLE public.events ADD COLUMN n int"));
    structure->applyStructureChanges();
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(structure->structureError().has_value()) << structure->structureError()->en.toStdString();
    ASSERT_EQ(model->columns().size(), 3);
    ASSERT_EQ(model->rows().rowCount(), 2);
    ASSERT_TRUE(model->isEditable());
    // Both rows show the same text; the server's texts differ.
    EXPECT_EQ(model->displayValue(0, 0), model->displayValue(1, 0));
    // serverText keeps the server's exact text; the edits and deletes below must address each row
    // by it.
    EXPECT_NE(model->serverText(0, 0), model->serverText(1, 0));

    // Editing row 1 must change only the row whose key ends in .1234; the string_agg in key order
    // shows first still unchanged.
    model->setCell(1, 1, QStringLiteral("second edited"));
    model->commit();
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(model->error().has_value()) << model->error()->en.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY at) FROM public.events")),
              QStringLiteral("first,second edited"));

    model->setCell(0, 1, QStringLiteral("first edited"));
    model->commit();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY at) FROM public.events")),
              QStringLiteral("first edited,second edited"));

    // Deleting by exact key, first the later row and then the other, empties the table.
    model->markDelete({1});
    model->commit();
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(model->error().has_value()) << model->error()->en.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY at) FROM public.events")),
              QStringLiteral("first edited"));
    model->markDelete({0});
    model->commit();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM public.events")), QStringLiteral("0"));
}

TEST_F(TableStructureModelTest, AnAppliedStructureIsNotShownWithAnOlderLoadsError)
{
    // A structure load that fails (the table does not exist yet) and lands
    // while the apply that creates the table runs.
    auto model = std::make_shared<TableTabModel>(m_app.get(), tableInfo(QStringLiteral("later"), {QStringLiteral("id")}));
    // The tab is built directly on a table that does not exist yet.
    TableStructureModel *structure = model->structure();
    auto hold = holdConnection();
    // Under the held connection the load is queued before the apply. It fails because the table is
    // missing, but it lands while the apply runs.
    structure->loadStructure(true);
    structure->stageStructureChange(QStringLiteral("create"),
                                    QStringLiteral("CREATE TABLE public.later (id int PRIMARY KEY)"));
    structure->applyStructureChanges();
    ASSERT_TRUE(structure->isApplyingStructure());
    hold->release();
    ASSERT_TRUE(settle(*model));
    // The applied structure, with its one column, wins over the earlier load's error.
    ASSERT_TRUE(structure->structure().has_value());
    EXPECT_EQ(structure->structure()->columns.size(), 1);
    EXPECT_FALSE(structure->structureError().has_value()) << structure->structureError()->en.toStdString();
    EXPECT_TRUE(structure->structureChanges().isEmpty());
}

TEST_F(TableStructureModelTest, EditsStagedBeforeTheKeyChangedAreKeptOnlyForDiscard)
{
    struct Case
    {
        const char *name;
        QString ddl;
        bool keyChanges;
        QStringList keyAfter;
    };
    // Three changes touch the key (it is dropped, moved to title, or id is retyped to bigint), and
    // one leaves it alone.
    const QList<Case> cases{
        {"key dropped", QStringLiteral(R"(ALTER TABLE "public"."%1" DROP CONSTRAINT "%1_pkey")"), true, {}},
        {"key moved to another column",
         QStringLiteral(R"(ALTER TABLE "public"."%1" DROP CONSTRAINT "%1_pkey", ADD PRIMARY KEY ("title"))"), true,
         {QStringLiteral("title")}},
        {"key column of another type", QStringLiteral(R"(ALTER TABLE "public"."%1" ALTER COLUMN "id" TYPE bigint)"),
         true, {QStringLiteral("id")}},
        {"key untouched", QStringLiteral(R"(ALTER TABLE "public"."%1" ADD COLUMN "extra" integer)"), false,
         {QStringLiteral("id")}},
    };
    const QStringList columns{QStringLiteral("id"), QStringLiteral("title")};
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own table, so each case's default key constraint name, the table name
        // plus _pkey, is its own as well.
        const QString table = QStringLiteral("products%1").arg(index++);
        auto content = [&] {
            return scalar(QStringLiteral("SELECT string_agg(id || '=' || title, ',' ORDER BY id) FROM public.%1")
                              .arg(table));
        };
        exec(QStringLiteral("CREATE TABLE public.%1 (id integer PRIMARY KEY, title text)").arg(table));
        exec(QStringLiteral("INSERT INTO public.%1 VALUES (1, 'A'), (2, 'B'), (3, 'C')").arg(table));
        auto model = openLoaded(table, columns);
        TableStructureModel *structure = model->structure();
        structure->loadStructure(false);
        ASSERT_TRUE(waitFor([&] { return structure->structure().has_value(); }));
        // Three staged edits: row 0's title, a delete of row 1 (id 2), and an insert row at index
        // 3 after the three loaded rows, holding id 4 and D.
        model->setCell(0, 1, QStringLiteral("Edited"));
        model->markDelete({1});
        model->addInsertRow();
        model->setCell(3, 0, QStringLiteral("4"));
        model->setCell(3, 1, QStringLiteral("D"));
        structure->stageStructureChange(QStringLiteral("change"), c.ddl.arg(table));
        structure->applyStructureChanges();
        ASSERT_TRUE(settle(*model));
        ASSERT_FALSE(structure->structureError().has_value()) << structure->structureError()->en.toStdString();
        EXPECT_EQ(model->pkColumns(), c.keyAfter);
        ASSERT_TRUE(model->hasPending());

        // With the key untouched, the three statements commit as staged: id 2 goes, id 1 is edited
        // and id 4 is added.
        if (!c.keyChanges) {
            EXPECT_FALSE(model->editsUnaddressable());
            EXPECT_EQ(model->pendingSQL().size(), 3);
            model->commit();
            ASSERT_TRUE(settle(*model));
            EXPECT_EQ(model->error(), std::nullopt);
            EXPECT_EQ(content(), QStringLiteral("1=Edited,3=C,4=D"));
            continue;
        }
        // No statement without its row, none of the batch committed, and
        // nothing more can be staged; the edits wait for Discard.
        EXPECT_TRUE(model->editsUnaddressable());
        EXPECT_EQ(model->pendingSQL(), QStringList{});
        EXPECT_FALSE(model->isEditable());
        model->commit();
        // Commit does not start at all. The error is the unaddressable text, the three edits stay,
        // and the table keeps its rows.
        EXPECT_FALSE(model->isCommitting());
        EXPECT_EQ(model->error(), TableTabModel::unaddressableText());
        EXPECT_EQ(model->pendingCount(), 3);
        EXPECT_EQ(content(), QStringLiteral("1=A,2=B,3=C"));

        // Discard reads the rows again under the key the table has now.
        model->discardPending();
        ASSERT_TRUE(settle(*model));
        EXPECT_FALSE(model->hasPending());
        EXPECT_FALSE(model->editsUnaddressable());
        EXPECT_EQ(model->error(), std::nullopt);
        EXPECT_EQ(model->rows().rowCount(), 3);
        // After the reload the tab is editable only where a key remains, so not in the key-dropped
        // case.
        EXPECT_EQ(model->isEditable(), !c.keyAfter.isEmpty());
        EXPECT_EQ(content(), QStringLiteral("1=A,2=B,3=C"));
    }
}
