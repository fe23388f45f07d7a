/*
 * Checks the catalogue reads of DatabaseService: schema groups, primary keys, foreign keys, table
 * structure with its DDL, and the database list. ConnectedDb fills a scratch database from
 * setupSql before each test and provides db and scratch(). The setup mixes schemas whose names
 * differ only by case, identifiers containing both kinds of quote, overlapping and composite
 * foreign keys, a table with no key, a view and a foreign table. PartitionDdlTest replays the DDL
 * that tableStructure gives for partitioned tables into an empty database. It then compares a
 * fingerprint of both catalogues.
 */
#include "DbTestSupport.h"

namespace {

class CatalogueTest : public ConnectedDb
{
protected:
    QString setupSql() const override
    {
        // The "we'ird""s" names test quoting: in SQL a doubled double quote stands for one quote
        // character inside an identifier. The dummy foreign-data wrapper and server exist only so
        // that a foreign table can be created without any real remote source.
        return QStringLiteral(R"SQL(
CREATE SCHEMA b; CREATE SCHEMA a; CREATE SCHEMA "B";
CREATE TABLE b.z (x int); CREATE TABLE b.y (x int);
CREATE TABLE a.t (x int); CREATE TABLE "B".t (x int);
CREATE SCHEMA "we'ird""s";
CREATE TABLE "we'ird""s"."ta'b""le" (id int PRIMARY KEY, "co'l" text DEFAULT 'it''s');
CREATE TABLE comp (a int, b int, c text NOT NULL DEFAULT 'x', PRIMARY KEY (b, a), CONSTRAINT c_check CHECK (c <> ''),
                   CONSTRAINT c_unique UNIQUE (c));
CREATE INDEX comp_c_idx ON comp (c);
CREATE TABLE parent1 (id int PRIMARY KEY);
CREATE TABLE parent2 (id int PRIMARY KEY);
CREATE TABLE child (id int PRIMARY KEY, p int, x int, y int,
                    CONSTRAINT fk1 FOREIGN KEY (p) REFERENCES parent1 (id),
                    CONSTRAINT fk2 FOREIGN KEY (p) REFERENCES parent2 (id),
                    CONSTRAINT fk3 FOREIGN KEY (x, y) REFERENCES comp (a, b));
CREATE TABLE nokey (v text);
CREATE VIEW v AS SELECT id FROM parent1;
CREATE FOREIGN DATA WRAPPER tvr_fdw;
CREATE SERVER tvr_srv FOREIGN DATA WRAPPER tvr_fdw;
CREATE FOREIGN TABLE ft (id int, label text) SERVER tvr_srv;
)SQL");
    }

    // Builds a reference to a table in the public schema.
    static TableRef pub(const char *name) { return TableRef{QStringLiteral("public"), QString::fromUtf8(name)}; }
    // The C++ strings hold the names as stored, with the doubled SQL quotes reduced to a single
    // one.
    static TableRef weird() { return TableRef{QStringLiteral("we'ird\"s"), QStringLiteral("ta'b\"le")}; }
};

TEST_F(CatalogueTest, SchemaGroupsKindsAndColumns)
{
    const QList<SchemaGroup> groups = TestTask::run(db.loadSchema());
    QStringList names;
    for (const SchemaGroup &g : groups)
        names << g.name;
    // Schemas come in byte order, so "B" sorts before "a" and "b". The groups shown are the five
    // user schemas.
    EXPECT_EQ(names, (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b"),
                                  QStringLiteral("public"), QStringLiteral("we'ird\"s")}));

    // Index 2 is schema b in the order checked above. Its tables are sorted by name, so y comes
    // before z even though z was created first.
    const SchemaGroup &b = groups.at(2);
    ASSERT_EQ(b.tables.size(), 2);
    EXPECT_EQ(b.tables.at(0).ref.name, QStringLiteral("y"));
    EXPECT_EQ(b.tables.at(1).ref.name, QStringLiteral("z"));

    // Looking tables up by name keeps these checks independent of how tables are ordered inside
    // public.
    QHash<QString, TableInfo> byName;
    for (const TableInfo &t : groups.at(3).tables)
        byName.insert(t.ref.name, t);
    EXPECT_EQ(byName.value(QStringLiteral("v")).kind, TableKind::View);
    EXPECT_EQ(byName.value(QStringLiteral("ft")).kind, TableKind::Foreign);
    EXPECT_EQ(byName.value(QStringLiteral("comp")).kind, TableKind::Table);
    // Column types are given in the server's display form, for example "integer", not "int4".
    const QList<ColumnInfo> ftColumns{ColumnInfo{QStringLiteral("id"), QStringLiteral("integer")},
                                      ColumnInfo{QStringLiteral("label"), QStringLiteral("text")}};
    EXPECT_EQ(byName.value(QStringLiteral("ft")).columns, ftColumns);

    // The weird schema holds only one table, and its column 1 is "co'l" because id is column 0.
    const TableInfo &odd = groups.at(4).tables.at(0);
    EXPECT_EQ(odd.ref, weird());
    EXPECT_EQ(odd.columns.at(1).name, QStringLiteral("co'l"));
}

TEST_F(CatalogueTest, PrimaryKeysInColumnOrder)
{
    // The key is declared as (b, a) but the columns come back as a, b, which is their position in
    // the table.
    EXPECT_EQ(TestTask::run(db.primaryKeyColumns(pub("comp"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(TestTask::run(db.primaryKeyColumns(weird())), QStringList{QStringLiteral("id")});
    // A table with no key and a view both give an empty list, not an error.
    EXPECT_EQ(TestTask::run(db.primaryKeyColumns(pub("nokey"))), QStringList());
    EXPECT_EQ(TestTask::run(db.primaryKeyColumns(pub("v"))), QStringList());

    // A table that does not exist fails, and the server's "does not exist" wording is passed on.
    const auto missing = errorOf(db.primaryKeyColumns(pub("no_such_table")));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->contains(QStringLiteral("does not exist")));
}

TEST_F(CatalogueTest, ForeignKeysPerColumn)
{
    // The three columns are p, x and y; id references nothing and gets no entry.
    const QHash<QString, FKTarget> fks = TestTask::run(db.foreignKeys(pub("child")));
    EXPECT_EQ(fks.size(), 3);
    // A column in two foreign keys keeps one of its targets.
    const FKTarget p = fks.value(QStringLiteral("p"));
    // Either target is accepted, because p appears in both fk1 and fk2 and the result keeps only
    // one target per column.
    EXPECT_TRUE(p == (FKTarget{QStringLiteral("public"), QStringLiteral("parent1"), QStringLiteral("id")})
                || p == (FKTarget{QStringLiteral("public"), QStringLiteral("parent2"), QStringLiteral("id")}));
    // Composite keys pair each column with its own referenced column.
    EXPECT_EQ(fks.value(QStringLiteral("x")), (FKTarget{QStringLiteral("public"), QStringLiteral("comp"), QStringLiteral("a")}));
    EXPECT_EQ(fks.value(QStringLiteral("y")), (FKTarget{QStringLiteral("public"), QStringLiteral("comp"), QStringLiteral("b")}));
    // A table with no foreign keys gives an empty map.
    EXPECT_TRUE(TestTask::run(db.foreignKeys(weird())).isEmpty());
}

TEST_F(CatalogueTest, TableStructure)
{
    const StructureInfo comp = TestTask::run(db.tableStructure(pub("comp")));
    ASSERT_EQ(comp.columns.size(), 3);
    // The fields are name, type, nullable and default. Column a is part of the primary key, so it
    // is not nullable, and it has no default.
    EXPECT_EQ(comp.columns.at(0), (StructureColumn{QStringLiteral("a"), QStringLiteral("integer"), false, std::nullopt}));
    EXPECT_EQ(comp.columns.at(2),
              (StructureColumn{QStringLiteral("c"), QStringLiteral("text"), false, QStringLiteral("'x'::text")}));
    QStringList constraintNames;
    for (const NamedDef &d : comp.constraints)
        constraintNames << d.name;
    // The expected order is the primary key first, then the unique constraint, then the check.
    EXPECT_EQ(constraintNames, (QStringList{QStringLiteral("comp_pkey"), QStringLiteral("c_unique"),
                                            QStringLiteral("c_check")}));
    // A constraint definition keeps the declared order (b, a), unlike primaryKeyColumns above.
    EXPECT_EQ(comp.constraints.at(0).definition, QStringLiteral("PRIMARY KEY (b, a)"));
    QStringList indexNames;
    for (const NamedDef &d : comp.indexes)
        indexNames << d.name;
    // Index names are sorted. The unique constraint and the primary key each own an index, so
    // three are listed for one CREATE INDEX.
    EXPECT_EQ(indexNames, (QStringList{QStringLiteral("c_unique"), QStringLiteral("comp_c_idx"),
                                       QStringLiteral("comp_pkey")}));
    // The table statement quotes the schema and table, while the index statement keeps the
    // server's own unquoted public.comp form.
    EXPECT_TRUE(comp.ddl.startsWith(QStringLiteral("CREATE TABLE \"public\".\"comp\" (\n")));
    EXPECT_TRUE(comp.ddl.contains(QStringLiteral("CREATE INDEX comp_c_idx ON public.comp USING btree (c);")));

    const StructureInfo odd = TestTask::run(db.tableStructure(weird()));
    ASSERT_EQ(odd.columns.size(), 2);
    EXPECT_FALSE(odd.columns.at(0).nullable);
    EXPECT_TRUE(odd.columns.at(1).nullable);
    // The default keeps its doubled single quote and its cast, as the server renders it.
    EXPECT_EQ(odd.columns.at(1).defaultValue, QStringLiteral("'it''s'::text"));
    ASSERT_EQ(odd.constraints.size(), 1);
    EXPECT_EQ(odd.constraints.at(0).definition, QStringLiteral("PRIMARY KEY (id)"));
    ASSERT_EQ(odd.indexes.size(), 1);
    // Inside the quoted identifiers of the DDL, each embedded double quote is doubled again.
    EXPECT_TRUE(odd.ddl.startsWith(QStringLiteral("CREATE TABLE \"we'ird\"\"s\".\"ta'b\"\"le\" (")));

    // A view reports its columns but has no indexes.
    const StructureInfo view = TestTask::run(db.tableStructure(pub("v")));
    EXPECT_EQ(view.columns.size(), 1);
    EXPECT_TRUE(view.indexes.isEmpty());
}

TEST_F(CatalogueTest, ListDatabases)
{
    // The list holds the scratch database and postgres and leaves out the templates.
    const QStringList names = TestTask::run(db.listDatabases());
    EXPECT_TRUE(names.contains(scratch().name()));
    EXPECT_TRUE(names.contains(QStringLiteral("postgres")));
    EXPECT_FALSE(names.contains(QStringLiteral("template0")));
    EXPECT_FALSE(names.contains(QStringLiteral("template1")));
    // Comparing with a sorted copy shows that the list comes back already sorted.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
}

} // namespace

namespace {

// A range-partitioned table with a key, a check, an index, a stored
// generated and an identity column, and one partition with a check and an
// index of its own.
class PartitionDdlTest : public ConnectedDb
{
protected:
    // Table m has an identity column, a stored generated column, a default, a composite key
    // including the partition column, a check and an index. Its partition m_2024 adds a check and
    // an index of its own. Table l is list-partitioned by an expression and has only a DEFAULT
    // partition.
    QString setupSql() const override
    {
        return QStringLiteral(R"SQL(
CREATE TABLE m (id int GENERATED ALWAYS AS IDENTITY, at date NOT NULL DEFAULT '2024-01-01', x int,
                twice int GENERATED ALWAYS AS (x * 2) STORED, note text,
                PRIMARY KEY (id, at), CONSTRAINT x_positive CHECK (x > 0)) PARTITION BY RANGE (at);
CREATE INDEX m_x_idx ON m (x);
CREATE TABLE m_2024 PARTITION OF m FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER TABLE m_2024 ADD CONSTRAINT x_small CHECK (x < 1000);
CREATE INDEX m_2024_note_idx ON m_2024 (note);
CREATE TABLE l (k text, v int) PARTITION BY LIST (lower(k));
CREATE TABLE l_other PARTITION OF l DEFAULT;
)SQL");
    }

    // Everything that makes up the public tables' structure, one sorted text.
    static QString shape(const ScratchDatabase &database)
    {
        // Builds one line per table, column, constraint, index and inheritance link, and sorts the
        // lines so that creation order does not matter. Objects are named through regclass and by
        // name, not by OID, because OIDs differ between the two databases compared. The local=
        // flag tells a partition's own constraint from an inherited one.
        return database.scalar(QStringLiteral(R"SQL(
SELECT string_agg(line, E'\n' ORDER BY line) FROM (
  SELECT c.relname || ' ' || c.relkind::text || ' key=' || coalesce(pg_get_partkeydef(c.oid), '-')
         || ' bound=' || coalesce(pg_get_expr(c.relpartbound, c.oid), '-') AS line
  FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p')
  UNION ALL
  SELECT a.attrelid::regclass || '.' || a.attname || ' ' || format_type(a.atttypid, a.atttypmod)
         || ' notnull=' || a.attnotnull || ' generated=' || a.attgenerated::text || ' identity=' || a.attidentity::text
         || ' default=' || coalesce(pg_get_expr(d.adbin, d.adrelid), '-')
  FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
  LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
  WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped
  UNION ALL
  SELECT conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid) || ' local=' || conislocal
  FROM pg_constraint WHERE connamespace = 'public'::regnamespace
  UNION ALL
  SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'
  UNION ALL
  SELECT inhrelid::regclass || ' < ' || inhparent::regclass FROM pg_inherits
) s)SQL"));
    }
};

} // namespace

// The DDL pages of partitioned tables and of their partitions, run in order
// on an empty database, build the same structure.
TEST_F(PartitionDdlTest, DdlRecreatesPartitionedTablesAndPartitions)
{
    // expectedStart must begin the DDL, and expectedPart must appear somewhere in it. An empty
    // part is contained in any text.
    struct Case
    {
        const char *table;
        const char *expectedStart;
        const char *expectedPart;
    };
    // Parents come before their partitions, because PARTITION OF needs the parent to exist when
    // the copy runs it.
    const Case cases[] = {
        {"m", "CREATE TABLE \"public\".\"m\" (\n", "\n) PARTITION BY RANGE (at);"},
        {"m_2024", "CREATE TABLE \"public\".\"m_2024\" PARTITION OF \"public\".\"m\" (\n",
         "\n)\nFOR VALUES FROM ('2024-01-01') TO ('2025-01-01');"},
        {"l", "CREATE TABLE \"public\".\"l\" (\n", "\n) PARTITION BY LIST (lower(k));"},
        {"l_other", "CREATE TABLE \"public\".\"l_other\" PARTITION OF \"public\".\"l\"\nDEFAULT;", ""},
    };
    // An empty database that receives each DDL page in turn.
    ScratchDatabase copy;
    for (const Case &c : cases) {
        const QString ddl = TestTask::run(db.tableStructure(TableRef{QStringLiteral("public"), QString::fromUtf8(c.table)})).ddl;
        SCOPED_TRACE(ddl.toStdString());
        EXPECT_TRUE(ddl.startsWith(QString::fromUtf8(c.expectedStart)));
        EXPECT_TRUE(ddl.contains(QString::fromUtf8(c.expectedPart)));
        // A failing DDL page is recorded as a failure and the loop goes on, so the remaining pages
        // still run.
        try {
            copy.exec(ddl);
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
    }
    const QString original = shape(scratch());
    // This makes sure the fingerprint records the partition link. Without that check, two shapes
    // that both lacked it would still compare equal.
    EXPECT_TRUE(original.contains(QStringLiteral("m_2024 < m")));
    EXPECT_EQ(shape(copy), original);
}
