/*
 * Runs DatabaseService against a throwaway SQL_ASCII database that holds the byte 0xE9 in a cell
 * and in a table name. The tests check how such bytes travel through query results, literal
 * quoting, a generated update and schema loading. SetUp creates the database through the postgres
 * database, fills it, and only then connects. TearDown disconnects before dropping, and drops only
 * a database that SetUp managed to create.
 */
#include "DbTestSupport.h"

#include "models/ExactText.h"
#include "services/sql/SQLBuilder.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// U+FFFD, the replacement character, encoded as UTF-8; a cell shows this in place of a byte that
// is not UTF-8.
const QByteArray kReplacement = "\xEF\xBF\xBD";

// A SQL_ASCII database (bytes in no known encoding) holding a cell and a
// table name that are not UTF-8.
class AsciiDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TVR_REQUIRE_PG();
        // The process id plus the current milliseconds keep the name apart from other test
        // programs and from earlier runs of this one.
        m_name = QStringLiteral("tvr_ascii_db_") + QString::number(QCoreApplication::applicationPid()) + u'_'
                 + QString::number(QDateTime::currentMSecsSinceEpoch());
        PgTestServer::exec(QStringLiteral("postgres"),
                           QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'SQL_ASCII' TEMPLATE template0 "
                                          "LC_COLLATE 'C' LC_CTYPE 'C'")
                               .arg(m_name));
        // Set only once CREATE DATABASE has succeeded, so TearDown never drops a database this
        // fixture did not make.
        m_created = true;
        // E'\\xe9' yields the single byte 0xE9, which SQL_ASCII stores unchecked. The table name
        // is assembled inside EXECUTE so that the same raw byte ends up inside the identifier.
        PgTestServer::exec(m_name, QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v text);"
                                                  "INSERT INTO t VALUES (1, E'caf\\xe9'), (2, 'plain');"
                                                  "DO $$BEGIN EXECUTE 'CREATE TABLE \"bad' || E'\\xe9' "
                                                  "|| '\" (v int)'; END$$;"));
        TestTask::run(db.connect(PgTestServer::config(m_name), QString()));
    }

    // FORCE ends any session still attached, so the drop is not blocked by a connection left open.
    void TearDown() override
    {
        db.disconnect();
        if (m_created)
            PgTestServer::exec(QStringLiteral("postgres"),
                               QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_name));
    }

    QueryResult run(const QString &sql) { return TestTask::run(db.execute(sql)); }

    QString m_name;
    bool m_created = false;
    DatabaseService db;
};

TEST_F(AsciiDatabaseTest, RowsWithBytesThatAreNotUtf8KeepThemAndShowThemRepaired)
{
    const QueryResult rows = run(QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    ASSERT_EQ(rows.rows.rowCount(), 2);
    // utf8() gives the raw bytes as received, while cellText gives the repaired form below.
    EXPECT_EQ(rows.rows.utf8(0, 1).toByteArray(), QByteArray("caf\xe9"));
    EXPECT_EQ(cellText(rows, 0, 1), QString::fromUtf8("caf" + kReplacement));
    EXPECT_EQ(cellText(rows, 1, 1), QStringLiteral("plain"));
    // The server's text keeps the byte, and a literal made of it finds the row.
    const OptionalText exact = rows.serverText(0, 1);
    ASSERT_TRUE(exact);
    EXPECT_EQ(ExactText::toBytes(*exact), QByteArray("caf\xe9"));
    // The byte is written as an E-string escape, so the statement text stays valid UTF-8 and still
    // matches the stored byte.
    EXPECT_EQ(SQLBuilder::quoteLiteral(exact), QStringLiteral("E'caf\\xe9'"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT id FROM t WHERE v = ") + SQLBuilder::quoteLiteral(exact)), 0, 0),
              QStringLiteral("1"));
}

TEST_F(AsciiDatabaseTest, AGeneratedEditStoresTheUtf8OfTheEdit)
{
    const TableRef table{QStringLiteral("public"), QStringLiteral("t")};
    const QString edit = QStringLiteral("café 漢字");
    const QString update =
        SQLBuilder::update(table, {{QStringLiteral("v"), edit}}, {{QStringLiteral("id"), QStringLiteral("1")}}).value();
    TransactionOptions options;
    options.origin = SqlOrigin::Generated;
    // Index 0 is the single UPDATE, which must change exactly one row.
    options.exactlyOneRow = {0};
    EXPECT_EQ(errorOf(db.executeInTransaction(QStringList{update}, options)), std::nullopt);
    // Comparing hex avoids any decoding, so the stored bytes must equal the UTF-8 of the edit byte
    // for byte.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT encode(v::bytea, 'hex') FROM t WHERE id = 1")), 0, 0),
              QString::fromLatin1(edit.toUtf8().toHex()));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT v FROM t WHERE id = 1")), 0, 0), edit);
}

TEST_F(AsciiDatabaseTest, ABadTableNameIsListedRepairedAndOpeningItIsAReadableError)
{
    const QList<SchemaGroup> schema = TestTask::run(db.loadSchema());
    QStringList tables;
    for (const SchemaGroup &group : schema)
        for (const TableInfo &table : group.tables)
            tables << table.ref.name;
    // The listed name has the byte replaced by U+FFFD, so it no longer names the real table.
    const QString repaired = QStringLiteral("bad") + QChar(0xFFFD);
    EXPECT_TRUE(tables.contains(repaired)) << tables.join(u',').toStdString();
    EXPECT_TRUE(tables.contains(QStringLiteral("t")));

    const TableRef bad{QStringLiteral("public"), repaired};
    // 42P01 is the undefined-table SQLSTATE: the repaired name finds no table, and this comes back
    // as an ordinary server error.
    EXPECT_EQ(sqlStateOf(db.primaryKeyColumns(bad)), QStringLiteral("42P01"));
    EXPECT_EQ(sqlStateOf(db.execute(SQLBuilder::select(bad, {}, std::nullopt, 500, 0), SqlOrigin::Generated)),
              QStringLiteral("42P01"));
    // The session is still usable.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 1")), 0, 0), QStringLiteral("1"));
}

} // namespace
