/*
 * Checks the SQL text that SQLBuilder produces against exact expected strings, mostly as tables of
 * cases run in a loop under SCOPED_TRACE so that a failure names its case. The areas are quoting
 * of identifiers and literals, filter clauses, SELECT texts for offset paging and for reading rows
 * after a last one, edit statements built from loaded rows, and table and column DDL. Most tests
 * share the users table reference and the q and filter helpers; PendingFixture also supplies three
 * loaded rows and their columns and key.
 */
#include "models/ExactText.h"
#include "services/sql/SQLBuilder.h"

#include "TextPrinters.h"

#include <gtest/gtest.h>

namespace {

// Every test that names no other table uses this one; SQLBuilder::qualified turns it into
// "public"."users".
const TableRef users{QStringLiteral("public"), QStringLiteral("users")};

// Turns a UTF-8 source literal into a QString, so cases holding 名前 or 🐘 compare as the same UTF-16
// text that the builder returns.
QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Builds a clause with its value converted by q; the IsNull and NotNull cases still pass a value,
// which the clause then leaves out.
FilterClause filter(const char *column, FilterOperator op, const char *value)
{
    return FilterClause::make(q(column), op, q(value));
}

// Each case expects the input wrapped in double quotes with each inner double quote doubled, e.g.
// we"ird becomes "we""ird". Single quotes, backslashes, semicolons, case and non-ASCII characters
// pass through unchanged.
TEST(SQLBuilderQuoting, Identifiers)
{
    const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"users", "\"users\""},
        {"", "\"\""},
        {"\"", "\"\"\"\""},
        {"we\"ird", "\"we\"\"ird\""},
        {"\"\"", "\"\"\"\"\"\""},
        {"it's", "\"it's\""},
        {"back\\slash\\", "\"back\\slash\\\""},
        {"Größe \"表\" 🐘", "\"Größe \"\"表\"\" 🐘\""},
        {"MixedCase", "\"MixedCase\""},
        {"a;DROP TABLE x;--", "\"a;DROP TABLE x;--\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(SQLBuilder::quoteIdentifier(q(c.input)), q(c.expected));
        // Both names of the identifier quoter must give the same text for every case.
        EXPECT_EQ(SQLBuilder::quoteIdent(q(c.input)), q(c.expected));
    }
}

// A missing value becomes a bare NULL, while the text NULL becomes the quoted 'NULL'. Each single
// quote is doubled; backslashes, double quotes, newlines and tabs are copied as they are, with no
// E prefix, because all of these inputs are valid text.
TEST(SQLBuilderQuoting, Literals)
{
    const struct
    {
        // Optional so that the table can hold the missing-value case next to the text cases.
        std::optional<const char *> input;
        const char *expected;
    } cases[] = {
        {std::nullopt, "NULL"},
        {"", "''"},
        {"NULL", "'NULL'"},
        {"O'Brien", "'O''Brien'"},
        {"''", "''''''"},
        {"C:\\dir\\", "'C:\\dir\\'"},
        {"it\\'s", "'it\\''s'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"Zoë's 名前 🐘", "'Zoë''s 名前 🐘'"},
        {"line\nbreak\ttab", "'line\nbreak\ttab'"},
        {"x'); DROP TABLE users; --", "'x''); DROP TABLE users; --'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // Unwraps the C string into an OptionalText, or passes nullopt for the NULL case.
        const OptionalText input = c.input ? OptionalText(q(*c.input)) : std::nullopt;
        EXPECT_EQ(SQLBuilder::quoteLiteral(input), q(c.expected));
        EXPECT_EQ(SQLBuilder::literal(input), q(c.expected));
    }
}

// Only bytes that are not valid UTF-8 switch the literal to the E'...' form. There each such byte
// becomes \xNN, a backslash is doubled and a quote is doubled; for example, the bytes O'B, 0xE9, a
// backslash and n give E'O''B\xe9\\n'.
TEST(SQLBuilderQuoting, ValuesHoldingBytesThatAreNotUtf8AreEscapeStrings)
{
    // The server's text of a SQL_ASCII value, held exactly (ExactText).
    const struct
    {
        // Raw server bytes, which ExactText::fromBytes turns into the QString that the builder is
        // given.
        QByteArray bytes;
        const char *expected;
    } cases[] = {
        {"caf\xe9", "E'caf\\xe9'"},
        {"caf\xef\xbf\xbd", "'caf\uFFFD'"}, // valid UTF-8: the plain form
        {"O'B\xe9\\n", "E'O''B\\xe9\\\\n'"},
        {"\xe4\xb8 \xc3\xa9 \xff", "E'\\xe4\\xb8 \u00e9 \\xff'"},
        {"\xf0\x90\x82\x80", "'\U00010080'"}, // its UTF-16 low half is in the escape range
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        const QString exact = ExactText::fromBytes(c.bytes);
        // Round trip first: the held text must give back the exact bytes, so the literal below
        // describes the value as it was stored.
        EXPECT_EQ(ExactText::toBytes(exact), c.bytes);
        EXPECT_EQ(SQLBuilder::quoteLiteral(exact), QString::fromUtf8(c.expected));
    }
    // A key of such bytes addresses its row by them.
    const ResultRows rows{{ExactText::fromBytes("caf\xe9")}};
    // Deletes row 0 with key id, so the loaded bytes appear, escaped the same way, in the WHERE
    // condition.
    EXPECT_EQ(SQLBuilder::pendingStatements(users, {q("id")}, {q("id")}, rows, {}, {0}, {}),
              QStringList{q("DELETE FROM \"public\".\"users\" WHERE \"id\" = E'caf\\xe9'")});
}

// Schema and name are quoted separately and joined by a dot; a dot inside a name, as in t.x, stays
// inside its quotes.
TEST(SQLBuilderQuoting, QualifiedName)
{
    EXPECT_EQ(SQLBuilder::qualified(users), q("\"public\".\"users\""));
    EXPECT_EQ(SQLBuilder::qualified({q("my \"s\""), q("t.x")}), q("\"my \"\"s\"\"\".\"t.x\""));
}

// sql() quotes the column as an identifier and the value as a literal, while display() shows both
// raw, with no quotes or doubling. IsNull and NotNull ignore their value even when it holds a
// quote.
TEST(SQLBuilderFilters, SqlAndDisplay)
{
    const struct
    {
        FilterClause clause;
        const char *sql;
        const char *display;
    } cases[] = {
        {filter("name", FilterOperator::Ilike, "%ali%"), "\"name\" ILIKE '%ali%'", "name ILIKE %ali%"},
        {filter("deleted_at", FilterOperator::IsNull, ""), "\"deleted_at\" IS NULL", "deleted_at IS NULL"},
        {filter("email", FilterOperator::NotNull, "ignored"), "\"email\" IS NOT NULL", "email IS NOT NULL"},
        {filter("deleted_at", FilterOperator::IsNull, "x'y"), "\"deleted_at\" IS NULL", "deleted_at IS NULL"},
        {filter("age", FilterOperator::Gte, "18"), "\"age\" >= '18'", "age >= 18"},
        {filter("a", FilterOperator::Neq, "O'Brien"), "\"a\" != 'O''Brien'", "a != O'Brien"},
        {filter("path", FilterOperator::Like, "C:\\%"), "\"path\" LIKE 'C:\\%'", "path LIKE C:\\%"},
        {filter("we\"ird", FilterOperator::Eq, ""), "\"we\"\"ird\" = ''", "we\"ird = "},
        {filter("名前", FilterOperator::Lt, "ü"), "\"名前\" < 'ü'", "名前 < ü"},
    };
    // Each case checks both the SQL text and the display text of the same clause.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(c.clause.sql(), q(c.sql));
        EXPECT_EQ(c.clause.display(), q(c.display));
    }
}

// Filters are joined with AND after WHERE. The bool in SortState selects ASC when true and DESC
// when false. LIMIT always comes before OFFSET, and OFFSET 0 is still written; with no filters and
// no sort there is no WHERE and no ORDER BY.
TEST(SQLBuilderSelect, Texts)
{
    EXPECT_EQ(SQLBuilder::select(users, {}, std::nullopt, 500, 0),
              q("SELECT * FROM \"public\".\"users\" LIMIT 500 OFFSET 0"));
    EXPECT_EQ(SQLBuilder::select(users,
                                 {filter("age", FilterOperator::Gte, "18"),
                                  filter("email", FilterOperator::NotNull, "")},
                                 SortState{q("name"), false}, 100, 200),
              q("SELECT * FROM \"public\".\"users\" WHERE \"age\" >= '18' AND \"email\" IS NOT NULL "
                "ORDER BY \"name\" DESC LIMIT 100 OFFSET 200"));
    // The sort column is quoted like any identifier, so an embedded quote is doubled.
    EXPECT_EQ(SQLBuilder::select(users, {}, SortState{q("na\"me"), true}, 1, 2),
              q("SELECT * FROM \"public\".\"users\" ORDER BY \"na\"\"me\" ASC LIMIT 1 OFFSET 2"));
}

// selectPage adds the key columns after any sort column as ASC tie-breakers. With a unique key
// this gives a total order, so successive OFFSET pages neither repeat nor skip rows.
TEST(SQLBuilderSelect, PagesAreOrderedByTheKey)
{
    // Every case shares this head; only the ORDER BY, LIMIT and OFFSET tail differs.
    const QString head = q("SELECT * FROM \"public\".\"users\"");
    const struct
    {
        const char *name;
        std::optional<SortState> sort;
        QStringList pk;
        const char *tail;
    } cases[] = {
        {"key alone", std::nullopt, {q("id")}, " ORDER BY \"id\" ASC LIMIT 500 OFFSET 500"},
        {"key after sort", SortState{q("name"), false}, {q("id")},
         " ORDER BY \"name\" DESC, \"id\" ASC LIMIT 500 OFFSET 500"},
        {"sorted key not repeated", SortState{q("id"), false}, {q("id")},
         " ORDER BY \"id\" DESC LIMIT 500 OFFSET 500"},
        {"composite key in key order", SortState{q("b"), true}, {q("a"), q("b"), q("c")},
         " ORDER BY \"b\" ASC, \"a\" ASC, \"c\" ASC LIMIT 500 OFFSET 500"},
        {"no key is plain select", SortState{q("name"), true}, {},
         " ORDER BY \"name\" ASC LIMIT 500 OFFSET 500"},
        {"no key, no sort", std::nullopt, {}, " LIMIT 500 OFFSET 500"},
    };
    // Filters are left empty in the loop so that each case tests only the order and paging tail.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SQLBuilder::selectPage(users, {}, c.sort, c.pk, 500, 500), head + q(c.tail));
    }
    // Filters still go between the FROM clause and the key order.
    EXPECT_EQ(SQLBuilder::selectPage(users, {filter("age", FilterOperator::Gt, "1")}, std::nullopt, {q("id")}, 10, 0),
              q("SELECT * FROM \"public\".\"users\" WHERE \"age\" > '1' ORDER BY \"id\" ASC LIMIT 10 OFFSET 0"));
}

// The condition for rows after the last loaded one; NULLs sort last
// ascending and first descending.
TEST(SQLBuilderReadRows, SelectAfterTheLastRow)
{
    using Term = SQLBuilder::SeekTerm;
    // The terms read as column, ascending flag, last loaded value and a flag. With the flag false,
    // the terms join one row comparison; with it true, the term is expanded with NULL handling. An
    // optional fifth value is a type name that each literal is cast to.
    const Term id{q("id"), true, q("7"), false};
    // A second key term, used before id to form a two-column key.
    const Term tenant{q("tenant"), true, q("3"), false};
    struct Case
    {
        const char *name;
        std::vector<Term> terms;
        const char *where;
        const char *order;
    };
    // Trace for "ascending sort value": the last row had name 'b' and id '7'. The rows after it
    // have a larger name, or a NULL name (NULLs sort last ascending), or name 'b' with a larger
    // id.
    const Case cases[] = {
        {"key only", {id}, "\"id\" > '7'", "\"id\" ASC"},
        {"composite key: one row comparison", {tenant, id}, "(\"tenant\", \"id\") > ('3', '7')",
         "\"tenant\" ASC, \"id\" ASC"},
        {"ascending sort value", {{q("name"), true, q("b"), true}, id},
         "((\"name\" > 'b' OR \"name\" IS NULL) OR (\"name\" = 'b' AND \"id\" > '7'))", "\"name\" ASC, \"id\" ASC"},
        {"ascending at NULL: only NULLs with a larger key follow", {{q("name"), true, std::nullopt, true}, id},
         "(\"name\" IS NULL AND \"id\" > '7')", "\"name\" ASC, \"id\" ASC"},
        {"descending sort value", {{q("name"), false, q("b"), true}, id},
         "(\"name\" < 'b' OR (\"name\" = 'b' AND \"id\" > '7'))", "\"name\" DESC, \"id\" ASC"},
        {"descending at NULL: every value follows", {{q("name"), false, std::nullopt, true}, id},
         "(\"name\" IS NOT NULL OR (\"name\" IS NULL AND \"id\" > '7'))", "\"name\" DESC, \"id\" ASC"},
        {"literal quoted", {{q("id"), true, q("O'B"), false}}, "\"id\" > 'O''B'", "\"id\" ASC"},
        {"composite type value cast",
         {{q("k"), true, q("(1,x)"), true, q("\"public\".\"pair\"")}, id},
         "((\"k\" > '(1,x)'::\"public\".\"pair\" OR \"k\" IS NULL) OR "
         "(\"k\" = '(1,x)'::\"public\".\"pair\" AND \"id\" > '7'))",
         "\"k\" ASC, \"id\" ASC"},
        {"composite type key in the row comparison", {{q("k"), true, q("(1,x)"), false, q("\"s\".\"t\"")}, id},
         "(\"k\", \"id\") > ('(1,x)'::\"s\".\"t\", '7')", "\"k\" ASC, \"id\" ASC"},
    };
    // selectAfter never writes OFFSET: the WHERE condition takes the place of skipping rows, and
    // ORDER BY lists the terms in their given order.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's condition and order are spliced into the same SELECT head and LIMIT 500
        // tail.
        EXPECT_EQ(SQLBuilder::selectAfter(users, {}, c.terms, 500),
                  q("SELECT * FROM \"public\".\"users\" WHERE ") + q(c.where) + q(" ORDER BY ") + q(c.order)
                      + q(" LIMIT 500"));
    }
    // The filters are wrapped in parentheses and ANDed before the seek condition, so an OR inside
    // a seek term cannot mix with them.
    EXPECT_EQ(SQLBuilder::selectAfter(users, {filter("age", FilterOperator::Gt, "1")}, {id}, 10),
              q("SELECT * FROM \"public\".\"users\" WHERE (\"age\" > '1') AND \"id\" > '7' ORDER BY \"id\" ASC LIMIT 10"));
}

// SET lists pairs in the order given, and a missing value becomes NULL. The WHERE condition ANDs
// the key pairs, using IS NULL for a missing key value, as in the one-pair case below.
TEST(SQLBuilderRowEdits, SingleStatements)
{
    EXPECT_EQ(SQLBuilder::update(users, {{q("name"), q("Alice")}, {q("bio"), std::nullopt}}, {{q("id"), q("42")}}),
              q("UPDATE \"public\".\"users\" SET \"name\" = 'Alice', \"bio\" = NULL WHERE \"id\" = '42'"));
    EXPECT_EQ(SQLBuilder::deleteFrom(users, {{q("id"), q("1")}, {q("tenant"), std::nullopt}}),
              q("DELETE FROM \"public\".\"users\" WHERE \"id\" = '1' AND \"tenant\" IS NULL"));
    EXPECT_EQ(SQLBuilder::deleteFrom(users, {{q("tenant"), std::nullopt}}),
              q("DELETE FROM \"public\".\"users\" WHERE \"tenant\" IS NULL"));
    // insert writes every given column, including the one whose value is missing, as an explicit
    // NULL.
    EXPECT_EQ(SQLBuilder::insert(users, {q("name"), q("note")}, {q("O'Brien"), std::nullopt}),
              q("INSERT INTO \"public\".\"users\" (\"name\", \"note\") VALUES ('O''Brien', NULL)"));
    // Both parts of the table name are quoted and keep their case.
    EXPECT_EQ(SQLBuilder::insertDefaults({q("my \"app\""), q("Users")}),
              q("INSERT INTO \"my \"\"app\"\"\".\"Users\" DEFAULT VALUES"));
}

// Three loaded rows of (id, name, city).
struct PendingFixture : ::testing::Test
{
    // Column indexes in the edit maps refer to this order: 0 is id, 1 is name, 2 is city.
    QStringList columns{q("id"), q("name"), q("city")};
    QStringList pk{q("id")};
    // Bob's city is NULL, so row 1 tests missing values among loaded rows.
    ResultRows rows{{q("1"), q("Alice"), q("Oslo")}, {q("2"), q("Bob"), std::nullopt}, {q("3"), q("Carol"), q("Lima")}};

    // Updates map a row index to a map from column index to new value; deletes list row indexes;
    // each insert is a list of values aligned with columns.
    QStringList pending(const SQLBuilder::RowUpdates &updates, const SQLBuilder::RowDeletes &deletes = {},
                        const SQLBuilder::RowInserts &inserts = {}) const
    {
        return SQLBuilder::pendingStatements(users, columns, pk, rows, updates, deletes, inserts);
    }
};

// Output is UPDATEs in row-index order, then DELETEs, then INSERTs. A NULL cell of a new row is
// left out of its column list, so id is absent from the INSERT.
TEST_F(PendingFixture, UpdatesThenDeletesThenInserts)
{
    const QStringList expected{
        q("UPDATE \"public\".\"users\" SET \"name\" = 'Alicia' WHERE \"id\" = '1'"),
        q("UPDATE \"public\".\"users\" SET \"city\" = NULL WHERE \"id\" = '3'"),
        q("DELETE FROM \"public\".\"users\" WHERE \"id\" = '2'"),
        q("INSERT INTO \"public\".\"users\" (\"name\", \"city\") VALUES ('Dave', 'Rome')"),
    };
    // Given in an order unlike the output: inserts and deletes must still come last.
    EXPECT_EQ(pending({{2, {{2, std::nullopt}}}, {0, {{1, q("Alicia")}}}}, {1}, {{std::nullopt, q("Dave"), q("Rome")}}),
              expected);

    // The same edits again as a list of statements carrying a flag.
    const auto list = SQLBuilder::pendingStatementList(users, columns, pk, rows,
                                                       {{2, {{2, std::nullopt}}}, {0, {{1, q("Alicia")}}}}, {1},
                                                       {{std::nullopt, q("Dave"), q("Rome")}});
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].sql, expected[qsizetype(i)]);
        // The first three statements are the UPDATEs and the DELETE, which address one loaded row
        // each and are flagged; the INSERT is not.
        EXPECT_EQ(list[i].mustAffectOneRow, i < 3) << i;
    }
}

// Trace for the key-column case: row 1 sets id to '20' but is still found by its loaded id '2'.
// SET follows column indexes 0, 1, 2 whatever the order of the edits.
TEST_F(PendingFixture, EdgeCases)
{
    const struct
    {
        const char *name;
        SQLBuilder::RowUpdates updates;
        SQLBuilder::RowDeletes deletes;
        // Each element is one new row; an empty list is a row too.
        SQLBuilder::RowInserts inserts;
        QStringList expected;
    } cases[] = {
        {"changed and deleted row gives only its DELETE",
         {{0, {{1, q("X")}}}},
         {0},
         {},
         {q("DELETE FROM \"public\".\"users\" WHERE \"id\" = '1'")}},
        {"all-empty new row inserts the defaults",
         {},
         {},
         {{std::nullopt, std::nullopt, std::nullopt}, {}},
         {q("INSERT INTO \"public\".\"users\" DEFAULT VALUES"), q("INSERT INTO \"public\".\"users\" DEFAULT VALUES")}},
        {"empty change map gives nothing", {{0, {}}}, {}, {}, {}},
        {"SET follows column order, not edit order",
         {{1, {{2, q("Bergen")}, {1, q("Bobby")}, {0, q("20")}}}},
         {},
         {},
         {q("UPDATE \"public\".\"users\" SET \"id\" = '20', \"name\" = 'Bobby', \"city\" = 'Bergen' "
            "WHERE \"id\" = '2'")}},
        {"rows beyond the loaded ones are passed over",
         {{3, {{1, q("x")}}}, {-1, {{1, q("y")}}}},
         {3, 7, -2},
         {},
         {}},
        {"columns beyond the loaded ones are passed over",
         {{0, {{5, q("x")}}}},
         {},
         {{q("9"), q("Eve"), q("Rome"), q("extra")}},
         {q("INSERT INTO \"public\".\"users\" (\"id\", \"name\", \"city\") VALUES ('9', 'Eve', 'Rome')")}},
        {"new row with empty text is not empty",
         {},
         {},
         {{std::nullopt, q(""), std::nullopt}},
         {q("INSERT INTO \"public\".\"users\" (\"name\") VALUES ('')")}},
    };
    // Each case runs through the fixture's columns, key and three loaded rows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pending(c.updates, c.deletes, c.inserts), c.expected);
    }
}

// The WHERE condition follows the key order (id, then tenant) rather than the column order. It
// uses the loaded values, so it keeps '7' while SET writes '70', and a NULL tenant becomes IS
// NULL.
TEST(SQLBuilderPending, KeysUseLoadedValuesAndKeyOrder)
{
    // The order in which the result set holds the columns.
    const QStringList columns{q("tenant"), q("name"), q("id")};
    // Key order differs from column order; the tenant of the second row is NULL.
    const QStringList pk{q("id"), q("tenant")};
    // Row 0 is updated below and row 1 is deleted.
    const ResultRows rows{{q("t1"), q("O'Brien"), q("7")}, {std::nullopt, q("Bob"), q("8")}};
    const QStringList expected{
        q("UPDATE \"public\".\"users\" SET \"name\" = 'X', \"id\" = '70' WHERE \"id\" = '7' AND \"tenant\" = 't1'"),
        q("DELETE FROM \"public\".\"users\" WHERE \"id\" = '8' AND \"tenant\" IS NULL"),
    };
    // Row 0 changes id (index 2) and name (index 1); SET still lists name before id.
    EXPECT_EQ(SQLBuilder::pendingStatements(users, columns, pk, rows, {{0, {{2, q("70")}, {1, q("X")}}}}, {1}, {}),
              expected);
}

// Every key column must appear in the result columns under exactly the same name. Otherwise edits
// to loaded rows are dropped, while new rows are still inserted.
TEST(SQLBuilderPending, MissingKeyColumnGivesNoUpdateOrDelete)
{
    // The result lacks "tenant", the second key column: "id" alone could
    // match rows of other tenants, so only the INSERT survives.
    const QStringList columns{q("id"), q("name")};
    // Key columns, of which tenant is missing from the result columns above.
    const QStringList pk{q("id"), q("tenant")};
    const ResultRows rows{{q("1"), q("Alice")}, {q("2"), q("Bob")}};
    const QStringList result = SQLBuilder::pendingStatements(users, columns, pk, rows, {{0, {{1, q("X")}}}}, {1},
                                                             {{q("3"), q("Carol")}});
    EXPECT_EQ(result, QStringList{q("INSERT INTO \"public\".\"users\" (\"id\", \"name\") VALUES ('3', 'Carol')")});

    // A key name that matches a column only loosely (case) is no match either.
    EXPECT_EQ(SQLBuilder::pendingStatements(users, {q("ID"), q("name")}, {q("id")}, rows, {}, {0}, {}), QStringList{});
}

// With an empty key, update and deleteFrom return nullopt instead of a statement.
TEST(SQLBuilderPending, NoKeyGivesNoUpdateOrDelete)
{
    // Without a key no condition can find the row: no statement at all, never
    // one that ends in " WHERE " (the new row needs no key).
    const ResultRows rows{{q("1"), q("Alice")}};
    // Both the update and the delete of row 0 are dropped.
    EXPECT_EQ(SQLBuilder::pendingStatements(users, {q("id"), q("name")}, {}, rows, {{0, {{1, q("X")}}}}, {0}, {}),
              QStringList{});
    // With inserts present, only the INSERT comes back.
    EXPECT_EQ(SQLBuilder::pendingStatements(users, {q("id"), q("name")}, {}, rows, {{0, {{1, q("X")}}}}, {},
                                            {{q("2"), q("Bob")}}),
              QStringList{q("INSERT INTO \"public\".\"users\" (\"id\", \"name\") VALUES ('2', 'Bob')")});
    EXPECT_EQ(SQLBuilder::update(users, {{q("name"), q("X")}}, {}), std::nullopt);
    EXPECT_EQ(SQLBuilder::deleteFrom(users, {}), std::nullopt);
}

// The types map names a column and the type text to cast it to. Only key values of that column in
// a WHERE condition get ::type; the SET and INSERT values of the same column stay bare.
TEST(SQLBuilderPending, CompositeTypeKeysCompareAsTypedLiterals)
{
    // The server cannot read a bare literal as a composite value in a
    // comparison; those keys are cast, every other key stays bare.
    const QStringList columns{q("k"), q("id"), q("note")};
    const QStringList pk{q("k"), q("id")};
    const ResultRows rows{{q("(1,\"a b\")"), q("7"), q("n")}, {q("(2,x)"), q("8"), std::nullopt}};
    // The type text is used verbatim, already quoted and qualified.
    const LiteralTypes types{{q("k"), q("\"public\".\"pair\"")}};
    EXPECT_EQ(SQLBuilder::pendingStatements(users, columns, pk, rows, {{0, {{0, q("(3,y)")}, {2, q("m")}}}}, {1},
                                            {{q("(4,z)"), q("9"), std::nullopt}}, types),
              (QStringList{
                  q("UPDATE \"public\".\"users\" SET \"k\" = '(3,y)', \"note\" = 'm' "
                    "WHERE \"k\" = '(1,\"a b\")'::\"public\".\"pair\" AND \"id\" = '7'"),
                  q("DELETE FROM \"public\".\"users\" WHERE \"k\" = '(2,x)'::\"public\".\"pair\" AND \"id\" = '8'"),
                  q("INSERT INTO \"public\".\"users\" (\"k\", \"id\") VALUES ('(4,z)', '9')"),
              }));
    // A NULL key value is matched with IS NULL, uncast.
    EXPECT_EQ(SQLBuilder::deleteFrom(users, {{q("k"), std::nullopt}}, types),
              q("DELETE FROM \"public\".\"users\" WHERE \"k\" IS NULL"));
}

// True only when the key is non-empty and every key name appears, in the same case, among the
// columns.
TEST(SQLBuilderPending, CanAddressRows)
{
    const QStringList columns{q("id"), q("tenant"), q("name")};
    const struct
    {
        QStringList pk;
        bool expected;
    } cases[] = {
        {{q("id")}, true},
        {{q("tenant"), q("id")}, true},
        {{}, false},
        {{q("id"), q("region")}, false},
        {{q("Id")}, false},
    };
    for (const auto &c : cases) {
        // Traces the key names joined by commas.
        SCOPED_TRACE(c.pk.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(SQLBuilder::canAddressRows(columns, c.pk), c.expected);
    }
    // No columns at all means no key can be found.
    EXPECT_FALSE(SQLBuilder::canAddressRows({}, {q("id")}));
}

// Each column gets its quoted name, its type, any DEFAULT and then NOT NULL, and a nullable column
// adds nothing. Constraints follow as CONSTRAINT "name" plus their definition, copied verbatim. An
// index named like a constraint is left out; the others follow after a blank line, each ending in
// ";".
TEST(SQLBuilderDDL, CreateTableText)
{
    const QList<StructureColumn> columns{
        {q("id"), q("integer"), false, q("nextval('users_id_seq')")},
        {q("name"), q("text"), true, std::nullopt},
    };
    // The name users_pkey also names the first index below, so that index is left out.
    const QList<NamedDef> constraints{{q("users_pkey"), q("PRIMARY KEY (id)")}};
    const QList<NamedDef> indexes{
        {q("users_pkey"), q("CREATE UNIQUE INDEX users_pkey ON public.users (id)")},
        {q("users_name_idx"), q("CREATE INDEX users_name_idx ON public.users (name)")},
        {q("users_lower_idx"), q("CREATE INDEX users_lower_idx ON public.users (lower(name))")},
    };
    // Only users_name_idx and users_lower_idx reach the output; the index named users_pkey does
    // not.
    EXPECT_EQ(SQLBuilder::buildDDL(users, columns, constraints, indexes),
              q("CREATE TABLE \"public\".\"users\" (\n"
                "    \"id\" integer DEFAULT nextval('users_id_seq') NOT NULL,\n"
                "    \"name\" text,\n"
                "    CONSTRAINT \"users_pkey\" PRIMARY KEY (id)\n"
                ");\n"
                "\n"
                "CREATE INDEX users_name_idx ON public.users (name);\n"
                "CREATE INDEX users_lower_idx ON public.users (lower(name));"));

    // Only constraint-backed indexes: the text ends with ");".
    EXPECT_EQ(SQLBuilder::buildDDL(users, {{q("we\"ird"), q("text"), true, std::nullopt}}, constraints,
                                   {indexes.front()}),
              q("CREATE TABLE \"public\".\"users\" (\n"
                "    \"we\"\"ird\" text,\n"
                "    CONSTRAINT \"users_pkey\" PRIMARY KEY (id)\n"
                ");"));
}

// Columns the server fills, a partitioned table and a partition: the text
// recreates each as it is (the catalogue test runs it on a server).
TEST(SQLBuilderDDL, GeneratedColumnsAndPartitions)
{
    // The same columns serve the partitioned table and both of its partitions below.
    const TableRef m{q("public"), q("m")};
    // Trace: IdentityAlways and IdentityByDefault give the matching GENERATED ... AS IDENTITY
    // clause. Stored uses the column's default text as its expression, written as GENERATED ALWAYS
    // AS ((x * 2)) STORED with no NOT NULL because the column is nullable.
    const QList<StructureColumn> columns{
        {q("id"), q("integer"), false, std::nullopt, ColumnGeneration::IdentityAlways},
        {q("seq"), q("bigint"), false, std::nullopt, ColumnGeneration::IdentityByDefault},
        {q("at"), q("date"), false, q("CURRENT_DATE")},
        {q("twice"), q("integer"), true, q("(x * 2)"), ColumnGeneration::Stored},
    };
    // The parent's key is written as PARTITION BY after the closing parenthesis.
    TablePartitioning parent;
    parent.key = q("RANGE (at)");
    // The m_pkey index shares its name with the constraint and is left out.
    EXPECT_EQ(SQLBuilder::buildDDL(m, columns, {{q("m_pkey"), q("PRIMARY KEY (id, at)")}},
                                   {{q("m_pkey"), q("CREATE UNIQUE INDEX m_pkey ON ONLY public.m USING btree (id, at)")}},
                                   parent),
              q("CREATE TABLE \"public\".\"m\" (\n"
                "    \"id\" integer GENERATED ALWAYS AS IDENTITY NOT NULL,\n"
                "    \"seq\" bigint GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n"
                "    \"at\" date DEFAULT CURRENT_DATE NOT NULL,\n"
                "    \"twice\" integer GENERATED ALWAYS AS ((x * 2)) STORED,\n"
                "    CONSTRAINT \"m_pkey\" PRIMARY KEY (id, at)\n"
                ") PARTITION BY RANGE (at);"));

    // A partition: its columns and what it inherits come with the parent.
    TablePartitioning partition;
    // A partition is written as PARTITION OF its parent, and its columns are left out.
    partition.parent = m;
    // The bound goes on its own line after the closing parenthesis.
    partition.bound = q("FOR VALUES FROM ('2024-01-01') TO ('2025-01-01')");
    // Inherited names remove both the constraint and the index called m_2024_pkey, and the
    // m_2024_x_idx index; only small and m_2024_note_idx remain.
    partition.inherited = {q("m_2024_pkey"), q("m_2024_x_idx")};
    // Only the last index is neither inherited nor named like a constraint.
    const QList<NamedDef> indexes{
        {q("m_2024_pkey"), q("CREATE UNIQUE INDEX m_2024_pkey ON public.m_2024 USING btree (id, at)")},
        {q("m_2024_x_idx"), q("CREATE INDEX m_2024_x_idx ON public.m_2024 USING btree (x)")},
        {q("m_2024_note_idx"), q("CREATE INDEX m_2024_note_idx ON public.m_2024 USING btree (note)")},
    };
    // The partition's own name, which is used in place of the parent's.
    const TableRef m2024{q("public"), q("m_2024")};
    // The CHECK constraint small keeps the parenthesised block, and the note index follows after a
    // blank line.
    EXPECT_EQ(SQLBuilder::buildDDL(m2024, columns,
                                   {{q("m_2024_pkey"), q("PRIMARY KEY (id, at)")}, {q("small"), q("CHECK (x < 9)")}},
                                   indexes, partition),
              q("CREATE TABLE \"public\".\"m_2024\" PARTITION OF \"public\".\"m\" (\n"
                "    CONSTRAINT \"small\" CHECK (x < 9)\n"
                ")\n"
                "FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');\n"
                "\n"
                "CREATE INDEX m_2024_note_idx ON public.m_2024 USING btree (note);"));

    // A default partition that is itself partitioned, with nothing of its own.
    partition.bound = q("DEFAULT");
    // The only constraint is inherited, so the partition has nothing of its own.
    partition.inherited = {q("m_2024_pkey")};
    // A key on a partition makes it partitioned too: PARTITION BY follows the bound on the same
    // line.
    partition.key = q("LIST (seq)");
    // With nothing of its own there is no parenthesised block; the text goes straight from the
    // parent's name to the bound.
    EXPECT_EQ(SQLBuilder::buildDDL(m2024, columns, {{q("m_2024_pkey"), q("PRIMARY KEY (id, at)")}}, {indexes.front()},
                                   partition),
              q("CREATE TABLE \"public\".\"m_2024\" PARTITION OF \"public\".\"m\"\n"
                "DEFAULT PARTITION BY LIST (seq);"));
}

// A missing or empty name leaves the index or constraint unnamed, with no CONSTRAINT word. USING
// is left out only for the exact lower-case btree, so BTREE is kept. CHECK and DEFAULT expressions
// are copied verbatim, while names and columns are quoted.
TEST(SQLBuilderDDL, SingleStatements)
{
    using Spec = SQLBuilder::ConstraintSpec;
    const struct
    {
        // The statement as built, evaluated when the table is initialised.
        QString actual;
        const char *expected;
    } cases[] = {
        {SQLBuilder::createIndex(users, std::nullopt, {q("email")}, true, q("btree")),
         "CREATE UNIQUE INDEX ON \"public\".\"users\" (\"email\")"},
        {SQLBuilder::createIndex(users, q(""), {q("a"), q("b")}, false, q("btree")),
         "CREATE INDEX ON \"public\".\"users\" (\"a\", \"b\")"},
        {SQLBuilder::createIndex(users, q("users_attrs_gin"), {q("attrs")}, false, q("gin")),
         "CREATE INDEX \"users_attrs_gin\" ON \"public\".\"users\" USING gin (\"attrs\")"},
        {SQLBuilder::createIndex(users, q("i"), {q("x")}, false, q("BTREE")),
         "CREATE INDEX \"i\" ON \"public\".\"users\" USING BTREE (\"x\")"},
        {SQLBuilder::addConstraint(users, q("users_email_uniq"), Spec::unique({q("email")})),
         "ALTER TABLE \"public\".\"users\" ADD CONSTRAINT \"users_email_uniq\" UNIQUE (\"email\")"},
        {SQLBuilder::addConstraint(users, std::nullopt, Spec::primaryKey({q("a"), q("b")})),
         "ALTER TABLE \"public\".\"users\" ADD PRIMARY KEY (\"a\", \"b\")"},
        {SQLBuilder::addConstraint(users, std::nullopt,
                                   Spec::foreignKey({q("org_id")}, {q("public"), q("orgs")}, {q("id")})),
         "ALTER TABLE \"public\".\"users\" ADD FOREIGN KEY (\"org_id\") REFERENCES \"public\".\"orgs\" (\"id\")"},
        {SQLBuilder::addConstraint(users, q(""),
                                   Spec::foreignKey({q("a"), q("b")}, {q("billing"), q("acc")}, {q("x"), q("y")})),
         "ALTER TABLE \"public\".\"users\" ADD FOREIGN KEY (\"a\", \"b\") REFERENCES \"billing\".\"acc\" (\"x\", \"y\")"},
        {SQLBuilder::addConstraint(users, q("age_positive"), Spec::check(q("age > 0"))),
         "ALTER TABLE \"public\".\"users\" ADD CONSTRAINT \"age_positive\" CHECK (age > 0)"},
        {SQLBuilder::dropIndex(q("public"), q("users_name_idx")), "DROP INDEX \"public\".\"users_name_idx\""},
        {SQLBuilder::dropConstraint(users, q("users_email_uniq")),
         "ALTER TABLE \"public\".\"users\" DROP CONSTRAINT \"users_email_uniq\""},
        {SQLBuilder::addColumn(users, {q("nickname"), q("varchar(64)"), false, q("''")}),
         "ALTER TABLE \"public\".\"users\" ADD COLUMN \"nickname\" varchar(64) DEFAULT '' NOT NULL"},
        {SQLBuilder::addColumn(users, {q("note"), q("text"), true, std::nullopt}),
         "ALTER TABLE \"public\".\"users\" ADD COLUMN \"note\" text"},
        {SQLBuilder::dropColumn(users, q("bio")), "ALTER TABLE \"public\".\"users\" DROP COLUMN \"bio\""},
        {SQLBuilder::setColumnDefault(users, q("age"), q("0")),
         "ALTER TABLE \"public\".\"users\" ALTER COLUMN \"age\" SET DEFAULT 0"},
        {SQLBuilder::setColumnDefault(users, q("age"), q("")),
         "ALTER TABLE \"public\".\"users\" ALTER COLUMN \"age\" DROP DEFAULT"},
        {SQLBuilder::setColumnDefault(users, q("age"), std::nullopt),
         "ALTER TABLE \"public\".\"users\" ALTER COLUMN \"age\" DROP DEFAULT"},
        {SQLBuilder::renameColumn(users, q("age"), q("user \"age\"")),
         "ALTER TABLE \"public\".\"users\" RENAME COLUMN \"age\" TO \"user \"\"age\"\"\""},
    };
    // Each built statement is compared with the expected text as given.
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, q(c.expected));
}

// Statements come in the order TYPE, NOT NULL, DEFAULT, then RENAME. Every earlier statement names
// the column by its original name, so the rename must come last.
TEST(SQLBuilderDDL, AlterColumnStatements)
{
    // Nullable and with no default, so setting NOT NULL or a default counts as a change.
    const StructureColumn age{q("age"), q("integer"), true, std::nullopt};
    // NOT NULL with a default of 0, for the drop cases.
    const StructureColumn score{q("score"), q("integer"), false, q("0")};
    // The shared prefix of every ALTER COLUMN statement below.
    const QString alter = q("ALTER TABLE \"public\".\"users\" ALTER COLUMN ");
    const struct
    {
        const char *name;
        StructureColumn original;
        const char *newName;
        const char *newType;
        bool newNotNull;
        std::optional<QString> newDefault;
        QStringList expected;
    } cases[] = {
        {"every part, rename last", age, "user_age", "bigint", true, q("0"),
         {alter + q("\"age\" TYPE bigint"), alter + q("\"age\" SET NOT NULL"), alter + q("\"age\" SET DEFAULT 0"),
          q("ALTER TABLE \"public\".\"users\" RENAME COLUMN \"age\" TO \"user_age\"")}},
        {"nothing changed", age, "age", "integer", false, std::nullopt, {}},
        {"nothing changed, empty default", age, "age", "integer", false, q(""), {}},
        {"nothing changed, with default", score, "score", "integer", true, q("0"), {}},
        {"only a rename", age, "years", "integer", false, std::nullopt,
         {q("ALTER TABLE \"public\".\"users\" RENAME COLUMN \"age\" TO \"years\"")}},
        {"type differing in case", age, "age", "INTEGER", false, std::nullopt, {alter + q("\"age\" TYPE INTEGER")}},
        {"drop not null", score, "score", "integer", false, q("0"), {alter + q("\"score\" DROP NOT NULL")}},
        {"empty default drops it", score, "score", "integer", true, q(""), {alter + q("\"score\" DROP DEFAULT")}},
        {"absent default drops it", score, "score", "integer", true, std::nullopt,
         {alter + q("\"score\" DROP DEFAULT")}},
        {"changed default", score, "score", "integer", true, q("1"), {alter + q("\"score\" SET DEFAULT 1")}},
    };
    // The type comparison is case-sensitive, since INTEGER against integer produces a TYPE
    // statement. An empty default and a missing default count as the same, and either one drops an
    // existing default.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SQLBuilder::alterColumnStatements(users, c.original, q(c.newName), q(c.newType), c.newNotNull,
                                                    c.newDefault),
                  c.expected);
    }
}

} // namespace
