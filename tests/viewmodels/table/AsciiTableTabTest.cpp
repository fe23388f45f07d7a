#include "TableTabFixture.h"

#include "models/ExactText.h"

#include <set>

// A table tab over a SQL_ASCII database whose keys hold bytes that are not
// UTF-8: such keys show alike (U+FFFD) but must be addressed and sought by
// their own bytes.
class AsciiTableTabTest : public TableTabFixture
{
protected:
    QString databaseOptions() const override
    {
        return QStringLiteral(" ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'");
    }

    // The shown row whose key (column 0) holds exactly these bytes; -1 if none.
    static qsizetype rowWithKey(const TableTabModel &model, const QByteArray &key)
    {
        for (qsizetype r = 0; r < model.rows().rowCount(); ++r) {
            const OptionalText text = model.serverText(r, 0);
            if (text && ExactText::toBytes(*text) == key)
                return r;
        }
        return -1;
    }

    // Every row of public.t as hex(k)=v, in key order.
    OptionalText tableContent()
    {
        return scalar(QStringLiteral(
            "SELECT string_agg(encode(k::bytea, 'hex') || '=' || v, ',' ORDER BY k) FROM public.t"));
    }

    bool commitAndSettle(TableTabModel &model)
    {
        model.commit();
        const bool settled = settle(model);
        EXPECT_EQ(model.error(), std::nullopt);
        return settled && !model.error() && !model.hasPending();
    }
};

TEST_F(AsciiTableTabTest, UpdateAndDeleteOfALegacyKeyChangeOnlyThatRow)
{
    // 'caf\xe9' (Latin-1) and 'caf\xef\xbf\xbd' (the UTF-8 of U+FFFD) look alike.
    exec(QStringLiteral("CREATE TABLE public.t (k text PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.t VALUES (E'caf\\xe9', 'latin1'), (E'caf\\xef\\xbf\\xbd', 'replacement')"));
    auto model = openLoaded(QStringLiteral("t"), {QStringLiteral("k"), QStringLiteral("v")});
    ASSERT_EQ(model->rows().rowCount(), 2);
    EXPECT_EQ(model->displayValue(0, 0), model->displayValue(1, 0));
    EXPECT_EQ(model->displayValue(0, 0), QStringLiteral("caf\uFFFD"));
    ASSERT_TRUE(model->isEditable());

    qsizetype latin = rowWithKey(*model, "caf\xe9");
    ASSERT_GE(latin, 0);
    model->setCell(latin, 1, QStringLiteral("edited"));
    EXPECT_EQ(model->pendingSQL().join(u';').toStdString(),
              R"(UPDATE "public"."t" SET "v" = 'edited' WHERE "k" = E'caf\xe9')");
    ASSERT_TRUE(commitAndSettle(*model)) << model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_EQ(tableContent(), QStringLiteral("636166e9=edited,636166efbfbd=replacement"));

    latin = rowWithKey(*model, "caf\xe9");
    ASSERT_GE(latin, 0);
    model->markDelete({latin});
    ASSERT_TRUE(commitAndSettle(*model)) << model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_EQ(tableContent(), QStringLiteral("636166efbfbd=replacement"));

    // And the other way round: the row whose key is the real U+FFFD.
    exec(QStringLiteral("INSERT INTO public.t VALUES (E'caf\\xe9', 'latin1')"));
    model->refresh();
    ASSERT_TRUE(settle(*model));
    const qsizetype replacement = rowWithKey(*model, "caf\xef\xbf\xbd");
    ASSERT_GE(replacement, 0);
    model->markDelete({replacement});
    ASSERT_TRUE(commitAndSettle(*model)) << model->error().value_or(InterfaceText{}).en.toStdString();
    EXPECT_EQ(tableContent(), QStringLiteral("636166e9=latin1"));
}

TEST_F(AsciiTableTabTest, SeekPagingOverLegacyKeysLoadsEveryRow)
{
    // 1,010 keys: the first page (500 rows) ends at 'r0499\xe9', and ten keys
    // 'r0499\xea'..'r0499\xf3' follow it, which a seek from the repaired
    // text ('r0499' and U+FFFD) would partly skip.
    exec(QStringLiteral("CREATE TABLE public.t (k text PRIMARY KEY, v text)"));
    exec(QStringLiteral("INSERT INTO public.t SELECT 'r' || lpad(g::text, 4, '0') || E'\\xe9', g::text "
                        "FROM generate_series(0, 999) g"));
    QStringList tail;
    for (int b = 0xea; b <= 0xf3; ++b)
        tail << QStringLiteral("(E'r0499\\x%1', 'tail')").arg(b, 2, 16);
    exec(QStringLiteral("INSERT INTO public.t VALUES ") + tail.join(u','));

    auto model = openLoaded(QStringLiteral("t"), {QStringLiteral("k"), QStringLiteral("v")});
    ASSERT_TRUE(model->isEditable()); // the key's text is exact, so later pages seek
    for (int pages = 0; !model->reachedEnd() && pages < 10; ++pages) {
        model->loadMore();
        ASSERT_TRUE(settle(*model));
        ASSERT_FALSE(model->error()) << model->error()->en.toStdString();
    }
    ASSERT_TRUE(model->reachedEnd());

    const QueryResult server = exec(QStringLiteral("SELECT encode(k::bytea, 'hex') FROM public.t ORDER BY k"));
    ASSERT_EQ(server.rows.rowCount(), 1010);
    ASSERT_EQ(model->rows().rowCount(), 1010);
    std::set<QByteArray> seen;
    for (qsizetype r = 0; r < model->rows().rowCount(); ++r) {
        const QByteArray key = ExactText::toBytes(model->serverText(r, 0).value_or(QString()));
        ASSERT_EQ(key.toHex(), server.rows.utf8(r, 0).toByteArray()) << "row " << r;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 1010u);
}
