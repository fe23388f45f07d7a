/*
 * Runs the built-in self-checks on fixed inputs. They cover SQL generation and statement
 * splitting, local sort order, CSV, JSON and INSERT export, filter SQL, autocomplete candidates
 * and aliases, and version comparison. Each suite function takes the shared CheckReporter, which
 * counts checks and reports failures without stopping, so one wrong result never hides the rest.
 * runSelfTests writes a header per suite, runs the suites in a fixed order, prints the totals and
 * ends the process with the reporter's status. Expected values are exact texts, so any change in
 * spacing, quoting or clause order in the code under test shows up as a failure.
 */
#include "testing/SelfTests.h"

#include "models/CatalogTypes.h"
#include "models/FilterTypes.h"
#include "models/ResultRows.h"
#include "models/VersionCompare.h"
#include "services/sql/AutocompleteEngine.h"
#include "services/text/Exporter.h"
#include "services/text/LocalSort.h"
#include "services/sql/SQLBuilder.h"
#include "testing/CheckReporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <iostream>

// The built-in self-checks: fixed inputs and the exact texts the pure logic
// must produce for them. Runs without a server, a display or stored data.

namespace {

// The table that every SQL check targets. Each expected statement names it with both the schema
// and the table quoted.
const TableRef kUsers{QStringLiteral("public"), QStringLiteral("users")};

// A shorthand for FilterClause::make, used both for SELECT filters and for standalone filter SQL.
FilterClause filter(const QString &column, FilterOperator op, const QString &value)
{
    return FilterClause::make(column, op, value);
}

// Builds a column with only the four fields the DDL checks use set; every other field keeps its
// default.
StructureColumn structureColumn(const QString &name, const QString &type, bool nullable,
                                const std::optional<QString> &defaultValue)
{
    StructureColumn column;
    column.name = name;
    column.dataType = type;
    column.nullable = nullable;
    column.defaultValue = defaultValue;
    return column;
}

void sqlBuilderTests(CheckReporter &r)
{
    using namespace SQLBuilder;

    // An embedded double quote is doubled inside the quoted identifier.
    r.checkEqual(quoteIdentifier(QStringLiteral("we\"ird")), QStringLiteral("\"we\"\"ird\""),
                 QStringLiteral("identifier quoting"));
    // Single quotes are doubled inside the literal. Given nullopt, quoteLiteral yields the bare
    // keyword NULL, not a quoted text.
    r.checkEqual(quoteLiteral(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"),
                 QStringLiteral("literal escaping"));
    r.checkEqual(quoteLiteral(std::nullopt), QStringLiteral("NULL"), QStringLiteral("NULL literal"));

    // With no filters and no sort, only LIMIT and OFFSET follow the table, and OFFSET 0 is still
    // written.
    r.checkEqual(select(kUsers, {}, std::nullopt, 500, 0),
                 QStringLiteral("SELECT * FROM \"public\".\"users\" LIMIT 500 OFFSET 0"), QStringLiteral("plain select"));
    // Filter values are quoted as literals even when numeric, as with '18'. NotNull ignores its
    // value, and filters are joined with AND in the order given. A SortState whose second field is
    // false sorts DESC, and LIMIT comes before OFFSET.
    r.checkEqual(select(kUsers,
                        {filter(QStringLiteral("age"), FilterOperator::Gte, QStringLiteral("18")),
                         filter(QStringLiteral("email"), FilterOperator::NotNull, QString())},
                        SortState{QStringLiteral("name"), false}, 100, 200),
                 QStringLiteral("SELECT * FROM \"public\".\"users\" WHERE \"age\" >= '18' AND \"email\" IS NOT NULL "
                                "ORDER BY \"name\" DESC LIMIT 100 OFFSET 200"),
                 QStringLiteral("select with filters and sort"));
    // update returns an optional statement. value_or turns an absent one into empty text, so the
    // check fails and prints a value instead of throwing. A nullopt value in SET becomes = NULL.
    r.checkEqual(update(kUsers, {{QStringLiteral("name"), QStringLiteral("Alice")}, {QStringLiteral("bio"), std::nullopt}},
                        {{QStringLiteral("id"), QStringLiteral("42")}})
                     .value_or(QString()),
                 QStringLiteral("UPDATE \"public\".\"users\" SET \"name\" = 'Alice', \"bio\" = NULL WHERE \"id\" = '42'"),
                 QStringLiteral("update statement"));
    // A nullopt key value in WHERE becomes IS NULL rather than = NULL, and the key conditions are
    // joined with AND.
    r.checkEqual(deleteFrom(kUsers, {{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("tenant"), std::nullopt}})
                     .value_or(QString()),
                 QStringLiteral("DELETE FROM \"public\".\"users\" WHERE \"id\" = '1' AND \"tenant\" IS NULL"),
                 QStringLiteral("delete with NULL pk value"));

    {
        const QString mail = QStringLiteral("dave@example.com");
        const ResultRows rows{{QStringLiteral("1"), QStringLiteral("Alice"), QStringLiteral("alice@example.com")},
                              {QStringLiteral("2"), QStringLiteral("Bob"), std::nullopt},
                              {QStringLiteral("3"), QStringLiteral("Carol"), QStringLiteral("carol@example.com")}};
        // The updates map a row index to column-index edits. Row 0 sets column 1 to "Alicia", and
        // row 2 sets column 2 to NULL. Row 1 is marked deleted, and the insert leaves id absent.
        const RowUpdates updates{{0, {{1, QStringLiteral("Alicia")}}}, {2, {{2, std::nullopt}}}};
        const RowInserts inserts{{std::nullopt, QStringLiteral("Dave"), mail}};
        // The expected order is the updates by row, then the deletes, then the inserts. Each WHERE
        // uses the id value from rows, and the INSERT lists only the columns whose values are
        // present.
        r.checkEqual(
            pendingStatements(kUsers, {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("email")},
                              {QStringLiteral("id")}, rows, updates, {1}, inserts),
            QStringList{
                QStringLiteral("UPDATE \"public\".\"users\" SET \"name\" = 'Alicia' WHERE \"id\" = '1'"),
                QStringLiteral("UPDATE \"public\".\"users\" SET \"email\" = NULL WHERE \"id\" = '3'"),
                QStringLiteral("DELETE FROM \"public\".\"users\" WHERE \"id\" = '2'"),
                QStringLiteral("INSERT INTO \"public\".\"users\" (\"name\", \"email\") VALUES ('Dave', '") + mail
                    + QStringLiteral("')"),
            },
            QStringLiteral("pending statements: update + set-null + delete + insert"));
    }
    {
        const ResultRows rows{{QStringLiteral("1"), QStringLiteral("Alice")}};
        // Row 0 is both updated and deleted, so only the DELETE is expected.
        r.checkEqual(pendingStatements(kUsers, {QStringLiteral("id"), QStringLiteral("name")}, {QStringLiteral("id")},
                                       rows, {{0, {{1, QStringLiteral("X")}}}}, {0}, {}),
                     QStringList{QStringLiteral("DELETE FROM \"public\".\"users\" WHERE \"id\" = '1'")},
                     QStringLiteral("update on deleted row is skipped"));
    }
    // An insert row with every value absent leaves no column list, so DEFAULT VALUES is expected.
    r.checkEqual(pendingStatements(kUsers, {QStringLiteral("id"), QStringLiteral("name")}, {QStringLiteral("id")},
                                   ResultRows(2), {}, {}, {{std::nullopt, std::nullopt}}),
                 QStringList{QStringLiteral("INSERT INTO \"public\".\"users\" DEFAULT VALUES")},
                 QStringLiteral("all-NULL insert row inserts the defaults"));

    {
        // The index users_pkey has the same name as the PRIMARY KEY constraint. The checks below
        // expect it to be left out of the DDL, while users_name_idx stays.
        const QString ddl = buildDDL(
            kUsers,
            {structureColumn(QStringLiteral("id"), QStringLiteral("integer"), false,
                             QStringLiteral("nextval('users_id_seq')")),
             structureColumn(QStringLiteral("name"), QStringLiteral("text"), true, std::nullopt)},
            {NamedDef{QStringLiteral("users_pkey"), QStringLiteral("PRIMARY KEY (id)")}},
            {NamedDef{QStringLiteral("users_pkey"), QStringLiteral("CREATE UNIQUE INDEX users_pkey ON public.users (id)")},
             NamedDef{QStringLiteral("users_name_idx"),
                      QStringLiteral("CREATE INDEX users_name_idx ON public.users (name)")}});
        // These are contains-checks, so the layout of the rest of the DDL is not pinned down. In a
        // column line, DEFAULT comes before NOT NULL.
        r.check(ddl.contains(QStringLiteral("\"id\" integer DEFAULT nextval('users_id_seq') NOT NULL")),
                QStringLiteral("DDL: column with default + not null"));
        r.check(ddl.contains(QStringLiteral("CONSTRAINT \"users_pkey\" PRIMARY KEY (id)")),
                QStringLiteral("DDL: constraint line"));
        r.check(ddl.contains(QStringLiteral("CREATE INDEX users_name_idx")),
                QStringLiteral("DDL: standalone index included"));
        r.check(!ddl.contains(QStringLiteral("CREATE UNIQUE INDEX users_pkey")),
                QStringLiteral("DDL: constraint-backed index omitted"));
    }

    // A nullopt name gives CREATE INDEX ON with no name, and the btree method is expected to add
    // no USING clause.
    r.checkEqual(createIndex(kUsers, std::nullopt, {QStringLiteral("email")}, true, QStringLiteral("btree")),
                 QStringLiteral("CREATE UNIQUE INDEX ON \"public\".\"users\" (\"email\")"),
                 QStringLiteral("DDL: unique index, auto name, default method"));
    // Any other method, gin here, adds USING before the column list.
    r.checkEqual(createIndex(kUsers, QStringLiteral("users_attrs_gin"), {QStringLiteral("attrs")}, false,
                             QStringLiteral("gin")),
                 QStringLiteral("CREATE INDEX \"users_attrs_gin\" ON \"public\".\"users\" USING gin (\"attrs\")"),
                 QStringLiteral("DDL: named gin index"));
    // A named constraint is written as ADD CONSTRAINT with the name quoted. A unique spec lists
    // its columns quoted.
    r.checkEqual(addConstraint(kUsers, QStringLiteral("users_email_uniq"), ConstraintSpec::unique({QStringLiteral("email")})),
                 QStringLiteral("ALTER TABLE \"public\".\"users\" ADD CONSTRAINT \"users_email_uniq\" UNIQUE (\"email\")"),
                 QStringLiteral("DDL: unique constraint"));
    // Without a name, ADD is followed directly by the constraint. The referenced table is
    // schema-qualified and quoted.
    r.checkEqual(addConstraint(kUsers, std::nullopt,
                               ConstraintSpec::foreignKey({QStringLiteral("org_id")},
                                                          TableRef{QStringLiteral("public"), QStringLiteral("orgs")},
                                                          {QStringLiteral("id")})),
                 QStringLiteral("ALTER TABLE \"public\".\"users\" ADD FOREIGN KEY (\"org_id\") REFERENCES "
                                "\"public\".\"orgs\" (\"id\")"),
                 QStringLiteral("DDL: foreign key constraint, auto name"));
    // The check expression is written unquoted inside CHECK ( ).
    r.checkEqual(addConstraint(kUsers, QStringLiteral("age_positive"), ConstraintSpec::check(QStringLiteral("age > 0"))),
                 QStringLiteral("ALTER TABLE \"public\".\"users\" ADD CONSTRAINT \"age_positive\" CHECK (age > 0)"),
                 QStringLiteral("DDL: check constraint"));
    // DROP INDEX takes a schema and an index name, not a TableRef.
    r.checkEqual(dropIndex(QStringLiteral("public"), QStringLiteral("users_name_idx")),
                 QStringLiteral("DROP INDEX \"public\".\"users_name_idx\""), QStringLiteral("DDL: drop index"));
    r.checkEqual(dropConstraint(kUsers, QStringLiteral("users_email_uniq")),
                 QStringLiteral("ALTER TABLE \"public\".\"users\" DROP CONSTRAINT \"users_email_uniq\""),
                 QStringLiteral("DDL: drop constraint"));
    // An empty-string default is passed as the SQL text '' and written as is, before NOT NULL.
    r.checkEqual(addColumn(kUsers, structureColumn(QStringLiteral("nickname"), QStringLiteral("varchar(64)"), false,
                                                   QStringLiteral("''"))),
                 QStringLiteral("ALTER TABLE \"public\".\"users\" ADD COLUMN \"nickname\" varchar(64) DEFAULT '' NOT NULL"),
                 QStringLiteral("DDL: add column with default + not null"));
    r.checkEqual(dropColumn(kUsers, QStringLiteral("bio")),
                 QStringLiteral("ALTER TABLE \"public\".\"users\" DROP COLUMN \"bio\""), QStringLiteral("DDL: drop column"));

    {
        const StructureColumn age = structureColumn(QStringLiteral("age"), QStringLiteral("integer"), true, std::nullopt);
        // Statements are expected in the order TYPE, SET NOT NULL, SET DEFAULT, with RENAME last,
        // so the earlier ones still name the column "age". The true argument yields SET NOT NULL.
        r.checkEqual(alterColumnStatements(kUsers, age, QStringLiteral("user_age"), QStringLiteral("bigint"), true,
                                           QStringLiteral("0")),
                     QStringList{
                         QStringLiteral("ALTER TABLE \"public\".\"users\" ALTER COLUMN \"age\" TYPE bigint"),
                         QStringLiteral("ALTER TABLE \"public\".\"users\" ALTER COLUMN \"age\" SET NOT NULL"),
                         QStringLiteral("ALTER TABLE \"public\".\"users\" ALTER COLUMN \"age\" SET DEFAULT 0"),
                         QStringLiteral("ALTER TABLE \"public\".\"users\" RENAME COLUMN \"age\" TO \"user_age\""),
                     },
                     QStringLiteral("DDL: alter column diff (type + not null + default, rename last)"));
        // Passing the column's own name, type and default, with !nullable as the not-null
        // argument, must yield no statements.
        r.check(alterColumnStatements(kUsers, age, age.name, age.dataType, !age.nullable, age.defaultValue).isEmpty(),
                QStringLiteral("DDL: alter column no-op produces no statements"));
    }

    // An empty optional stands for SQL NULL in the sort checks.
    const OptionalText absent;
    // Both texts read as numbers, so "2" orders before "10", although "10" comes first as text.
    r.check(LocalSort::compare(QStringLiteral("2"), QStringLiteral("10")) < 0,
            QStringLiteral("local sort: numeric comparison"));
    // The check expects the same sign as QString's case-sensitive operator<, so "apple" must order
    // after "Banana".
    r.check((LocalSort::compare(QStringLiteral("apple"), QStringLiteral("Banana")) < 0)
                == (QStringLiteral("apple") < QStringLiteral("Banana")),
            QStringLiteral("local sort: string comparison"));
    // An absent value orders after a present one, so ascending order puts NULLs last.
    r.check(LocalSort::compare(absent, QStringLiteral("x")) > 0, QStringLiteral("local sort: NULLs last ascending"));
    r.check(LocalSort::compare(QStringLiteral("x"), absent) < 0, QStringLiteral("local sort: value before NULL"));
    r.check(LocalSort::compare(absent, absent) == 0, QStringLiteral("local sort: NULL == NULL"));

    // Trailing semicolons and the blanks around each statement are stripped.
    r.checkEqual(splitStatements(QStringLiteral("SELECT 1; SELECT 2;")),
                 QStringList{QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2")}, QStringLiteral("split: two statements"));
    // A semicolon inside a quoted literal does not split, and a doubled quote does not end the
    // literal.
    r.checkEqual(splitStatements(QStringLiteral("INSERT INTO t VALUES ('a;b', 'it''s'); SELECT 1")),
                 QStringList{QStringLiteral("INSERT INTO t VALUES ('a;b', 'it''s')"), QStringLiteral("SELECT 1")},
                 QStringLiteral("split: semicolon and escaped quote inside string"));
    // A semicolon in a -- comment does not split. The comment stays with its statement, and the
    // newline before the real semicolon is trimmed.
    r.checkEqual(splitStatements(QStringLiteral("SELECT 1 -- comment; not a split\n; SELECT 2")),
                 QStringList{QStringLiteral("SELECT 1 -- comment; not a split"), QStringLiteral("SELECT 2")},
                 QStringLiteral("split: line comment"));
    r.checkEqual(splitStatements(QStringLiteral("SELECT /* a; /* nested; */ b; */ 1; SELECT 2")),
                 QStringList{QStringLiteral("SELECT /* a; /* nested; */ b; */ 1"), QStringLiteral("SELECT 2")},
                 QStringLiteral("split: nested block comment"));
    // Semicolons between matching $fn$ tags belong to the body.
    r.checkEqual(splitStatements(QStringLiteral("DO $fn$ BEGIN PERFORM 1; END $fn$; SELECT 3")),
                 QStringList{QStringLiteral("DO $fn$ BEGIN PERFORM 1; END $fn$"), QStringLiteral("SELECT 3")},
                 QStringLiteral("split: dollar-quoted body"));
    // Empty statements, including ones made only of blanks, are dropped.
    r.checkEqual(splitStatements(QStringLiteral("  ;;  SELECT 1  ;  ")), QStringList{QStringLiteral("SELECT 1")},
                 QStringLiteral("split: empty statements dropped"));
}

void exporterTests(CheckReporter &r)
{
    // A field with a comma, quote or line break is wrapped in quotes, with its inner quotes
    // doubled. A NULL becomes an empty field, and every row, the last included, ends with \n.
    r.checkEqual(Exporter::csv({QStringLiteral("id"), QStringLiteral("note")},
                               ResultRows{{QStringLiteral("1"), QStringLiteral("hello, \"world\"\nline2")},
                                          {QStringLiteral("2"), std::nullopt}}),
                 QStringLiteral("id,note\n1,\"hello, \"\"world\"\"\nline2\"\n2,\n"), QStringLiteral("CSV escaping"));

    const QString json = Exporter::json({QStringLiteral("id"), QStringLiteral("name")},
                                        ResultRows{{QStringLiteral("1"), std::nullopt}});
    // The JSON is parsed back rather than compared as text, so key order and spacing are not fixed
    // by the check.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    const QJsonArray array = document.array();
    if (document.isArray() && array.size() == 1 && array.first().isObject()) {
        const QJsonObject object = array.first().toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        // "1" is expected as a JSON string, not a number. A value of any other type reads as an
        // empty optional, so that case fails with nil printed.
        r.checkEqual(id.isString() ? OptionalText(id.toString()) : OptionalText(), OptionalText(QStringLiteral("1")),
                     QStringLiteral("JSON value"));
        r.check(object.value(QLatin1String("name")).isNull(), QStringLiteral("JSON null"));
    } else {
        // A document of the wrong shape counts as one failed check, and the run goes on.
        r.check(false, QStringLiteral("JSON parse"));
    }

    // Every value is quoted as a literal, the numeric id included, and the statement ends with a
    // semicolon.
    r.checkEqual(Exporter::insertStatements(QStringLiteral("\"public\".\"users\""),
                                            {QStringLiteral("id"), QStringLiteral("name")},
                                            ResultRows{{QStringLiteral("1"), QStringLiteral("O'Brien")}}),
                 QStringLiteral("INSERT INTO \"public\".\"users\" (\"id\", \"name\") VALUES ('1', 'O''Brien');"),
                 QStringLiteral("INSERT export"));

    // The column is quoted and the value is written as a literal, with % kept as is.
    r.checkEqual(filter(QStringLiteral("name"), FilterOperator::Ilike, QStringLiteral("%ali%")).sql(),
                 QStringLiteral("\"name\" ILIKE '%ali%'"), QStringLiteral("filter with value"));
    // IsNull takes no value and writes IS NULL.
    r.checkEqual(filter(QStringLiteral("deleted_at"), FilterOperator::IsNull, QString()).sql(),
                 QStringLiteral("\"deleted_at\" IS NULL"), QStringLiteral("filter IS NULL"));
}

// Candidates as the SQL editor asks for them: column completions after a
// qualifier, general completions otherwise.
QStringList candidates(const AutocompleteEngine &engine, const QString &text, const QString &prefix,
                       qsizetype position)
{
    // qualifierBefore decides the mode from the text before position. When it yields a qualifier,
    // the candidates come from columnCompletions for that qualifier.
    if (const std::optional<QString> qualifier = AutocompleteEngine::qualifierBefore(text, position))
        return engine.columnCompletions(*qualifier, prefix, text);
    return engine.generalCompletions(prefix, text);
}

QStringList candidatesAtPrefix(const AutocompleteEngine &engine, const QString &text, const QString &prefix)
{
    // position is where the prefix last starts in text. For "use" in "SELECT * FROM use", that is
    // 14.
    return candidates(engine, text, prefix, text.lastIndexOf(prefix));
}

OptionalText first(const QStringList &list)
{
    // An empty list gives nil, so a missing candidate prints as nil instead of calling first() on
    // an empty list.
    return list.isEmpty() ? OptionalText() : OptionalText(list.first());
}

void autocompleteTests(CheckReporter &r)
{
    // Every table in the test schema is a plain table in public.
    auto table = [](const QString &name, const QList<ColumnInfo> &columns) {
        return TableInfo{TableRef{QStringLiteral("public"), name}, TableKind::Table, columns};
    };
    // The engine is built once from this fixed schema, so these checks need no server.
    const AutocompleteEngine engine({SchemaGroup{
        QStringLiteral("public"),
        {table(QStringLiteral("users"), {{QStringLiteral("id"), QStringLiteral("integer")},
                                         {QStringLiteral("user_name"), QStringLiteral("text")},
                                         {QStringLiteral("email"), QStringLiteral("text")}}),
         table(QStringLiteral("orders"), {{QStringLiteral("id"), QStringLiteral("integer")},
                                          {QStringLiteral("user_id"), QStringLiteral("integer")},
                                          {QStringLiteral("total"), QStringLiteral("numeric")}})},
    }});

    // Table names are completed after FROM, and the first candidate must be users.
    r.checkEqual(first(candidatesAtPrefix(engine, QStringLiteral("SELECT * FROM use"), QStringLiteral("use"))),
                 OptionalText(QStringLiteral("users")), QStringLiteral("table name completion"));
    // Keywords are among the general candidates. Only membership is checked here, not rank.
    r.check(candidatesAtPrefix(engine, QStringLiteral("SEL"), QStringLiteral("SEL")).contains(QStringLiteral("SELECT")),
            QStringLiteral("keyword completion"));
    {
        // Position 13 is just after "users." and the prefix is empty, so all three columns of
        // users are expected.
        const QStringList list = candidates(engine, QStringLiteral("SELECT users. FROM users"), QString(), 13);
        // The candidates are compared as sets, because their order is not under test here.
        r.checkEqual(QSet<QString>(list.cbegin(), list.cend()),
                     QSet<QString>{QStringLiteral("id"), QStringLiteral("user_name"), QStringLiteral("email")},
                     QStringLiteral("table. → column completion"));
    }
    // Position 9 is the start of "tot" after "o.". The alias o must resolve through the FROM
    // clause to orders.
    r.checkEqual(first(candidates(engine, QStringLiteral("SELECT o.tot FROM orders o"), QStringLiteral("tot"), 9)),
                 OptionalText(QStringLiteral("total")), QStringLiteral("alias. → column completion"));
    // With users named in FROM, user_name is expected as the first candidate.
    r.checkEqual(first(candidatesAtPrefix(engine, QStringLiteral("SELECT user_n FROM users"), QStringLiteral("user_n"))),
                 OptionalText(QStringLiteral("user_name")), QStringLiteral("referenced-table column ranked first"));

    // The schema prefix is dropped from the mapped table name. Both the implicit form (u) and the
    // AS form (o) must be recognised.
    const QHash<QString, QString> aliases = AutocompleteEngine::tableAliases(
        QStringLiteral("select * from public.users u join orders as o on o.user_id = u.id"));
    // An unknown alias gives nil, so a miss prints as nil.
    auto aliasOf = [&](const QString &key) {
        const auto it = aliases.constFind(key);
        return it == aliases.constEnd() ? OptionalText() : OptionalText(*it);
    };
    r.checkEqual(aliasOf(QStringLiteral("u")), OptionalText(QStringLiteral("users")),
                 QStringLiteral("alias parsing: implicit AS"));
    r.checkEqual(aliasOf(QStringLiteral("o")), OptionalText(QStringLiteral("orders")),
                 QStringLiteral("alias parsing: explicit AS"));
}

void versionTests(CheckReporter &r)
{
    using VersionCompare::isNewer;
    r.check(isNewer(QStringLiteral("1.1.0"), QStringLiteral("1.0.0")), QStringLiteral("version: minor bump newer"));
    r.check(isNewer(QStringLiteral("2.0"), QStringLiteral("1.9.9")), QStringLiteral("version: major beats minor"));
    // A missing component counts as 0, so 1.0.1 is newer than 1.0.
    r.check(isNewer(QStringLiteral("1.0.1"), QStringLiteral("1.0")), QStringLiteral("version: missing component = 0"));
    r.check(!isNewer(QStringLiteral("1.0.0"), QStringLiteral("1.0.0")), QStringLiteral("version: equal not newer"));
    r.check(!isNewer(QStringLiteral("0.9.9"), QStringLiteral("1.0.0")), QStringLiteral("version: older not newer"));
    // Components compare as numbers, so 10 is greater than 9, although "10" comes before "9" as
    // text.
    r.check(isNewer(QStringLiteral("1.10.0"), QStringLiteral("1.9.0")),
            QStringLiteral("version: numeric not lexicographic"));
}

} // namespace

// Never returns. After the totals, it ends the process with status 0 when every check passed and 1
// otherwise.
void runSelfTests()
{
    CheckReporter reporter(std::cout);
    reporter.header(QStringLiteral("SQLBuilder"));
    sqlBuilderTests(reporter);
    reporter.header(QStringLiteral("Exporter / Filter"));
    exporterTests(reporter);
    reporter.header(QStringLiteral("Autocomplete"));
    autocompleteTests(reporter);
    reporter.header(QStringLiteral("Version"));
    versionTests(reporter);
    const int status = reporter.finish();
    // Flushes explicitly before std::exit, which ends the process without destroying this
    // function's local objects.
    std::cout.flush();
    std::exit(status);
}
