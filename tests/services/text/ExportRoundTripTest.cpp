/*
 * Checks exports of a query result against a real PostgreSQL server. The first test builds a table
 * with one column per kForms case in a SQL_ASCII database whose sessions run in a time zone other
 * than UTC, reads it back with DatabaseService, and checks two things: the JSON and CSV exports
 * hold each case's expected text, and the INSERT export, replayed by psql, recreates the table.
 * The second test checks the INSERT text for identity and generated columns, replaying it into a
 * fresh table and comparing the rows. Both tests share the helpers read, formsOf and replayInPsql,
 * and both start with TVR_REQUIRE_PG.
 */
#include "models/ExactText.h"
#include "services/db/DatabaseService.h"
#include "services/text/Exporter.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace {

// One value of a column type as the server sends it to a session whose time
// zone is not UTC, and the text CSV and JSON files hold for it: the grid's
// form, with every fractional digit of a timestamp. nullptr: SQL NULL.
struct FormCase
{
    // Passed to SCOPED_TRACE, so a failing check names its case.
    const char *name;
    // Spliced into CREATE TABLE as column c<i>'s type, so it must be valid SQL type syntax.
    const char *type;
    // Spliced verbatim into the VALUES list, so any quoting in it follows SQL's rules, not C++'s
    // alone.
    const char *literal;
    // Expected text in both JSON and CSV; nullptr makes the test expect a JSON null and an
    // appendNull in the CSV comparison rows.
    const char *file;
};

// Entry i becomes column c<i>, which is result column i + 1 because id comes first. The zone
// offset shows in "timestamptz whole second": 23:59:59 at -08 is 07:59:59 UTC the next day,
// crossing into 2000.
const FormCase kForms[] = {
    { "bool true", "boolean", "true", "true" },
    { "bool false", "boolean", "false", "false" },
    { "float8 one", "float8", "1.0", "1.0" },
    { "float8 nan", "float8", "'NaN'", "nan" },
    { "float8 infinity", "float8", "'Infinity'", "inf" },
    { "float8 minus infinity", "float8", "'-Infinity'", "-inf" },
    { "float8 minus zero", "float8", "'-0'", "-0.0" },
    { "float8 shortest digits", "float8", "0.1::float8 + 0.2", "0.30000000000000004" },
    { "float8 huge", "float8", "1e300", "1e+300" },
    { "float8 next after one", "float8", "1.0000000000000002", "1.0000000000000002" },
    { "float4 one", "float4", "1.0", "1.0" },
    { "float4 nan", "float4", "'NaN'", "nan" },
    { "float4 infinity", "float4", "'Infinity'", "inf" },
    { "float4 minus infinity", "float4", "'-Infinity'", "-inf" },
    { "float4 minus zero", "float4", "'-0'", "-0.0" },
    { "float4 two to the 24", "float4", "16777216", "16777216.0" },
    { "float4 largest", "float4", "3.4028235e38", "3.4028235e+38" },
    { "float4 smallest", "float4", "1e-45", "1e-45" },
    { "numeric wide", "numeric", "12345678901234567890.000123", "12345678901234567890.000123" },
    { "numeric nan", "numeric", "'NaN'", "NaN" },
    { "numeric scale kept", "numeric(8,3)", "-0.5", "-0.500" },
    { "numeric tiny", "numeric", "-0.000001", "-0.000001" },
    { "timestamp microseconds", "timestamp", "'2024-03-05 14:07:09.250123'", "2024-03-05T14:07:09.250123Z" },
    { "timestamp end of year", "timestamp", "'2024-12-31 23:59:59.999999'", "2024-12-31T23:59:59.999999Z" },
    { "timestamp BC", "timestamp", "'0001-01-01 00:00:00 BC'", "0001-01-01 00:00:00 BC" },
    { "timestamp minus infinity", "timestamp", "'-infinity'", "-infinity" },
    { "timestamptz microseconds", "timestamptz", "'2024-03-05 14:07:09.250123+00'", "2024-03-05T14:07:09.250123Z" },
    { "timestamptz half second in summer", "timestamptz", "'2024-07-01 00:00:00.5+00'", "2024-07-01T00:00:00.500Z" },
    { "timestamptz one microsecond", "timestamptz", "'1999-01-01 00:00:00.000001+00'", "1999-01-01T00:00:00.000001Z" },
    { "timestamptz whole second", "timestamptz", "'1999-12-31 23:59:59-08'", "2000-01-01T07:59:59.000Z" },
    { "timestamptz infinity", "timestamptz", "'infinity'", "infinity" },
    { "date", "date", "'2024-03-05'", "2024-03-05" },
    { "bytea", "bytea", "'\\x00ff0a'", "\\x00ff0a" },
    { "bytea empty", "bytea", "'\\x'", "\\x" },
    { "null", "text", "NULL", nullptr },
    { "sql_ascii byte", "text", "E'caf\\xe9'", "caf\xEF\xBF\xBD" },
    { "text empty", "text", "''", "" },
    { "text quotes and line feed", "text", "E'O''Brien, \"x\"\\n\\\\path'", "O'Brien, \"x\"\n\\path" },
    { "interval", "interval", "'1 year 2 mons 3 days 04:05:06.789012'", "1 year 2 mons 3 days 04:05:06.789012" },
    { "interval minus one microsecond", "interval", "'-00:00:00.000001'", "-00:00:00.000001" },
    { "int array with null", "int[]", "'{1,NULL,3}'", "{1,NULL,3}" },
    { "int array of two dimensions", "int[]", "'{{1,2},{3,NULL}}'", "{{1,2},{3,NULL}}" },
    { "int array empty", "int[]", "'{}'", "{}" },
    { "text array of null", "text[]", "'{NULL}'", "{NULL}" },
    { "text array not ascii", "text[]", "'{\"数据\"}'", "{数据}" },
    { "text array", "text[]", "'{\"a,b\",NULL,\"c\\\"d\",\"\"}'", "{\"a,b\",NULL,\"c\\\"d\",\"\"}" },
    { "json", "json", "'{\"k\": [1, 2.50, \"x\"]}'", "{\"k\": [1, 2.50, \"x\"]}" },
    { "json null", "json", "'null'", "null" },
    { "jsonb", "jsonb", "'{\"k\": 1}'", "{\"k\": 1}" },
    { "jsonb empty array", "jsonb", "'[]'", "[]" },
    { "enum", "mood", "'happy'", "happy" },
    { "composite", "pair", "ROW(7, 'x, y')", "(7,\"x, y\")" },
    { "composite of nulls", "pair", "'(,)'", "(,)" },
    { "composite with empty text", "pair", "'(,\"\")'", "(,\"\")" },
};

QString column(size_t i)
{
    // Gives c0, c1, …, the same names used in CREATE TABLE and looked up in the JSON object.
    return QStringLiteral("c%1").arg(i);
}

// Runs a script with the real psql against a database; its output when it
// failed, else nothing.
std::optional<QString> replayInPsql(const QString &database, const QByteArray &script, const QString &folder)
{
    // findExecutable returns an empty string when psql is not on the PATH; the message returned
    // instead makes the caller's ASSERT_FALSE fail with it.
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        return QStringLiteral("psql is not installed (scripts/install-deps.sh installs it)");
    QFile file(folder + QStringLiteral("/replay.sql"));
    // A short write counts as failure, so psql never runs a truncated script.
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return file.errorString();
    file.close();
    QProcess replay;
    replay.setProcessChannelMode(QProcess::MergedChannels);
    // -X skips the user's psqlrc, and ON_ERROR_STOP=1 makes psql exit non-zero at the first
    // failing statement; with merged channels that error text is what gets returned.
    replay.start(psql,
        { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-h"), PgTestServer::host(), QStringLiteral("-p"), QString::number(PgTestServer::port()),
            QStringLiteral("-U"), PgTestServer::trustUser(), QStringLiteral("-d"), database, QStringLiteral("-f"),
            file.fileName() });
    // A timeout, a crash and a non-zero exit all return the collected output.
    if (!replay.waitForFinished(30000) || replay.exitStatus() != QProcess::NormalExit || replay.exitCode() != 0)
        return QString::fromLocal8Bit(replay.readAll());
    return std::nullopt;
}

// A query's result as the application reads it (an error fails the test).
QueryResult read(const ScratchDatabase &database, const QString &sql)
{
    // Each call opens and closes its own connection; TestTask::run waits for the task's result.
    DatabaseService db;
    TestTask::run(db.connect(database.config(), QString()));
    QueryResult result = TestTask::run(db.execute(sql));
    db.disconnect();
    return result;
}

Exporter::Forms formsOf(const QueryResult &result)
{
    // One kind per result column, taken from its type oid and kept at the same index, so the
    // exporter can render server text in the grid's form.
    Exporter::Forms forms;
    for (int c = 0; c < result.columns.size(); ++c)
        forms.columnKinds.push_back(ValueRenderer::kindForType(result.typeOid(c)));
    return forms;
}

} // namespace

// Every type read from a SQL_ASCII database in a session zone other than UTC:
// the CSV and JSON files hold the grid's form (valid UTF-8 JSON, the byte
// that is not UTF-8 counted), and the INSERT text, replayed by psql in another
// zone into an empty copy, gives back the table exactly.
TEST(ExportRoundTripTest, FilesHoldTheGridsFormAndInsertTextReplaysExactly)
{
    TVR_REQUIRE_PG();
    // ALTER DATABASE needs the database's name, hence the DO block with format and
    // current_database(); the setting applies to later sessions such as the one read opens.
    QString create
        = QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET timezone TO %L', current_database(), "
                         "  'America/St_Johns'); END $$;"
                         "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');"
                         "CREATE TYPE pair AS (a int, b text);"
                         "CREATE TABLE t (id int");
    QString values = QStringLiteral("INSERT INTO t VALUES (1");
    // Column definitions and literals are appended in the same order, so value i lands in column
    // c<i>.
    for (size_t i = 0; i < std::size(kForms); ++i) {
        create += QStringLiteral(", %1 %2").arg(column(i), QString::fromUtf8(kForms[i].type));
        values += QStringLiteral(", ") + QString::fromUtf8(kForms[i].literal);
    }
    // SQL_ASCII with template0 and the C locale lets the server store the E'caf\xe9' byte as
    // given, even though it is not UTF-8; t_copy is an empty table with the same column types, the
    // target of the replay.
    const ScratchDatabase scratch(
        create + QStringLiteral("); ") + values + QStringLiteral("); CREATE TABLE t_copy (LIKE t);"),
        QStringLiteral("ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'"));
    const QueryResult result = read(scratch, QStringLiteral("SELECT * FROM t"));
    ASSERT_EQ(result.rows.rowCount(), 1);
    ASSERT_EQ(result.columns.size(), qsizetype(std::size(kForms)) + 1);
    const Exporter::Forms forms = formsOf(result);

    // Starting at -1 shows the exporter set the count; 1 comes from the single non-UTF-8 byte of
    // the sql_ascii case.
    qsizetype replaced = -1;
    const QByteArray json = Exporter::jsonUtf8(result.columns, result.rows, forms, &replaced);
    EXPECT_EQ(replaced, 1);
    // A valid prefix as long as the whole text means the JSON is valid UTF-8 throughout.
    EXPECT_EQ(ExactText::validUtf8Prefix(json), json.size());
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).array().at(0).toObject();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // Rows of the expected file texts; csvUtf8 without forms writes them unchanged, so the
    // rendered CSV must equal that.
    ResultRows expected(result.rows.columnCount());
    expected.appendCell("1");
    for (size_t i = 0; i < std::size(kForms); ++i) {
        SCOPED_TRACE(kForms[i].name);
        const QJsonValue value = object.value(column(i));
        if (kForms[i].file) {
            EXPECT_EQ(value.toString().toStdString(), kForms[i].file);
            expected.appendCell(kForms[i].file);
        } else {
            EXPECT_TRUE(value.isNull());
            expected.appendNull();
        }
    }
    // CSV writes the same forms.
    replaced = -1;
    EXPECT_EQ(
        Exporter::csvUtf8(result.columns, result.rows, forms, &replaced), Exporter::csvUtf8(result.columns, expected));
    EXPECT_EQ(replaced, 1);

    // Holds replay.sql; QTemporaryDir removes it when folder goes out of scope.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Built without forms, so the statements carry the server's own text and bytes rather than the
    // grid's form.
    const QByteArray inserts
        = Exporter::insertStatementsUtf8(QStringLiteral("\"public\".\"t_copy\""), result.columns, result.rows);
    EXPECT_EQ(ExactText::validUtf8Prefix(inserts), inserts.size());
    const std::optional<QString> failure
        = replayInPsql(scratch.name(), "SET TIME ZONE 'Asia/Kolkata';\n" + inserts, folder.path());
    // gtest builds the streamed message only when the assertion fails, which is the only time
    // failure holds a value.
    ASSERT_FALSE(failure) << failure->toStdString() << "\n" << inserts.toStdString();
    // Row by row as text: stricter than equality (json has none; numeric
    // scale, float digits, array NULLs and the raw byte all show in it).
    EXPECT_EQ(scratch.scalar(QStringLiteral("SELECT count(*) FROM t_copy")), QStringLiteral("1"));
    // With one row in each table, zero rows left by EXCEPT ALL on the row texts means the copy's
    // text equals the original's.
    EXPECT_EQ(scratch.scalar(QStringLiteral(
                  "SELECT count(*) FROM (SELECT s::text FROM t s EXCEPT ALL SELECT c::text FROM t_copy c) d")),
        QStringLiteral("0"));
}

namespace {

// Columns the server fills by itself: identity columns (always and by
// default, with a gap in their values) and a stored generated column.
const QString kGeneratedTable = QStringLiteral(
    "CREATE TABLE gen (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, seq int GENERATED BY DEFAULT AS IDENTITY, "
    "  x int, twice int GENERATED ALWAYS AS (x * 2) STORED, note text);");

// Whole table as one string in id order; quote_nullable tells a NULL note apart from text.
QString rowsOf(const ScratchDatabase &database)
{
    return database.scalar(QStringLiteral(
        "SELECT string_agg(format('%s|%s|%s|%s|%s', id, seq, x, twice, quote_nullable(note)), ';' ORDER BY id) "
        "FROM gen"));
}

} // namespace

// The INSERT text of such a table runs in psql against an empty copy and
// gives the same rows; the CSV keeps the generated values, which are data.
TEST(ExportRoundTripTest, GeneratedColumnsAreLeftToTheServerOnReplay)
{
    TVR_REQUIRE_PG();
    // Deleting id 2 leaves a gap in both identities, and the last insert gives seq 40 explicitly
    // while id goes on to 4, so the replay must carry both values as they are.
    const ScratchDatabase source(kGeneratedTable
        + QStringLiteral("INSERT INTO gen (x, note) VALUES (1, 'a'), (NULL, NULL), (5, 'it''s');"
                         "DELETE FROM gen WHERE id = 2;"
                         "INSERT INTO gen (seq, x, note) VALUES (40, 7, E'two\\nlines');"));
    const QueryResult result = read(source, QStringLiteral("SELECT * FROM gen ORDER BY id"));
    ASSERT_EQ(result.rows.rowCount(), 3);

    using G = ColumnGeneration;
    // One generation per column, in the order id, seq, x, twice, note.
    const QByteArray inserts = Exporter::insertStatementsUtf8(QStringLiteral("\"public\".\"gen\""), result.columns,
        result.rows, { G::IdentityAlways, G::IdentityByDefault, G::None, G::Stored, G::None });
    const ScratchDatabase copy(kGeneratedTable);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::optional<QString> failure = replayInPsql(copy.name(), inserts, folder.path());
    ASSERT_FALSE(failure) << failure->toStdString() << "\n" << inserts.toStdString();
    // Rows 1, 3 and 4 keep their ids and seq 40; twice is recomputed as x * 2 (5 gives 10, 7 gives
    // 14), matching the source.
    EXPECT_EQ(rowsOf(copy).toStdString(), "1|1|1|2|'a';3|3|5|10|'it''s';4|40|7|14|'two\nlines'");
    EXPECT_EQ(rowsOf(copy), rowsOf(source));

    // CSV takes no generation list and writes every column; the note with a line feed is quoted.
    EXPECT_EQ(Exporter::csvUtf8(result.columns, result.rows, formsOf(result)),
        QByteArray("id,seq,x,twice,note\n1,1,1,2,a\n3,3,5,10,it's\n4,40,7,14,\"two\nlines\"\n"));
}
