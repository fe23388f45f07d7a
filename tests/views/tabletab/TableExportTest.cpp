#include "TableTabViewFixture.h"

#include "views/common/ExportMenu.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace tabletab_test;

namespace {

class TableExportTest : public TableTabViewTest
{
protected:
    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE \"a/b\" (id int PRIMARY KEY, name text, note text);"
                              "INSERT INTO \"a/b\" VALUES (1, 'one', NULL), (2, 'two, \"quoted\"', 'x');");
    }

    QByteArray readAll(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST_F(TableExportTest, ExportsTheLoadedRowsAsShownUnderASafeName)
{
    ASSERT_TRUE(open(QStringLiteral("a/b")));
    ExportMenu *menu = m_view->toolbar()->exportMenu();
    ASSERT_TRUE(menu->isEnabled());
    // A staged edit is exported; a staged new row is not.
    m_model->setCell(0, 2, QStringLiteral("edited"));
    m_model->addInsertRow();

    QStringList proposed;
    menu->chooseFile = [&](const QString &name) {
        proposed.append(name);
        return m_folder.filePath(name);
    };
    menu->csvAction()->trigger();
    menu->jsonAction()->trigger();
    EXPECT_EQ(proposed, QStringList({ QStringLiteral("a_b.csv"), QStringLiteral("a_b.json") }));
    EXPECT_EQ(readAll(m_folder.filePath(QStringLiteral("a_b.csv"))),
        QByteArray("id,name,note\n1,one,edited\n2,\"two, \"\"quoted\"\"\",x\n"));
    EXPECT_EQ(readAll(m_folder.filePath(QStringLiteral("a_b.json"))),
        QByteArray("[\n  {\n    \"id\" : \"1\",\n    \"name\" : \"one\",\n    \"note\" : \"edited\"\n  },\n"
                   "  {\n    \"id\" : \"2\",\n    \"name\" : \"two, \\\"quoted\\\"\",\n    \"note\" : \"x\"\n  }\n]"));

    menu->insertAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
        QStringLiteral("INSERT INTO \"public\".\"a/b\" (\"id\", \"name\", \"note\") VALUES ('1', 'one', 'edited');\n"
                       "INSERT INTO \"public\".\"a/b\" (\"id\", \"name\", \"note\") VALUES ('2', 'two, \"quoted\"', 'x');"));

    // A cancelled dialog writes nothing.
    QFile::remove(m_folder.filePath(QStringLiteral("a_b.csv")));
    menu->chooseFile = [](const QString &) { return QString(); };
    menu->csvAction()->trigger();
    EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("a_b.csv"))));
    EXPECT_EQ(m_view->dataPage()->errorBanner(), nullptr);
}

TEST_F(TableExportTest, FailedWriteShowsInTheErrorBanner)
{
    ASSERT_TRUE(open(QStringLiteral("a/b")));
    ExportMenu *menu = m_view->toolbar()->exportMenu();
    const QString unwritable = m_folder.filePath(QStringLiteral("missing-folder/a_b.csv"));
    menu->chooseFile = [&](const QString &) { return unwritable; };
    menu->csvAction()->trigger();
    ASSERT_TRUE(m_view->dataPage()->errorBanner());
    EXPECT_TRUE(m_view->dataPage()->errorBanner()->text().startsWith(QStringLiteral("Could not write ")))
        << m_view->dataPage()->errorBanner()->text().toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));

    // The next successful export takes the message away.
    menu->chooseFile = [&](const QString &name) { return m_folder.filePath(name); };
    menu->csvAction()->trigger();
    EXPECT_EQ(m_view->dataPage()->errorBanner(), nullptr);
}

namespace {

// One column of each kind the tab shows whose text a careless export could
// alter: numbers, floats at full precision and their specials, timestamps
// with microseconds read in a non-UTC zone, intervals, arrays with NULLs,
// json, bytea with zero bytes, enums and composites.
class ExportRoundTripTest : public TableTabViewTest
{
protected:
    QString setupSql() const override
    {
        return QStringLiteral(
            // The application's session reads timestamps in a zone other than UTC.
            "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET timezone TO %L', current_database(), "
            "  'Asia/Kolkata'); END $$;"
            "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');"
            "CREATE TYPE pair AS (a int, b text);"
            "CREATE TABLE kinds (id int PRIMARY KEY, n numeric, f float8, r real, ts timestamp, tz timestamptz, "
            "  iv interval, arr int[], tarr text[], j json, jb jsonb, b bytea, m mood, p pair, t text);"
            "INSERT INTO kinds VALUES "
            "(1, 12345678901234567890.000123, 0.1234567890123456789, 3.4028235e38, '2024-03-05 14:07:09.123456', "
            "  '2024-03-05 14:07:09.123456+05:30', '1 year 2 mons 3 days 04:05:06.789', '{1,NULL,3}', "
            "  '{\"a b\",NULL,\"NULL\",\"\"}', '{\"k\": [1, 2.50]}', '{\"k\": [1, 2.50]}', '\\x00ff00', 'happy', "
            "  ROW(1, 'x, \"y\"'), E'line\\nbreak ''quoted'''),"
            "(2, 'NaN', 'NaN', '-Infinity', '0001-01-01 00:00:00', 'infinity', '-00:00:00.000001', '{}', '{}', "
            "  'null', '[]', '\\x', 'sad', ROW(NULL, NULL), ''),"
            "(3, NULL, 'Infinity', 1e-45, NULL, '1999-12-31 23:59:59.999999-08', NULL, NULL, NULL, NULL, NULL, "
            "  NULL, NULL, NULL, NULL);"
            "CREATE TABLE kinds_copy (LIKE kinds);");
    }
};

} // namespace

TEST_F(ExportRoundTripTest, InsertTextReproducesTheTableExactly)
{
    ASSERT_TRUE(open(QStringLiteral("kinds")));
    ASSERT_EQ(m_model->rows().rowCount(), 3);
    // The grid shows the shortened UTC form; the export must not.
    EXPECT_EQ(m_model->serverText(0, 5), OptionalText(QStringLiteral("2024-03-05 14:07:09.123456+05:30")));
    EXPECT_NE(m_model->displayValue(0, 5), m_model->serverText(0, 5));

    m_view->toolbar()->exportMenu()->insertAction()->trigger();
    const QString inserts = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(inserts.startsWith(QStringLiteral("INSERT INTO \"public\".\"kinds\" (")));
    m_database->exec(QString(inserts).replace(QStringLiteral("\"public\".\"kinds\""),
        QStringLiteral("\"public\".\"kinds_copy\"")));

    // Every column compared by its value (json by its text), row by row.
    const QString differing = scalar(QStringLiteral(
        "SELECT count(*) FROM (SELECT id, n, f, r, ts, tz, iv, arr, tarr, j::text, jb, b, m, p, t FROM kinds "
        "EXCEPT SELECT id, n, f, r, ts, tz, iv, arr, tarr, j::text, jb, b, m, p, t FROM kinds_copy) d"));
    EXPECT_EQ(differing, QStringLiteral("0")) << inserts.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM kinds_copy")), QStringLiteral("3"));
    // Exact equality where EXCEPT would let equal-but-different texts pass.
    EXPECT_EQ(scalar(QStringLiteral("SELECT bool_and(a.ts IS NOT DISTINCT FROM c.ts AND a.tz IS NOT DISTINCT FROM c.tz "
                                    "AND a.iv::text IS NOT DISTINCT FROM c.iv::text AND a.n::text IS NOT DISTINCT FROM "
                                    "c.n::text AND a.f::text IS NOT DISTINCT FROM c.f::text) "
                                    "FROM kinds a JOIN kinds_copy c USING (id)")),
        QStringLiteral("t"));

    // The CSV file carries the same exact timestamp text.
    ExportMenu *menu = m_view->toolbar()->exportMenu();
    menu->chooseFile = [&](const QString &name) { return m_folder.filePath(name); };
    menu->csvAction()->trigger();
    QFile csv(m_folder.filePath(QStringLiteral("kinds.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().contains("2024-03-05 14:07:09.123456"));
}

namespace {

// Columns the server fills by itself: identity columns (always and by
// default, with a gap in their values) and a stored generated column.
const QString kGeneratedTable = QStringLiteral(
    "CREATE TABLE gen (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, seq int GENERATED BY DEFAULT AS IDENTITY, "
    "  x int, twice int GENERATED ALWAYS AS (x * 2) STORED, note text);");

class GeneratedExportTest : public TableTabViewTest
{
protected:
    QString setupSql() const override
    {
        return kGeneratedTable
            + QStringLiteral("INSERT INTO gen (x, note) VALUES (1, 'a'), (NULL, NULL), (5, 'it''s');"
                             "DELETE FROM gen WHERE id = 2;"
                             "INSERT INTO gen (seq, x, note) VALUES (40, 7, E'two\\nlines');");
    }

    static QString rowsOf(const ScratchDatabase &database)
    {
        return database.scalar(QStringLiteral(
            "SELECT string_agg(format('%s|%s|%s|%s|%s', id, seq, x, twice, quote_nullable(note)), ';' ORDER BY id) "
            "FROM gen"));
    }
};

} // namespace

// The INSERT text of such a table runs in psql against an empty copy and
// gives the same rows; the CSV keeps the generated values, which are data.
TEST_F(GeneratedExportTest, InsertTextReplaysInPsql)
{
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    ASSERT_FALSE(psql.isEmpty()) << "psql is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(open(QStringLiteral("gen")));
    ASSERT_EQ(m_model->rows().rowCount(), 3);

    ExportMenu *menu = m_view->toolbar()->exportMenu();
    menu->insertAction()->trigger();
    const QString inserts = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(inserts.startsWith(QStringLiteral(
        "INSERT INTO \"public\".\"gen\" (\"id\", \"seq\", \"x\", \"note\") OVERRIDING SYSTEM VALUE VALUES ('1', '1', "
        "'1', 'a');")))
        << inserts.toStdString();

    QFile script(m_folder.filePath(QStringLiteral("gen.sql")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(inserts.toUtf8());
    script.close();

    const ScratchDatabase copy(kGeneratedTable);
    QProcess replay;
    replay.setProcessChannelMode(QProcess::MergedChannels);
    replay.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                        QStringLiteral("-h"), PgTestServer::host(), QStringLiteral("-p"),
                        QString::number(PgTestServer::port()), QStringLiteral("-U"), PgTestServer::trustUser(),
                        QStringLiteral("-d"), copy.name(), QStringLiteral("-f"), script.fileName()});
    ASSERT_TRUE(replay.waitForFinished(30000));
    EXPECT_EQ(replay.exitCode(), 0) << replay.readAll().toStdString();
    EXPECT_EQ(rowsOf(copy).toStdString(), rowsOf(*m_database).toStdString());
    EXPECT_EQ(rowsOf(copy).toStdString(), "1|1|1|2|'a';3|3|5|10|'it''s';4|40|7|14|'two\nlines'");

    menu->chooseFile = [&](const QString &name) { return m_folder.filePath(name); };
    menu->csvAction()->trigger();
    QFile csv(m_folder.filePath(QStringLiteral("gen.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(),
              QByteArray("id,seq,x,twice,note\n1,1,1,2,a\n3,3,5,10,it's\n4,40,7,14,\"two\nlines\"\n"));
}
