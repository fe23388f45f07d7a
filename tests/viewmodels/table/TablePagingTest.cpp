/*
 * Checks that a table tab's paging returns each row exactly once and in the server's order. A tab
 * opened on a table loads its first page, toggles a sort once for ascending or twice for
 * descending, then reads every further page. The ids it holds are compared with a string_agg that
 * the server orders over the whole table, with id breaking ties. Further tests change rows between
 * pages and watch the row and cell signals sent by a page, an edit, a delete mark and a discard.
 */
#include "TableTabFixture.h"

#include <QSignalSpy>

#include <map>

// Pages after the first seek from the last loaded row. The oracle is the
// server's own ORDER BY over the whole table.
class TablePagingTest : public TableTabFixture
{
protected:
    // 1,234 rows: texts under an ICU collation with accents, case and NULLs,
    // numerics and timestamps full of duplicates, timestamps that differ
    // only below the millisecond.
    void createPaged()
    {
        // The ICU collation puts accented and upper-case letters where plain byte order would not,
        // so only the server's own comparisons give the expected order of t.
        exec(QStringLiteral("CREATE TABLE public.paged (id int PRIMARY KEY, t text COLLATE \"und-x-icu\", "
                            "n numeric, ts timestamptz)"));
        // Worked values: g = 8 gives index 8 % 7 + 1 = 2, so t is 'é8'. Every seventh t, every
        // eleventh n and every ninth ts is NULL. n takes 17 values from 0 to 8 in steps of 0.5,
        // and ts takes 23 values 100 µs apart. ORDER BY random() stores the rows out of key order.
        exec(QStringLiteral(
            "INSERT INTO public.paged SELECT g, "
            "CASE WHEN g % 7 = 0 THEN NULL ELSE (ARRAY['e','é','f','E','z','Ä','a'])[g % 7 + 1] || (g % 13) END, "
            "CASE WHEN g % 11 = 0 THEN NULL ELSE (g % 17) * 0.5 END, "
            "CASE WHEN g % 9 = 0 THEN NULL ELSE '2024-01-01 00:00:00+00'::timestamptz + (g % 23) * interval '0.0001 s' END "
            "FROM generate_series(1, 1234) g ORDER BY random()"));
    }

    std::shared_ptr<TableTabModel> openPaged() { return openLoaded(catalogueTable(QStringLiteral("paged"))); }

    // Ids in load order; column 0 of this table is id.
    static QStringList loadedIds(const TableTabModel &model)
    {
        QStringList ids;
        for (qsizetype r = 0; r < model.rows().rowCount(); ++r)
            ids.append(model.rows().value(r, 0).value_or(QStringLiteral("NULL")));
        return ids;
    }
};

TEST_F(TablePagingTest, SeekPagesMatchTheServersOrderOfTheWholeTable)
{
    createPaged();
    struct Case
    {
        QString column; // empty: key order
        bool ascending;
    };
    // Each direction of each sorted column, plus key order, plus id descending, where the sort
    // column is the key itself.
    const Case cases[] = {
        {QString(), true},
        {QStringLiteral("t"), true},
        {QStringLiteral("t"), false},
        {QStringLiteral("n"), true},
        {QStringLiteral("n"), false},
        {QStringLiteral("ts"), true},
        {QStringLiteral("ts"), false},
        {QStringLiteral("id"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.column + (c.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"))).toStdString());
        auto model = openPaged();
        if (!c.column.isEmpty()) {
            model->toggleSort(c.column);
            // A second toggle turns the ascending sort into a descending one.
            if (!c.ascending)
                model->toggleSort(c.column);
            ASSERT_TRUE(settle(*model));
        }
        ASSERT_EQ(model->rows().rowCount(), TableTabModel::pageSize);
        // The second page is the first that has to seek from the last loaded row.
        model->loadMore();
        // Two pages of 500 are now loaded; the test expects the SQL bar's LIMIT to read 1000.
        ASSERT_TRUE(settle(*model));
        // The SQL bar keeps the plain select, whatever the page query was.
        EXPECT_TRUE(model->sqlText().endsWith(QStringLiteral("LIMIT 1000 OFFSET 0"))) << model->sqlText().toStdString();
        ASSERT_TRUE(loadAll(*model));
        EXPECT_FALSE(model->error().has_value()) << model->error()->en.toStdString();

        // For example, t descending gives 't DESC, id': ties among duplicates and NULLs are
        // expected in id order.
        const QString order = c.column.isEmpty()
            ? QStringLiteral("id")
            : QStringLiteral("%1 %2, id").arg(c.column, c.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
        const OptionalText expected =
            scalar(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY %1) FROM public.paged").arg(order));
        EXPECT_EQ(loadedIds(*model).join(QLatin1Char(',')), expected);
    }
}

TEST_F(TablePagingTest, ACompositeKeyWithCollatedTextSeeksInTheServersOrder)
{
    // The second key part is collated text. v values differ only in far digits, and every fifth is
    // NULL, so both the key seek and a float sort with key tiebreaks are checked.
    exec(QStringLiteral("CREATE TABLE public.pairs (a int, b text COLLATE \"und-x-icu\", v float8, "
                        "PRIMARY KEY (a, b))"));
    exec(QStringLiteral("INSERT INTO public.pairs SELECT g % 4, (ARRAY['e','é','E','f','Ä','a'])[g % 6 + 1] || g, "
                        "CASE WHEN g % 5 = 0 THEN NULL ELSE 0.1 + (g % 3) * 1e-17 END "
                        "FROM generate_series(1, 1300) g"));
    // nullopt reads in key order; false toggles v twice for descending; true toggles it once for
    // ascending.
    const std::optional<bool> sorts[] = {std::nullopt, false, true};
    for (const std::optional<bool> &ascending : sorts) {
        SCOPED_TRACE(ascending ? (*ascending ? "v ASC" : "v DESC") : "key order");
        auto model = openLoaded(catalogueTable(QStringLiteral("pairs")));
        if (ascending) {
            model->toggleSort(QStringLiteral("v"));
            if (!*ascending)
                model->toggleSort(QStringLiteral("v"));
            ASSERT_TRUE(settle(*model));
        }
        ASSERT_TRUE(loadAll(*model));
        ASSERT_EQ(model->rows().rowCount(), 1300);
        QStringList keys;
        // Each key is written as a:b, to match the server's a || ':' || b.
        for (qsizetype r = 0; r < model->rows().rowCount(); ++r)
            keys.append(model->rows().value(r, 0).value_or(QString()) + QLatin1Char(':')
                        + model->rows().value(r, 1).value_or(QString()));
        const QString order = ascending ? QStringLiteral("v %1, a, b").arg(*ascending ? "ASC" : "DESC")
                                        : QStringLiteral("a, b");
        EXPECT_EQ(keys.join(QLatin1Char(',')),
                  scalar(QStringLiteral("SELECT string_agg(a || ':' || b, ',' ORDER BY %1) FROM public.pairs").arg(order)));
    }
}

TEST_F(TablePagingTest, RowsChangedBetweenPagesNeitherSkipNorRepeatOthers)
{
    createPaged();
    auto model = openPaged();
    model->toggleSort(QStringLiteral("t"));
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->rows().rowCount(), TableTabModel::pageSize);
    // The first page's ids, by their position in t order.
    const QStringList firstPage = loadedIds(*model);

    // Elsewhere: delete three rows of the first page and insert one that
    // sorts into it. OFFSET would now skip two rows.
    execElsewhere(QStringLiteral("DELETE FROM public.paged WHERE id IN (%1, %2, %3)")
                      .arg(firstPage[3], firstPage[10], firstPage[11]));
    execElsewhere(QStringLiteral("INSERT INTO public.paged VALUES (5001, 'a', 1, now())"));
    ASSERT_TRUE(loadAll(*model));

    const QStringList ids = loadedIds(*model);
    std::map<QString, int> seen;
    for (const QString &id : ids)
        ++seen[id];
    // Every id that was not deleted must appear once. A deleted id may appear once, because it was
    // loaded before the delete, or not at all. Id 5001 is not checked.
    for (int id = 1; id <= 1234; ++id) {
        const QString key = QString::number(id);
        const bool deleted = key == firstPage[3] || key == firstPage[10] || key == firstPage[11];
        if (!deleted)
            EXPECT_EQ(seen[key], 1) << "id " << id;
        else
            EXPECT_LE(seen[key], 1) << "id " << id;
    }
}

TEST_F(TablePagingTest, APageAppendsWithoutResettingAndEditsSignalOneCell)
{
    createPaged();
    auto model = openPaged();
    // Spies on every display signal, to show that a page and each edit send narrow signals rather
    // than a reset.
    QSignalSpy resets(model.get(), &TableTabModel::displayRowsReset);
    QSignalSpy inserted(model.get(), &TableTabModel::displayRowsInserted);
    QSignalSpy removed(model.get(), &TableTabModel::displayRowsRemoved);
    QSignalSpy cells(model.get(), &TableTabModel::displayCellChanged);
    QSignalSpy marked(model.get(), &TableTabModel::displayRowsChanged);

    model->loadMore();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // The second page arrives as one insert at row 500, 500 rows long.
    EXPECT_EQ(inserted.at(0).at(0).value<qsizetype>(), 500);
    EXPECT_EQ(inserted.at(0).at(1).value<qsizetype>(), 500);

    model->setCell(7, 1, QStringLiteral("x"));
    ASSERT_EQ(cells.count(), 1);
    EXPECT_EQ(cells.at(0).at(0).value<qsizetype>(), 7);
    EXPECT_EQ(cells.at(0).at(1).toInt(), 1);

    model->markDelete({2, 3, 4, 9});
    // Rows 2, 3, 4 and 9 form two runs, so two signals arrive: one for 2 to 4, one for 9.
    ASSERT_EQ(marked.count(), 2);
    EXPECT_EQ(marked.at(0).at(0).value<qsizetype>(), 2);
    EXPECT_EQ(marked.at(0).at(1).value<qsizetype>(), 4);
    EXPECT_EQ(marked.at(1).at(0).value<qsizetype>(), 9);

    model->addInsertRow();
    model->addInsertRow();
    ASSERT_EQ(inserted.count(), 3);
    // Insert rows go after the 1000 loaded rows, at 1000 and 1001; the third insert signal is for
    // the second of them.
    EXPECT_EQ(inserted.at(2).at(0).value<qsizetype>(), 1001);
    model->markDelete({1000});
    // Marking an insert row for delete removes it from the display instead of marking it. That
    // leaves 1000 loaded rows plus one insert row.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<qsizetype>(), 1000);
    EXPECT_EQ(model->displayRowCount(), 1001);

    // Discarding reports each staged cell and row, not a reset.
    cells.clear();
    marked.clear();
    removed.clear();
    model->discardPending();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(cells.count(), 1);
    // The four rows marked for delete each send a row-change signal, and the one remaining insert
    // row goes in a single removal signal.
    EXPECT_EQ(marked.count(), 4);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).value<qsizetype>(), 1);
    EXPECT_EQ(model->displayRowCount(), 1000);
}
