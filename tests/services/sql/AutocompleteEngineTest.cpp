#include "services/sql/AutocompleteEngine.h"

#include <gtest/gtest.h>

namespace {

TableInfo table(const QString &schema, const QString &name, const QStringList &columns)
{
    TableInfo info{TableRef{schema, name}, TableKind::Table, {}};
    for (const QString &c : columns)
        info.columns.append(ColumnInfo{c, QStringLiteral("text")});
    return info;
}

// public: users, orders, a table named select, 用户; sales: orders, Orders.
const AutocompleteEngine &engine()
{
    static const AutocompleteEngine e({
        SchemaGroup{"public",
                    {table("public", "users", {"id", "user_name", "email"}),
                     table("public", "orders", {"id", "user_id", "total"}),
                     table("public", "select", {"choice"}),
                     table("public", "用户", {"编号", "名字"})}},
        SchemaGroup{"sales", {table("sales", "orders", {"order_no", "total"}), table("sales", "Orders", {"amount"})}},
    });
    return e;
}

// The completions for a word of wordLength UTF-16 units that begins at start
// (the end of text when start is -1).
QStringList complete(const QString &text, qsizetype wordLength, qsizetype start = -1)
{
    if (start < 0)
        start = text.size() - wordLength;
    return engine().completions(text, start, wordLength);
}

TEST(AutocompleteEngine, KeywordListIsFixed)
{
    const QStringList &k = AutocompleteEngine::keywords();
    ASSERT_EQ(k.size(), 53);
    EXPECT_EQ(k.first(), "SELECT");
    EXPECT_EQ(k.at(11), "ORDER BY");
    EXPECT_EQ(k.last(), "COALESCE");
}

TEST(AutocompleteEngine, GeneralCompletions)
{
    // Names that start with the word, then names that only contain it.
    EXPECT_EQ(complete("SELECT * FROM use", 3), (QStringList{"users", "public.users"}));
    // The same after a character outside the Basic Multilingual Plane: the
    // range counts UTF-16 units.
    EXPECT_EQ(complete("-- 😀\nSELECT * FROM use", 3), (QStringList{"users", "public.users"}));
    // Case is ignored when matching and kept from the schema tree.
    EXPECT_EQ(complete("SELECT * FROM US", 2), (QStringList{"users", "public.users"}));
    // No word and no qualifier: nothing at all.
    EXPECT_TRUE(complete("SELECT ", 0).isEmpty());
    EXPECT_TRUE(complete("", 0).isEmpty());
    // Keywords come last.
    EXPECT_EQ(complete("EXPL", 4), (QStringList{"EXPLAIN"}));
}

TEST(AutocompleteEngine, TableNamedLikeAKeywordWinsOverTheKeyword)
{
    // The table comes first in its own case; the keyword SELECT is the same
    // word ignoring case and is dropped.
    EXPECT_EQ(complete("sel", 3), (QStringList{"select", "public.select"}));
    // Its columns after its name, quoted or not, and through an alias.
    EXPECT_EQ(complete("SELECT select.", 0), (QStringList{"choice"}));
    EXPECT_EQ(complete("SELECT \"select\".ch", 2), (QStringList{"choice"}));
    EXPECT_EQ(complete("SELECT s. FROM \"select\" s", 0, 9), (QStringList{"choice"}));
}

TEST(AutocompleteEngine, UnicodeTableNames)
{
    EXPECT_EQ(complete("SELECT * FROM 用", 1), (QStringList{"用户", "public.用户"}));
    // Columns of a table the text names, also behind an alias or a qualifier.
    EXPECT_EQ(complete("SELECT 名 FROM 用户", 1, 7).first(), "名字");
    EXPECT_EQ(complete("SELECT u. FROM public.用户 u", 0, 9), (QStringList{"编号", "名字"}));
    EXPECT_EQ(complete("SELECT 用户.名", 1), (QStringList{"名字"}));
}

TEST(AutocompleteEngine, ColumnCompletions)
{
    // Referenced-table columns rank first; a column shared by two referenced
    // tables is listed once.
    EXPECT_EQ(complete("SELECT user_n FROM users", 6, 7).first(), "user_name");
    EXPECT_EQ(complete("SELECT i FROM users JOIN orders ON true", 1, 7).mid(0, 8),
              (QStringList{"id", "IS", "IN", "ILIKE", "INNER JOIN", "INSERT INTO", "email", "user_id"}));
    // After "name.": every column of that table, in order.
    EXPECT_EQ(complete("SELECT users. FROM users", 0, 13), (QStringList{"id", "user_name", "email"}));
    EXPECT_EQ(complete("SELECT o.tot FROM orders o", 3, 9), (QStringList{"total"}));
    // A quoted alias of a quoted, schema-qualified table: every table of that
    // name (ignoring case) in every schema contributes, duplicates once.
    EXPECT_EQ(complete("SELECT \"O\". FROM sales.\"Orders\" AS \"O\"", 0, 11),
              (QStringList{"id", "user_id", "total", "order_no", "amount"}));
    // A schema name: its tables.
    EXPECT_EQ(complete("SELECT * FROM sales.", 0), (QStringList{"orders"}));
    EXPECT_EQ(complete("SELECT * FROM public.us", 2), (QStringList{"users"}));
    // A qualifier that names no table, alias or schema: nothing.
    EXPECT_TRUE(complete("SELECT nope.", 0).isEmpty());
}

TEST(AutocompleteEngine, TableAliases)
{
    using Map = QHash<QString, QString>;
    EXPECT_EQ(AutocompleteEngine::tableAliases("select * from public.users u join orders as o on o.user_id = u.id"),
              (Map{{"u", "users"}, {"users", "users"}, {"o", "orders"}, {"orders", "orders"}}));
    // Words that follow a table are not aliases; the table still counts.
    EXPECT_EQ(AutocompleteEngine::tableAliases("SELECT * FROM users where id = 1"), (Map{{"users", "users"}}));
    EXPECT_EQ(AutocompleteEngine::tableAliases("SELECT * FROM users\nLEFT JOIN orders ON true"),
              (Map{{"users", "users"}, {"orders", "orders"}}));
    EXPECT_EQ(AutocompleteEngine::tableAliases("select * from users as"), (Map{{"users", "users"}}));
    // The word after a table that is no alias may start the next clause: the
    // joined table and its alias are still found.
    EXPECT_EQ(AutocompleteEngine::tableAliases("SELECT * FROM users JOIN orders o ON true"),
              (Map{{"users", "users"}, {"o", "orders"}, {"orders", "orders"}}));
    // Quoted names keep their case as values; keys are lower-cased; a later
    // entry replaces an earlier one.
    EXPECT_EQ(AutocompleteEngine::tableAliases("FROM \"Sales\".\"Orders\" \"X\" JOIN users x"),
              (Map{{"x", "users"}, {"orders", "Orders"}, {"users", "users"}}));
    EXPECT_EQ(AutocompleteEngine::tableAliases("FROM 用户 甲"), (Map{{"甲", "用户"}, {"用户", "用户"}}));
    // FROM inside a longer word is no FROM.
    EXPECT_TRUE(AutocompleteEngine::tableAliases("SELECT datefrom x").isEmpty());
    EXPECT_EQ(AutocompleteEngine::referencedTables("FROM Users u JOIN \"Orders\" o"), (QSet<QString>{"users", "orders"}));
}

TEST(AutocompleteEngine, QualifierBefore)
{
    using Q = std::optional<QString>;
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("SELECT users.", 13), Q("users"));
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("SELECT public.users.", 20), Q("users"));
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("SELECT \"Orders\".", 16), Q("Orders"));
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("x", 0), Q());
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("SELECT x", 8), Q());
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("SELECT .", 8), Q());
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("a.", 99), Q());
    // Half of a surrogate pair ends the name.
    EXPECT_EQ(AutocompleteEngine::qualifierBefore("😀ab.", 5), Q("ab"));
}

// The lookup sets follow the schema however it is replaced or changed, also in
// a copy made before the change.
TEST(AutocompleteEngine, SetsFollowTheSchema)
{
    const QString text = QStringLiteral("SELECT ze");
    AutocompleteEngine e;
    e.setSchema({SchemaGroup{"public", {table("public", "zeta", {"a_col"})}}});
    EXPECT_EQ(e.completions(text, 7, 2), (QStringList{"zeta", "public.zeta", "ANALYZE"}));
    const AutocompleteEngine before = e;

    e.schema = {SchemaGroup{"public", {table("public", "zebra", {"title"})}}};
    EXPECT_EQ(e.completions(text, 7, 2), (QStringList{"zebra", "public.zebra", "ANALYZE"}));
    e.schema[0].tables.append(table("public", "zeppelin", {}));
    EXPECT_EQ(e.completions(text, 7, 2), (QStringList{"zebra", "zeppelin", "public.zebra", "public.zeppelin", "ANALYZE"}));
    EXPECT_EQ(e.completions("SELECT * FROM zebra WHERE ti", 26, 2), (QStringList{"title", "DISTINCT"}));
    EXPECT_EQ(before.completions(text, 7, 2), (QStringList{"zeta", "public.zeta", "ANALYZE"}));

    e.schema.clear();
    EXPECT_EQ(e.completions(text, 7, 2), QStringList{"ANALYZE"});
}

} // namespace
