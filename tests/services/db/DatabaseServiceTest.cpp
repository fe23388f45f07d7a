/*
 * Exercises DatabaseService end to end. The groups cover use with no connection, error wording,
 * connecting and overlapping connects, value rendering and result shapes, COPY, batches and
 * savepoints, and cancel, stop, disconnect and destruction while statements run. Most groups use
 * ConnectedDb, which connects db to a scratch database that scratch() can also query on its own
 * connection. errorOf, sqlStateOf, databaseErrorOf and tavruneErrorOf turn a task's outcome into a
 * value to compare. Several tests create tasks before awaiting any of them; this relies on calls
 * on one service running in the order they were made.
 */
#include "DbTestSupport.h"

#include "support/WaitUntil.h"
#include "SlowLookup.h"

#include "services/db/DatabaseError.h"
#include "services/db/PgConnectSettings.h"
#include "services/db/PgErrors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Expected whenever a statement is cut off by disconnect(), by a newer connect(), or by destroying
// the service.
const QString kClosedText = QStringLiteral("The connection was closed before the statement finished");

// The error a task ended with, or none when it succeeded.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    // The exception is captured rather than rethrown, so that each case's error can be checked
    // afterwards.
    try {
        TestTask::run(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

bool holdsHan(const QString &text)
{
    // Used to tell the Chinese form of a text from the English one.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

qint64 closedPort()
{
    // The listening server is destroyed on return, so nothing here is listening on the port any
    // more.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// ---- Without a connection -------------------------------------------------

TEST(DatabaseServiceOffline, EveryOperationNeedsAConnection)
{
    DatabaseService db;
    // No error maps to Kind::Message, so a call that wrongly succeeds still fails the NotConnected
    // comparison.
    const auto kind = [](std::optional<TavruneError> e) { return e ? e->kind() : TavruneError::Kind::Message; };
    EXPECT_EQ(kind(tavruneErrorOf(db.execute(QStringLiteral("SELECT 1")))), TavruneError::Kind::NotConnected);
    EXPECT_EQ(kind(tavruneErrorOf(db.executeInTransaction(QStringList{QStringLiteral("SELECT 1")}))),
              TavruneError::Kind::NotConnected);
    EXPECT_EQ(kind(tavruneErrorOf(db.loadSchema())), TavruneError::Kind::NotConnected);
    EXPECT_EQ(kind(tavruneErrorOf(db.tableStructure(TableRef{QStringLiteral("public"), QStringLiteral("t")}))),
              TavruneError::Kind::NotConnected);
    // The not-connected text is the same in both languages, so errorOf gives this Chinese text.
    EXPECT_EQ(errorOf(db.execute(QStringLiteral("SELECT 1"))), QStringLiteral("未连接到数据库"));

    // Nothing to send, so nothing fails; cancel and disconnect never throw.
    EXPECT_EQ(errorOf(db.executeInTransaction({})), std::nullopt);
    EXPECT_EQ(errorOf(db.cancelCurrentQuery()), std::nullopt);
    db.disconnect();
    EXPECT_FALSE(db.isConnected());
}

TEST(DatabaseServiceOffline, ReadableMessages)
{
    using Kind = DatabaseError::Kind;
    // A server error reads as its message, plus its detail on a new line when there is one; the
    // "ERROR: x" text is not shown.
    EXPECT_EQ(DatabaseService::readableMessage(DatabaseError(Kind::Server, QStringLiteral("ERROR: x"),
                                                             QStringLiteral("boom"), QStringLiteral("why"))),
              QStringLiteral("boom\nwhy"));
    EXPECT_EQ(DatabaseService::readableMessage(
                  DatabaseError(Kind::Server, QStringLiteral("ERROR: x"), QStringLiteral("boom"))),
              QStringLiteral("boom"));
    // Unreachable and password-required texts carry both languages joined by " / ".
    EXPECT_EQ(DatabaseService::readableMessage(DatabaseError(Kind::ConnectionFailed, QStringLiteral("refused"))),
              QStringLiteral("Cannot reach the server (network or address error) / 无法连接到服务器"));
    EXPECT_EQ(DatabaseService::readableMessage(DatabaseError(Kind::PasswordRequired, QStringLiteral("no pw"))),
              QStringLiteral("The server requires a password / 该服务器要求密码认证"));
    // Kind::Other passes libpq's text through unchanged.
    EXPECT_EQ(DatabaseService::readableMessage(DatabaseError(Kind::Other, QStringLiteral("libpq says"))),
              QStringLiteral("libpq says"));
    EXPECT_EQ(DatabaseService::readableMessage(TavruneError::message(QStringLiteral("own"))), QStringLiteral("own"));
    // The same wording is available from an exception_ptr.
    EXPECT_EQ(DatabaseService::readableMessage(std::make_exception_ptr(TavruneError::notConnected())),
              QStringLiteral("未连接到数据库"));

    // The server's words, the two texts that carry both languages and the
    // not-connected text read alike in either interface language.
    for (const InterfaceText &same : {
             DatabaseService::readableText(DatabaseError(Kind::Server, QStringLiteral("ERROR: x"), QStringLiteral("boom"))),
             DatabaseService::readableText(DatabaseError(Kind::ConnectionFailed, QStringLiteral("refused"))),
             DatabaseService::readableText(DatabaseError(Kind::PasswordRequired, QStringLiteral("no pw"))),
             DatabaseService::readableText(TavruneError::notConnected()),
         })
        EXPECT_EQ(same.zh, same.en);
}

TEST(DatabaseServiceOffline, ServerMessageOfAConnectFailure)
{
    using Kind = DatabaseError::Kind;
    // Each case pairs libpq's connect failure text with the kind and readable text expected. The
    // readable text is the part after the last "FATAL:  " or "ERROR:  " marker, with DETAIL added
    // on a new line and HINT dropped. For example "message with FATAL:  inside" gives "inside".
    const struct
    {
        const char *client;
        Kind kind;
        const char *readable;
    } cases[] = {
        {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for "
         "user \"ann\"",
         Kind::Server, "password authentication failed for user \"ann\""},
        {"connection to server at \"h\", port 1 failed: FATAL:  no pg_hba.conf entry for host \"1.2.3.4\"\n"
         "DETAIL:  Client IP address resolved to \"x\".\nHINT:  Ask the administrator.",
         Kind::Server, "no pg_hba.conf entry for host \"1.2.3.4\"\nClient IP address resolved to \"x\"."},
        // Several hosts tried: the last server message counts.
        {"connection to server at \"a\", port 1 failed: FATAL:  first\n"
         "connection to server at \"b\", port 1 failed: ERROR:  second",
         Kind::Server, "second"},
        {"connection to server on socket \"/s\" failed: FATAL:  message with FATAL:  inside",
         Kind::Server, "inside"},
        // No server message: libpq's text as it is.
        {"server does not support SSL, but SSL was required", Kind::Other,
         "server does not support SSL, but SSL was required"},
        {"connection to server at \"h\", port 1 failed: FATAL:  ", Kind::Other,
         "connection to server at \"h\", port 1 failed: FATAL:  "},
    };
    for (const auto &c : cases) {
        const DatabaseError error = DatabaseError::fromConnectFailure(QString::fromUtf8(c.client));
        EXPECT_EQ(error.kind(), c.kind) << c.client;
        EXPECT_EQ(error.readableText(), QString::fromUtf8(c.readable)) << c.client;
        // The original client text is kept in full next to the extracted one.
        EXPECT_EQ(error.clientMessage(), QString::fromUtf8(c.client));
    }
}

// ---- Connecting -------------------------------------------------------------

TEST(DatabaseServiceConnect, SettingsAreKeywordValuePairs)
{
    ConnectionConfig config;
    config.host = QStringLiteral("db.example.org");
    config.port = 6543;
    config.database = QStringLiteral("sales dbname=other");
    config.username = QStringLiteral("ann");
    // The database name, including its "dbname=other" part, is passed on as a single value and is
    // not parsed. Without TLS, sslmode is disable, and the client encoding is fixed to UTF8.
    PgConnectSettings plain = PgConnectSettings::from(config, QString());
    EXPECT_EQ(plain.value("dbname"), QByteArray("sales dbname=other"));
    EXPECT_EQ(plain.value("port"), QByteArray("6543"));
    EXPECT_EQ(plain.value("sslmode"), QByteArray("disable"));
    EXPECT_EQ(plain.value("sslrootcert"), std::nullopt);
    EXPECT_EQ(plain.value("client_encoding"), QByteArray("UTF8"));
    // An empty password is not offered at all.
    EXPECT_EQ(plain.value("password"), std::nullopt);

    config.useTLS = true;
    PgConnectSettings tls = PgConnectSettings::from(config, QStringLiteral("s3cret"));
    // With TLS, the server's certificate and host name are verified against the system CA bundle.
    EXPECT_EQ(tls.value("sslmode"), QByteArray("verify-full"));
    EXPECT_EQ(tls.value("sslrootcert"), QByteArray("/etc/ssl/certs/ca-certificates.crt"));
    EXPECT_EQ(tls.value("password"), QByteArray("s3cret"));
    // Both arrays end with a terminator, in the form libpq's keyword/value connect call expects,
    // and they are the same length.
    EXPECT_EQ(tls.keywords().back(), nullptr);
    EXPECT_EQ(tls.keywords().size(), tls.values().size());
}

TEST(DatabaseServiceConnect, ErrorTexts)
{
    TVR_REQUIRE_PG();
    // The password role must not find a password anywhere else.
    qputenv("PGPASSFILE", "/nonexistent/tvr-pgpass");
    qunsetenv("PGPASSWORD");

    DatabaseService db;
    ConnectionConfig closed = PgTestServer::config();
    closed.port = closedPort();
    EXPECT_EQ(errorOf(db.connect(closed, QString())),
              QStringLiteral("Cannot reach the server (network or address error) / 无法连接到服务器"));

    EXPECT_EQ(errorOf(db.connect(PgTestServer::passwordConfig(), QString())),
              QStringLiteral("The server requires a password / 该服务器要求密码认证"));

    // A wrong password gives the server's own words.
    const auto wrong = errorOf(db.connect(PgTestServer::passwordConfig(), QStringLiteral("wrong")));
    EXPECT_EQ(wrong, QStringLiteral("password authentication failed for user \"%1\"").arg(PgTestServer::passwordUser()));
    EXPECT_FALSE(db.isConnected());

    // The test server has no TLS: libpq's own message, not the unreachable text.
    ConnectionConfig tls = PgTestServer::config();
    tls.useTLS = true;
    const auto tlsError = errorOf(db.connect(tls, QString()));
    ASSERT_TRUE(tlsError);
    EXPECT_TRUE(tlsError->contains(QStringLiteral("SSL"))) << tlsError->toStdString();

    // A successful connect keeps the password and knows its backend process id.
    EXPECT_EQ(errorOf(db.connect(PgTestServer::passwordConfig(), PgTestServer::password())), std::nullopt);
    EXPECT_TRUE(db.isConnected());
    EXPECT_EQ(db.activePassword(), PgTestServer::password());
    EXPECT_TRUE(db.backendPID().has_value());

    // A failed connect leaves no connection, even with one open before.
    EXPECT_TRUE(errorOf(db.connect(closed, QString())));
    EXPECT_FALSE(db.isConnected());
    EXPECT_FALSE(db.activeConfig().has_value());
    EXPECT_TRUE(db.activePassword().isEmpty());
    EXPECT_EQ(tavruneErrorOf(db.execute(QStringLiteral("SELECT 1")))->kind(), TavruneError::Kind::NotConnected);
}

TEST(DatabaseServiceConnect, DatabaseNameIsNeverReadAsConnectionString)
{
    TVR_REQUIRE_PG();
    DatabaseService db;
    // If the name were read as a connection string, the attempt would go to port 1 at another
    // address. Instead the server reports the whole text as an unknown database.
    ConnectionConfig config = PgTestServer::config(QStringLiteral("postgres port=1 host=192.0.2.1"));
    const auto error = errorOf(db.connect(config, QString()));
    // The whole text is the database name the server is asked for.
    EXPECT_EQ(error, QStringLiteral("database \"postgres port=1 host=192.0.2.1\" does not exist"));

    // A NUL inside a setting is refused before sending, with a message naming U+0000.
    config.database = QStringLiteral("post") + QChar(0) + QStringLiteral("gres");
    EXPECT_TRUE(errorOf(db.connect(config, QString()))->contains(QStringLiteral("U+0000")));
}

TEST(DatabaseServiceConnect, OverlappingConnectsNewestWins)
{
    TVR_REQUIRE_PG();
    DatabaseService db;
    // Both connects start before either is awaited; the later call supersedes the earlier one.
    auto first = db.connect(PgTestServer::config(), QString());
    auto second = db.connect(PgTestServer::config(QStringLiteral("template1")), QString());
    EXPECT_TRUE(errorOf(std::move(first)).has_value());
    EXPECT_EQ(errorOf(std::move(second)), std::nullopt);
    ASSERT_TRUE(db.isConnected());
    EXPECT_EQ(db.activeConfig()->database, QStringLiteral("template1"));
    EXPECT_EQ(cellText(TestTask::run(db.execute(QStringLiteral("SELECT current_database()"))), 0, 0),
              QStringLiteral("template1"));
}

// A connection attempt inside a host name lookup (which nothing can
// interrupt) must not hold up disconnect(), a new connect() or the service's
// end; the abandoned attempt ends at once and cleans up after itself. The
// lookup is held far longer than the attempt's own bound, so a call that
// waited for the attempt would return only once that bound ran out: that
// bound, not a guess at the machine's speed, tells waiting from not.
TEST(DatabaseServiceConnect, NothingWaitsForAHostNameLookup)
{
    // The attempt's bound in milliseconds; every elapsed check below stays under it.
    const qint64 attemptBound = PgConnectSettings::connectTimeout().count();
    const auto waitFor = [](auto condition) {
        QDeadlineTimer deadline(10000);
        while (!condition() && !deadline.hasExpired())
            QTest::qWait(10);
        return condition();
    };
    ConnectionConfig slow;
    slow.host = QString::fromLatin1(SlowLookup::kHost);
    slow.database = QStringLiteral("postgres");
    slow.username = QStringLiteral("nobody");
    SlowLookup::hold();
    const int before = SlowLookup::started();

    auto service = std::make_unique<DatabaseService>();
    auto first = service->connect(slow, QString());
    // Waits until the lookup has actually begun, so the disconnect lands during the lookup.
    ASSERT_TRUE(waitFor([&] { return SlowLookup::started() == before + 1; }));
    QElapsedTimer clock;
    clock.start();
    service->disconnect();
    // Finishing under the bound shows that disconnect() did not wait for the held lookup.
    EXPECT_LT(clock.elapsed(), attemptBound);
    EXPECT_EQ(errorOf(std::move(first)),
              QStringLiteral("The connection attempt was cancelled by a newer one"));

    // A new connect() overtakes one still looking up, and so does the end of
    // the service.
    auto second = service->connect(slow, QString());
    ASSERT_TRUE(waitFor([&] { return SlowLookup::started() == before + 2; }));
    // This part needs a real server, so it runs only when one is available; otherwise the test
    // goes straight on to the service's end.
    if (PgTestServer::available()) {
        clock.restart();
        EXPECT_EQ(errorOf(service->connect(PgTestServer::config(), QString())), std::nullopt);
        EXPECT_LT(clock.elapsed(), attemptBound);
        EXPECT_TRUE(errorOf(std::move(second)));
        EXPECT_EQ(cellText(TestTask::run(service->execute(QStringLiteral("SELECT 7"))), 0, 0), QStringLiteral("7"));
        second = service->connect(slow, QString());
        ASSERT_TRUE(waitFor([&] { return SlowLookup::started() == before + 3; }));
    }
    // The number of lookups started by this test and still held: 2 or 3, depending on the branch
    // above.
    const int held = SlowLookup::started() - before;
    clock.restart();
    service.reset();
    EXPECT_LT(clock.elapsed(), attemptBound);
    EXPECT_TRUE(errorOf(std::move(second)));
    // No held lookup has finished yet, so destroying the service did not wait for any of them.
    EXPECT_EQ(SlowLookup::finished(), before);

    // The detached attempts finish on their own threads.
    SlowLookup::release();
    EXPECT_TRUE(waitFor([&] { return SlowLookup::finished() == before + held; }));
    // Gives the detached threads time to finish cleaning up before the next test starts.
    QTest::qWait(200);
}

// ---- Values -----------------------------------------------------------------

class DatabaseServiceValues : public ConnectedDb
{
};

TEST_F(DatabaseServiceValues, EveryTypeRendersAsShown)
{
    // A session zone other than UTC shows that timestamptz cells are converted to UTC with a Z
    // suffix.
    run(QStringLiteral("SET TimeZone = 'Asia/Tokyo'"));
    struct Case
    {
        const char *expression;
        const char *shown;
    };
    // Timestamps are cut to milliseconds, not rounded: 09.999999 shows as 09.999, where rounding
    // would carry to 10.000. Floats that hold a whole number keep ".0". Small and large floats use
    // exponent form such as 1e-05. The server reorders jsonb keys but keeps json as typed. char(4)
    // keeps its padding.
    const Case cases[] = {
        {"true", "true"},
        {"false", "false"},
        {"(-1)::int2", "-1"},
        {"2147483647::int4", "2147483647"},
        {"(-1)::int8", "-1"},
        {"1::float8", "1.0"},
        {"0.5::float4", "0.5"},
        {"0.1::float8", "0.1"},
        {"1e-5::float8", "1e-05"},
        {"1e16::float8", "1e+16"},
        {"'inf'::float8", "inf"},
        {"'-inf'::float8", "-inf"},
        {"'nan'::float8", "nan"},
        {"123.4560::numeric", "123.4560"},
        {"(-0.01)::numeric(10,2)", "-0.01"},
        {"'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"'2024-03-05 14:07:09.25+00'::timestamptz", "2024-03-05T14:07:09.250Z"},
        {"'2024-03-05 23:30:00.123456+00'::timestamptz", "2024-03-05T23:30:00.123Z"},
        {"'2024-03-05 14:07:09.999999'::timestamp", "2024-03-05T14:07:09.999Z"},
        {"'1880-01-01 00:00:00+00'::timestamptz", "1880-01-01T00:00:00.000Z"},
        {"'infinity'::timestamptz", "infinity"},
        {"'2024-03-05'::date", "2024-03-05"},
        {"'{\"b\": 1, \"a\": [1, 2]}'::jsonb", "{\"a\": [1, 2], \"b\": 1}"},
        {"'{\"b\":1}'::json", "{\"b\":1}"},
        {"'{1,2,3}'::int4[]", "{1,2,3}"},
        {"'1 day 02:03:04'::interval", "1 day 02:03:04"},
        {"'\\xdeadbeef'::bytea", "\\xdeadbeef"},
        {"'192.168.0.1/24'::inet", "192.168.0.1/24"},
        {"'12:34:56.5'::time", "12:34:56.5"},
        {"'Ωmega 漢字 😀'::text", "Ωmega 漢字 😀"},
        {"'ab'::char(4)", "ab  "},
    };
    QStringList expressions;
    for (const Case &c : cases)
        expressions << QString::fromUtf8(c.expression);
    // A single SELECT of every expression gives one row, where column i belongs to case i.
    const QueryResult result = run(QStringLiteral("SELECT ") + expressions.join(QStringLiteral(", ")));
    ASSERT_EQ(result.rows.rowCount(), 1);
    ASSERT_EQ(result.rows.columnCount(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(cellText(result, 0, i), QString::fromUtf8(cases[i].shown)) << cases[i].expression;

    // A DateStyle the user changed is not read: the server's text is kept.
    run(QStringLiteral("SET DateStyle = 'SQL, DMY'"));
    const QueryResult sqlStyle = run(QStringLiteral("SELECT '2024-03-05 14:07:09+00'::timestamptz"));
    // Under this DateStyle the cell is the server's text in its local zone: 14:07 UTC becomes
    // 23:07 JST, because the client does not parse or re-render it.
    EXPECT_EQ(cellText(sqlStyle, 0, 0), QStringLiteral("05/03/2024 23:07:09 JST"));
}

TEST_F(DatabaseServiceValues, NullEmptyAndResultShapes)
{
    // NULL and the empty string stay distinct: isNull tells them apart, and the empty cell shows
    // as an empty string.
    const QueryResult cells = run(QStringLiteral("SELECT NULL::text AS a, ''::text AS b"));
    EXPECT_EQ(cells.columns, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(cells.rows.isNull(0, 0));
    EXPECT_FALSE(cells.rows.isNull(0, 1));
    EXPECT_EQ(cellText(cells, 0, 1), QString());
    EXPECT_EQ(cells.commandTag, QStringLiteral("SELECT 1"));
    EXPECT_EQ(cells.affectedRows, 1);
    EXPECT_GE(cells.elapsedMS, 0.0);

    // No row: the row description still names the columns; a statement
    // without one has none.
    const QueryResult none = run(QStringLiteral("SELECT 1 AS x, 'a'::text AS y WHERE false"));
    EXPECT_EQ(none.columns, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(none.rows.rowCount(), 0);
    EXPECT_EQ(none.rows.columnCount(), 2);
    EXPECT_EQ(none.commandTag, QStringLiteral("SELECT 0"));

    // A utility statement has no columns and no affected-row count.
    const QueryResult created = run(QStringLiteral("CREATE TABLE t (id int)"));
    EXPECT_TRUE(created.columns.isEmpty());
    EXPECT_EQ(created.commandTag, QStringLiteral("CREATE TABLE"));
    EXPECT_EQ(created.affectedRows, std::nullopt);

    EXPECT_EQ(run(QStringLiteral("INSERT INTO t SELECT generate_series(1, 3)")).affectedRows, 3);
    // Only ids 2 and 3 match, so 2 rows are affected.
    EXPECT_EQ(run(QStringLiteral("UPDATE t SET id = id + 1 WHERE id > 1")).affectedRows, 2);
    EXPECT_EQ(run(QStringLiteral("DELETE FROM t WHERE id = 99")).affectedRows, 0);

    // Three rows with no columns at all.
    const QueryResult noCells = run(QStringLiteral("SELECT FROM generate_series(1, 3)"));
    EXPECT_EQ(noCells.rows.rowCount(), 3);
    EXPECT_EQ(noCells.rows.columnCount(), 0);

    // Large results arrive row by row and are all kept.
    const QueryResult many = run(QStringLiteral("SELECT g, md5(g::text) FROM generate_series(1, 50000) g"));
    EXPECT_EQ(many.rows.rowCount(), 50000);
    EXPECT_EQ(cellText(many, 49999, 0), QStringLiteral("50000"));
}

TEST_F(DatabaseServiceValues, RefusedAndUnsupportedTextsKeepTheConnectionUsable)
{
    // A NUL in the statement text is refused with a message naming U+0000.
    const auto nul = errorOf(db.execute(QStringLiteral("SELECT 'a") + QChar(0) + QStringLiteral("b'")));
    ASSERT_TRUE(nul);
    EXPECT_TRUE(nul->contains(QStringLiteral("U+0000")));

    // One statement per text.
    EXPECT_TRUE(errorOf(db.execute(QStringLiteral("SELECT 1; SELECT 2"))).has_value());

    run(QStringLiteral("CREATE TABLE c (v text)"));
    // This COPY has no data source here, so it fails.
    EXPECT_TRUE(errorOf(db.execute(QStringLiteral("COPY c FROM STDIN"))).has_value());

    // 42601 is the syntax-error SQLSTATE.
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("SELEC 1"))), QStringLiteral("42601"));

    // The session still answers after each of these failures.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 42")), 0, 0), QStringLiteral("42"));
}

// A COPY to the client ran on the server: it succeeds with its tag and the
// rows it wrote, one text column, and the connection stays usable.
TEST_F(DatabaseServiceValues, CopyToStdoutGivesItsTagAndRows)
{
    struct Case
    {
        QString sql;
        QString tag;
        QStringList rows; // none: no column either
    };
    // Text-format COPY doubles the backslash, writes NULL as \N and separates fields with tabs.
    // CSV quotes the embedded newline and leaves NULL empty. The C++ "x\\y" is the SQL literal
    // x\y.
    const QList<Case> cases{
        {QStringLiteral("COPY (SELECT g FROM generate_series(1, 3) g) TO STDOUT"), QStringLiteral("COPY 3"),
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
        {QStringLiteral("COPY (SELECT 'x\\y', NULL::text, 'é') TO STDOUT"), QStringLiteral("COPY 1"),
         {QStringLiteral("x\\\\y\t\\N\té")}},
        {QStringLiteral("COPY (SELECT 'a' || chr(10) || 'b', NULL::text) TO STDOUT (FORMAT csv)"),
         QStringLiteral("COPY 1"), {QStringLiteral("\"a\nb\",")}},
        {QStringLiteral("COPY (SELECT 1 WHERE false) TO STDOUT"), QStringLiteral("COPY 0"), {}},
        // Binary rows are not text: only the tag.
        {QStringLiteral("COPY (SELECT 1) TO STDOUT (FORMAT binary)"), QStringLiteral("COPY 1"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const QueryResult result = run(c.sql);
        EXPECT_EQ(result.commandTag, c.tag);
        // A COPY with text rows has one column named COPY; with no rows there is no column.
        EXPECT_EQ(result.columns, c.rows.isEmpty() ? QStringList() : QStringList{QStringLiteral("COPY")});
        QStringList rows;
        for (qsizetype r = 0; r < result.rows.rowCount(); ++r)
            rows << result.rows.value(r, 0).value_or(QStringLiteral("<NULL>"));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cellText(run(QStringLiteral("SELECT 42")), 0, 0), QStringLiteral("42"));
    }

    // Many rows are read to the end, and the side effect happened once.
    run(QStringLiteral("CREATE TABLE ids (id int GENERATED ALWAYS AS IDENTITY, v int)"));
    // RETURNING gives ids 1 to 100000 in order, so row 99999 is 100000, and the count confirms
    // that the insert ran exactly once.
    const QueryResult inserted = run(
        QStringLiteral("COPY (INSERT INTO ids (v) SELECT g FROM generate_series(1, 100000) g RETURNING id) TO STDOUT"));
    EXPECT_EQ(inserted.commandTag, QStringLiteral("COPY 100000"));
    ASSERT_EQ(inserted.rows.rowCount(), 100000);
    EXPECT_EQ(inserted.rows.value(99999, 0), QStringLiteral("100000"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT count(*) FROM ids")), 0, 0), QStringLiteral("100000"));
}

// A COPY from the client has no data to read here: it fails with a readable
// reason, inside a transaction too, and the connection stays usable.
TEST_F(DatabaseServiceValues, CopyFromStdinFailsCleanly)
{
    run(QStringLiteral("CREATE TABLE c (v text)"));
    // The failure carries 57014, the query-canceled SQLSTATE, and its texts explain the refusal in
    // both languages.
    const auto error = databaseErrorOf(db.execute(QStringLiteral("COPY c FROM STDIN")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqlState(), QStringLiteral("57014"));
    EXPECT_TRUE(error->readable().en.startsWith(QStringLiteral("COPY FROM STDIN is not supported here")))
        << error->readable().en.toStdString();
    EXPECT_TRUE(error->readable().zh.startsWith(QStringLiteral("此处不支持 COPY FROM STDIN")));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 42")), 0, 0), QStringLiteral("42"));

    // Inside an open transaction the failure leaves it failed (25P02 for the next statement), and
    // the rollback keeps c empty.
    run(QStringLiteral("BEGIN"));
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("COPY c (v) FROM STDIN (FORMAT csv)"))), QStringLiteral("57014"));
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("SELECT 1"))), QStringLiteral("25P02"));
    run(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT count(*) FROM c")), 0, 0), QStringLiteral("0"));
}

// What the client words itself reads in one language in each interface:
// never both joined, never the other language's form.
TEST_F(DatabaseServiceValues, ClientErrorsAreWordedInOneLanguage)
{
    using Kind = DatabaseError::Kind;
    run(QStringLiteral("CREATE TABLE c (id int PRIMARY KEY, v text)"));
    const TableRef c{QStringLiteral("public"), QStringLiteral("c")};
    TransactionOptions generated;
    generated.origin = SqlOrigin::Generated;
    // Applies a session setting, runs the failing call, then restores the setting, so that later
    // cases see a normal session.
    const auto underSetting = [&](const QString &set, const QString &reset, auto fails) {
        run(set);
        const std::exception_ptr error = fails();
        run(reset);
        return error;
    };
    // A second service for the connect cases, so that db stays connected throughout.
    DatabaseService other;
    const struct
    {
        const char *name;
        std::function<std::exception_ptr()> fail;
    } cases[] = {
        {"NUL in a statement",
         [&] { return failureOf(db.execute(QStringLiteral("SELECT 'a") + QChar(0) + QStringLiteral("'"))); }},
        {"NUL in a connection setting",
         [&] {
             ConnectionConfig config = scratch().config();
             // A NUL appended to the user name should be refused before anything is sent.
             config.username += QChar(0);
             return failureOf(other.connect(config, QString()));
         }},
        {"COPY FROM STDIN", [&] { return failureOf(db.execute(QStringLiteral("COPY c FROM STDIN"))); }},
        {"standard_conforming_strings off",
         [&] {
             return underSetting(QStringLiteral("SET standard_conforming_strings = off"),
                                 QStringLiteral("SET standard_conforming_strings = on"),
                                 [&] { return failureOf(db.primaryKeyColumns(c)); });
         }},
        {"client_encoding not UTF8",
         [&] {
             return underSetting(QStringLiteral("SET client_encoding = 'LATIN1'"),
                                 QStringLiteral("SET client_encoding = 'UTF8'"), [&] {
                                     return failureOf(db.executeInTransaction(
                                         QStringList{QStringLiteral("INSERT INTO c VALUES (1, 'x')")}, generated));
                                 });
         }},
        {"a newer connect",
         [&] {
             auto first = other.connect(scratch().config(), QString());
             auto second = other.connect(scratch().config(), QString());
             // The first attempt is superseded; the second is awaited so that other ends up
             // connected.
             const std::exception_ptr error = failureOf(std::move(first));
             TestTask::run(std::move(second));
             return error;
         }},
        {"disconnect during a statement",
         [&] {
             // The case before left the second service connected.
             auto sleeper = other.execute(QStringLiteral("SELECT pg_sleep(10)"));
             other.disconnect();
             return failureOf(std::move(sleeper));
         }},
        {"host not found",
         [] { return std::make_exception_ptr(DatabaseError(Kind::HostNotFound, QStringLiteral("lookup failed"))); }},
        {"connect timed out", [] { return std::make_exception_ptr(PgErrors::timedOut()); }},
        {"no connection on the worker", [] { return std::make_exception_ptr(PgErrors::notConnected()); }},
        {"connection lost", [] { return std::make_exception_ptr(PgErrors::connectionLost()); }},
        {"transaction lost", [] { return std::make_exception_ptr(PgErrors::transactionLost(std::nullopt)); }},
        {"transaction lost under a statement",
         [] { return std::make_exception_ptr(PgErrors::transactionLostUnder(PgErrors::connectionLost())); }},
        {"COMMIT cut off", [] { return std::make_exception_ptr(PgErrors::commitOutcomeUnknown()); }},
        {"not an exception of ours", [] { return std::make_exception_ptr(42); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const std::exception_ptr error = k.fail();
        ASSERT_TRUE(error);
        const InterfaceText text = DatabaseService::readableText(error);
        // The English form is non-empty and has no Han characters, while the Chinese form has
        // some; neither is two languages joined by " / ".
        EXPECT_FALSE(text.en.isEmpty());
        EXPECT_FALSE(holdsHan(text.en)) << text.en.toStdString();
        EXPECT_TRUE(holdsHan(text.zh)) << text.zh.toStdString();
        for (const QString &form : {text.en, text.zh})
            EXPECT_FALSE(form.contains(QStringLiteral(" / "))) << form.toStdString();
        // The command-line modes print the English form.
        EXPECT_EQ(DatabaseService::readableMessage(error), text.en);
    }
    // db survived every case that used it.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 42")), 0, 0), QStringLiteral("42"));
}

// A text of only comments is what the server calls an empty query; it is
// answered without asking the server, so a failed transaction does not
// refuse it, and the transaction stays failed for the next statement.
TEST_F(DatabaseServiceValues, CommentOnlyTextIsAnEmptyResult)
{
    run(QStringLiteral("BEGIN"));
    // Division by zero (22012) puts the open transaction into the failed state.
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("SELECT 1/0"))), QStringLiteral("22012"));
    // The second text nests one block comment in another, which PostgreSQL allows, so it is
    // comments only.
    for (const QString &text : {QStringLiteral("-- note"), QStringLiteral("/* a /* b */ */\n-- c")}) {
        const QueryResult result = run(text);
        EXPECT_TRUE(result.columns.isEmpty());
        EXPECT_EQ(result.rows.rowCount(), 0);
        EXPECT_TRUE(result.commandTag.isEmpty());
    }
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("SELECT 1"))), QStringLiteral("25P02"));
    // An unclosed comment is the server's to report.
    EXPECT_EQ(sqlStateOf(db.execute(QStringLiteral("/* open"))), QStringLiteral("42601"));
    run(QStringLiteral("ROLLBACK"));
}

TEST_F(DatabaseServiceValues, ServerErrorCarriesItsDetail)
{
    run(QStringLiteral("CREATE TABLE u (id int PRIMARY KEY)"));
    run(QStringLiteral("INSERT INTO u VALUES (1)"));
    // The server's detail line follows its message.
    EXPECT_EQ(errorOf(db.execute(QStringLiteral("INSERT INTO u VALUES (1)"))),
              QStringLiteral("duplicate key value violates unique constraint \"u_pkey\"\n"
                             "Key (id)=(1) already exists."));
}

TEST_F(DatabaseServiceValues, NoticesNeverReachStandardError)
{
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    // Flushing first keeps earlier buffered output out of the capture. dup keeps the real standard
    // error so it can be restored afterwards.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    run(QStringLiteral("DO $$ BEGIN RAISE NOTICE 'tvr notice'; RAISE WARNING 'tvr warning'; END $$"));
    // DROP IF EXISTS on a missing table makes the server send a NOTICE too.
    run(QStringLiteral("DROP TABLE IF EXISTS never_there"));
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    capture.seek(0);
    // Nothing at all was written to the captured standard error.
    EXPECT_EQ(capture.readAll(), QByteArray());
}

TEST_F(DatabaseServiceValues, GeneratedSqlRefusedWhileStandardStringsAreOff)
{
    run(QStringLiteral("CREATE TABLE k (id int PRIMARY KEY)"));
    const TableRef k{QStringLiteral("public"), QStringLiteral("k")};
    // With this off, backslashes inside plain '...' literals act as escapes, so SQL built for the
    // on setting could be read differently.
    run(QStringLiteral("SET standard_conforming_strings = off"));

    const auto refused = errorOf(db.primaryKeyColumns(k));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("standard_conforming_strings")));
    TransactionOptions generated;
    generated.origin = SqlOrigin::Generated;
    EXPECT_TRUE(errorOf(db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO k VALUES (1)")}, generated)));
    // Counted on scratch's own connection: the refused insert never reached the table.
    EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT count(*) FROM k")), QStringLiteral("0"));
    // The user's own text still runs, and so do the reads without outside text.
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 1")), 0, 0), QStringLiteral("1"));
    EXPECT_FALSE(TestTask::run(db.loadSchema()).isEmpty());

    run(QStringLiteral("SET standard_conforming_strings = on"));
    EXPECT_EQ(TestTask::run(db.primaryKeyColumns(k)), QStringList{QStringLiteral("id")});
}

TEST_F(DatabaseServiceValues, GeneratedSqlRefusedWhileTheClientEncodingIsNotUtf8)
{
    run(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v text)"));
    run(QStringLiteral("INSERT INTO t VALUES (1, 'x')"));
    const TableRef t{QStringLiteral("public"), QStringLiteral("t")};
    const QString update = QStringLiteral("UPDATE t SET v = 'caf\u00e9' WHERE id = 1");
    TransactionOptions generated;
    generated.origin = SqlOrigin::Generated;
    generated.exactlyOneRow = {0};
    run(QStringLiteral("SET client_encoding = 'LATIN1'"));

    // Sent now, the UTF-8 bytes of é would be stored as "Ã©".
    const auto refused = errorOf(db.executeInTransaction(QStringList{update}, generated));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("client_encoding is LATIN1 in this session, not UTF8")))
        << refused->toStdString();
    EXPECT_TRUE(errorOf(db.primaryKeyColumns(t)));
    // The stored value is still the original x.
    EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT v FROM t")), QStringLiteral("x"));

    // A user's SELECT still runs; the LATIN1 byte of é arrives as U+FFFD.
    PgTestServer::exec(scratch().name(), QStringLiteral("UPDATE t SET v = 'caf\u00e9'"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT v FROM t")), 0, 0), QStringLiteral("caf\uFFFD"));

    run(QStringLiteral("SET client_encoding = 'UTF8'"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT v FROM t")), 0, 0), QStringLiteral("caf\u00e9"));
    const QString stored = QStringLiteral("UPDATE t SET v = 'th\u00e9' WHERE id = 1");
    // Back under UTF8, the same kind of generated update goes through and stores é unchanged.
    EXPECT_EQ(errorOf(db.executeInTransaction(QStringList{stored}, generated)), std::nullopt);
    EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT v FROM t")), QStringLiteral("th\u00e9"));
}

// A SQL_ASCII database stores any byte, and a session whose client_encoding
// is SQL_ASCII receives them unchecked; they reach the cells as valid UTF-8
// (each ill-formed sequence replaced), so copy and exports stay valid.
TEST(DatabaseServiceAscii, InvalidBytesFromASqlAsciiDatabaseAreKeptAndShownReplaced)
{
    TVR_REQUIRE_PG();
    const QString name = QStringLiteral("tvr_ascii_") + QString::number(QCoreApplication::applicationPid()) + u'_'
                         + QString::number(QDateTime::currentMSecsSinceEpoch());
    PgTestServer::exec(QStringLiteral("postgres"),
                       QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'SQL_ASCII' TEMPLATE template0 "
                                      "LC_COLLATE 'C' LC_CTYPE 'C'")
                           .arg(name));
    // A shared_ptr with a deleter acts as a scope guard: the deleter runs at scope exit even for a
    // null pointer, including after a failed ASSERT. db is declared after it, so the service is
    // destroyed before the drop runs.
    const std::shared_ptr<void> drop(nullptr, [name](void *) {
        PgTestServer::exec(QStringLiteral("postgres"),
                           QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
    });
    DatabaseService db;
    TestTask::run(db.connect(PgTestServer::config(name), QString()));
    // With client_encoding SQL_ASCII, the server sends the stored bytes unconverted.
    TestTask::run(db.execute(QStringLiteral("SET client_encoding = 'SQL_ASCII'")));
    // Column a is a lone 0xFF byte. Column b holds a valid é followed by the first two bytes of a
    // three-byte sequence. Column d is NULL.
    TestTask::run(db.execute(QStringLiteral("CREATE TABLE t AS SELECT E'\\xff'::text AS a, "
                                            "E'ok \\xc3\\xa9 \\xe4\\xb8'::text AS b, 'plain'::text AS c, "
                                            "NULL::text AS d")));
    const QueryResult result = TestTask::run(db.execute(QStringLiteral("SELECT a, b, c, d FROM t")));
    const QByteArray replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(result.rows.utf8(0, 0).toByteArray(), QByteArray("\xff"));
    EXPECT_EQ(result.rows.utf8(0, 1).toByteArray(), QByteArray("ok \xC3\xA9 \xE4\xB8"));
    EXPECT_EQ(cellText(result, 0, 0), QString::fromUtf8(replacement));
    // Only the cut-off tail is replaced, by a single U+FFFD; the valid é stays as it is.
    EXPECT_EQ(cellText(result, 0, 1), QString::fromUtf8("ok \xC3\xA9 " + replacement));
    EXPECT_EQ(cellText(result, 0, 2), QStringLiteral("plain"));
    EXPECT_EQ(cellText(result, 0, 3), std::nullopt);
    db.disconnect();
}

// ---- Transactions -------------------------------------------------------------

class DatabaseServiceTransactions : public ConnectedDb
{
protected:
    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v text);"
                              "INSERT INTO t VALUES (1, 'one'), (2, 'two');"
                              "CREATE TABLE log (seq serial, v int)");
    }
    // Counts rows through scratch's own connection, so it sees only committed rows, never db's
    // open transaction.
    QString count(const QString &where = QStringLiteral("true"))
    {
        return scratch().scalar(QStringLiteral("SELECT count(*) FROM t WHERE ") + where);
    }
};

TEST_F(DatabaseServiceTransactions, FailingStatementLeavesNothing)
{
    // The second statement fails, so the first insert is rolled back and the third never takes
    // effect.
    const auto error = errorOf(db.executeInTransaction(
        QStringList{QStringLiteral("INSERT INTO t VALUES (3, 'three')"), QStringLiteral("INSERT INTO t (nope) VALUES (1)"),
                    QStringLiteral("INSERT INTO t VALUES (4, 'four')")}));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("\"nope\""))) << error->toStdString();
    EXPECT_EQ(count(), QStringLiteral("2"));
    // The session is usable and outside any transaction afterwards.
    EXPECT_EQ(errorOf(db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO t VALUES (3, 'three')")})),
              std::nullopt);
    EXPECT_EQ(count(), QStringLiteral("3"));
}

TEST_F(DatabaseServiceTransactions, FailingCommitLeavesNothing)
{
    // The deferred foreign key is checked only at COMMIT; 23503 is the foreign-key-violation
    // SQLSTATE.
    run(QStringLiteral("CREATE TABLE ref (tid int REFERENCES t (id) DEFERRABLE INITIALLY DEFERRED)"));
    // Every statement succeeds; the deferred check fails at COMMIT.
    EXPECT_EQ(sqlStateOf(db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO t VALUES (3, 'three')"),
                                                             QStringLiteral("INSERT INTO ref VALUES (99)")})),
              QStringLiteral("23503"));
    EXPECT_EQ(count(), QStringLiteral("2"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT count(*) FROM ref")), 0, 0), QStringLiteral("0"));
}

// Inside the user's open transaction a batch runs within a savepoint of that
// transaction: kept or lost with it. A batch that fails is rolled back to its
// savepoint, and the user's transaction goes on as the user left it. Inside a
// failed transaction nothing is sent.
TEST_F(DatabaseServiceTransactions, InsideTheUsersTransactionABatchIsKeptOrLostWithIt)
{
    // Only statement 1 of its batch must change exactly one row.
    TransactionOptions mustHitOne;
    mustHitOne.origin = SqlOrigin::Generated;
    mustHitOne.exactlyOneRow = {1};
    struct Case
    {
        const char *name;
        QStringList batch;
        TransactionOptions options;
        bool batchSucceeds;
        const char *end; // the user's COMMIT or ROLLBACK
        const char *ninesAfter; // rows with id 9 on the server afterwards
    };
    const Case cases[] = {
        {"kept with the user's COMMIT", {QStringLiteral("INSERT INTO t VALUES (9, 'nine')")}, {}, true, "COMMIT", "1"},
        {"lost with the user's ROLLBACK", {QStringLiteral("INSERT INTO t VALUES (9, 'nine')")}, {}, true, "ROLLBACK",
         "0"},
        {"a failed statement", {QStringLiteral("INSERT INTO t VALUES (9, 'nine')"), QStringLiteral("INSERT INTO t (nope) VALUES (1)")},
         {}, false, "COMMIT", "0"},
        {"a statement that hit no row",
         {QStringLiteral("INSERT INTO t VALUES (9, 'nine')"), QStringLiteral("UPDATE t SET v = 'x' WHERE id = 99")},
         mustHitOne, false, "COMMIT", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets t through scratch before each case, outside any transaction.
        scratch().exec(QStringLiteral("DELETE FROM t WHERE id = 9; UPDATE t SET v = 'one' WHERE id = 1"));
        run(QStringLiteral("BEGIN"));
        run(QStringLiteral("UPDATE t SET v = 'mine' WHERE id = 1"));
        std::optional<BatchEnd> end;
        // The coroutine records the batch's end state, so the test can check it is
        // InUserTransaction when the batch succeeds.
        const auto error = errorOf([&]() -> QCoro::Task<void> {
            end = co_await db.executeInTransaction(c.batch, c.options);
        }());
        EXPECT_EQ(!error, c.batchSucceeds) << error.value_or(QString()).toStdString();
        if (c.batchSucceeds)
            EXPECT_EQ(end, BatchEnd::InUserTransaction);
        // The user's transaction is open and intact either way.
        EXPECT_EQ(db.transactionState(), SessionTransaction::Open);
        EXPECT_EQ(cellText(run(QStringLiteral("SELECT v FROM t WHERE id = 1")), 0, 0), QStringLiteral("mine"));
        // Outside it, nothing is seen before the user's transaction ends.
        EXPECT_EQ(count(QStringLiteral("id = 9")), QStringLiteral("0"));
        run(QString::fromLatin1(c.end));
        EXPECT_EQ(count(QStringLiteral("id = 9")), QString::fromLatin1(c.ninesAfter));
        // The user's own change survives only a COMMIT.
        EXPECT_EQ(count(QStringLiteral("v = 'mine'")), QLatin1String(c.end) == QLatin1String("COMMIT") ? "1" : "0");
    }

    run(QStringLiteral("BEGIN"));
    ASSERT_TRUE(errorOf(db.execute(QStringLiteral("SELECT 1/0"))));
    // In a failed transaction the batch is refused before anything is sent, and the state stays
    // Failed.
    const auto refused =
        errorOf(db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO t VALUES (8, 'eight')")}));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("has failed"))) << refused->toStdString();
    EXPECT_EQ(db.transactionState(), SessionTransaction::Failed);
    run(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(count(QStringLiteral("id = 8")), QStringLiteral("0"));
}

TEST_F(DatabaseServiceTransactions, StatementsThatMustHitOneRow)
{
    TransactionOptions options;
    options.origin = SqlOrigin::Generated;
    // Both statements must change exactly one row. The second changes none, so the whole batch is
    // rolled back, including the first update.
    options.exactlyOneRow = {0, 1};
    const QString missing = QStringLiteral("UPDATE t SET v = 'x' WHERE id = 99");
    auto error = errorOf(db.executeInTransaction(
        QStringList{QStringLiteral("UPDATE t SET v = 'changed' WHERE id = 1"), missing}, options));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("affected 0 rows"))) << error->toStdString();
    // The error ends with the text of the statement that broke the rule.
    EXPECT_TRUE(error->endsWith(missing));
    EXPECT_EQ(count(QStringLiteral("v = 'changed'")), QStringLiteral("0"));

    options.exactlyOneRow = {0};
    // Deleting 2 rows breaks the rule too, and both rows stay.
    error = errorOf(db.executeInTransaction(QStringList{QStringLiteral("DELETE FROM t WHERE id > 0")}, options));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("affected 2 rows")));
    EXPECT_EQ(count(), QStringLiteral("2"));

    // Statements without the requirement may hit any number of rows.
    options.exactlyOneRow = {1};
    EXPECT_EQ(errorOf(db.executeInTransaction(QStringList{QStringLiteral("UPDATE t SET v = 'all'"),
                                                          QStringLiteral("DELETE FROM t WHERE id = 2")},
                                              options)),
              std::nullopt);
    EXPECT_EQ(count(), QStringLiteral("1"));
}

TEST_F(DatabaseServiceTransactions, ConcurrentCallsRunInOrderAndNeverInsideATransaction)
{
    // All four calls are made before any is awaited, so each waits behind the one before.
    auto first = db.execute(QStringLiteral("INSERT INTO log (v) SELECT 1 FROM pg_sleep(0.2)"));
    auto batch = db.executeInTransaction(QStringList{QStringLiteral("INSERT INTO t VALUES (3, 'a')"),
                                                     QStringLiteral("SELECT pg_sleep(0.3)"),
                                                     QStringLiteral("INSERT INTO t VALUES (4, 'b')")});
    // Started while the batch waits: had it landed inside the transaction it
    // would see one new row (its own transaction's), or be rolled back with it.
    auto during = db.execute(QStringLiteral("SELECT count(*) FROM t"));
    auto last = db.execute(QStringLiteral("INSERT INTO log (v) VALUES (2)"));

    EXPECT_EQ(errorOf(std::move(batch)), std::nullopt);
    // The count sees 4 rows: the 2 original ones plus 3 and 4, committed by the batch before this
    // statement ran.
    EXPECT_EQ(cellText(TestTask::run(std::move(during)), 0, 0), QStringLiteral("4"));
    TestTask::run(std::move(first));
    TestTask::run(std::move(last));
    // The log rows arrive in call order, 1 then 2.
    EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT string_agg(v::text, ',' ORDER BY seq) FROM log")),
              QStringLiteral("1,2"));
}

// ---- Cancel and disconnect while a statement runs ------------------------------

class DatabaseServiceInterrupts : public ConnectedDb
{
};

// A statement left alone would end well: only a cancel ends it with 57014.
TEST_F(DatabaseServiceInterrupts, CancelStopsARunningStatement)
{
    auto sleeper = db.execute(QStringLiteral("SELECT pg_sleep(10)"));
    // Waits until the server is actually running the sleep, so the cancel has something to end.
    ASSERT_TRUE(PgTestServer::waitForActive(*db.backendPID()));
    TestTask::run(db.cancelCurrentQuery());
    EXPECT_EQ(sqlStateOf(std::move(sleeper)), QStringLiteral("57014"));
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT 1")), 0, 0), QStringLiteral("1"));
}

// A statement left alone would end well, and its session would outlive the
// wait below by far: the closed text and the session's end tell that the
// disconnect cut it off.
TEST_F(DatabaseServiceInterrupts, DisconnectEndsARunningStatement)
{
    // Read while still connected; it is used after the disconnect to watch the server session.
    const qint32 pid = db.backendPID().value_or(0);
    auto sleeper = db.execute(QStringLiteral("SELECT pg_sleep(120)"));
    // Queued behind the sleeper, this statement is cut off as well.
    auto queued = db.execute(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(PgTestServer::waitForActive(pid, QStringLiteral("SELECT pg_sleep")));
    db.disconnect();
    EXPECT_FALSE(db.isConnected());
    EXPECT_EQ(errorOf(std::move(sleeper)), kClosedText);
    EXPECT_EQ(errorOf(std::move(queued)), kClosedText);
    EXPECT_EQ(tavruneErrorOf(db.execute(QStringLiteral("SELECT 1")))->kind(), TavruneError::Kind::NotConnected);

    // The abandoned statement does not go on running on the server either.
    EXPECT_TRUE(test_support::waitUntil(
        [&] {
            // Polls pg_stat_activity on a separate connection until the backend is gone.
            return PgTestServer::scalar(QStringLiteral("postgres"),
                                        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid))
                == QStringLiteral("0");
        }));
}

TEST_F(DatabaseServiceInterrupts, ConnectWhileAStatementRunsSwitchesCleanly)
{
    auto sleeper = db.execute(QStringLiteral("SELECT pg_sleep(10)"));
    ASSERT_TRUE(PgTestServer::waitForActive(*db.backendPID(), QStringLiteral("SELECT pg_sleep")));
    // The new connect replaces the busy connection; the sleeper ends with the closed text, and the
    // new session is in postgres.
    TestTask::run(db.connect(PgTestServer::config(), QString()));
    EXPECT_EQ(errorOf(std::move(sleeper)), kClosedText);
    EXPECT_EQ(cellText(run(QStringLiteral("SELECT current_database()")), 0, 0), QStringLiteral("postgres"));
}

TEST_F(DatabaseServiceInterrupts, ServiceDestroyedWhileAStatementRuns)
{
    auto service = std::make_unique<DatabaseService>();
    TestTask::run(service->connect(scratch().config(), QString()));
    auto sleeper = service->execute(QStringLiteral("SELECT pg_sleep(10)"));
    auto batch = service->executeInTransaction(QStringList{QStringLiteral("SELECT 1")});
    ASSERT_TRUE(PgTestServer::waitForActive(*service->backendPID(), QStringLiteral("SELECT pg_sleep")));
    // Destroying the service ends both the running statement and the batch waiting behind it.
    service.reset();
    EXPECT_EQ(errorOf(std::move(sleeper)), kClosedText);
    EXPECT_EQ(errorOf(std::move(batch)), kClosedText);
}

// Stop ends one owner's statements and nobody else's: those still waiting
// are not sent, the running one is cancelled on the server, and the
// statements of other owners around them run as they would have.
TEST_F(DatabaseServiceInterrupts, StopEndsOneOwnersStatementsOnly)
{
    run(QStringLiteral("CREATE TABLE log (who text)"));
    // Two distinct owners; a statement given no owner belongs to neither.
    const StatementOwner mine = DatabaseService::newOwner();
    const StatementOwner theirs = DatabaseService::newOwner();
    auto running = db.execute(QStringLiteral("INSERT INTO log SELECT 'mine running' FROM pg_sleep(10)"),
                              SqlOrigin::User, mine);
    auto theirsQueued = db.execute(QStringLiteral("INSERT INTO log VALUES ('theirs')"), SqlOrigin::User, theirs);
    auto mineQueued = db.execute(QStringLiteral("INSERT INTO log VALUES ('mine queued')"), SqlOrigin::User, mine);
    auto nobodys = db.execute(QStringLiteral("INSERT INTO log VALUES ('nobody''s')"));
    // Waits until the first INSERT is running on the server.
    ASSERT_TRUE(PgTestServer::waitForActive(*db.backendPID(), QStringLiteral("INSERT")));

    db.stop(theirs + 1000); // an owner with nothing on its way: nothing happens
    db.stop(mine);
    // Cancelled at our request: said so before the server's words.
    const auto cancelled = databaseErrorOf(std::move(running));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->sqlState(), QStringLiteral("57014"));
    EXPECT_TRUE(cancelled->cancelRequested());
    EXPECT_TRUE(cancelled->readableText().startsWith(QStringLiteral("You stopped the statement.\n")))
        << cancelled->readableText().toStdString();
    const auto queued = databaseErrorOf(std::move(mineQueued));
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->sqlState(), QStringLiteral("57014"));
    EXPECT_EQ(queued->readableText(), QStringLiteral("The statement was stopped before it was sent"));
    EXPECT_EQ(errorOf(std::move(theirsQueued)), std::nullopt);
    EXPECT_EQ(errorOf(std::move(nobodys)), std::nullopt);
    // Only the other owner's row and the ownerless row were written.
    EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT string_agg(who, ',' ORDER BY who) FROM log")),
              QStringLiteral("nobody's,theirs"));
}

// A cancel request reaches the server a moment after it is sent: the next
// statement is never sent before it has been carried out, so however the
// two meet, the stop never ends another owner's statement. Run many times
// with the stop at every moment of the stopped statement's short life.
TEST_F(DatabaseServiceInterrupts, AStopNeverReachesTheNextStatement)
{
    const StatementOwner mine = DatabaseService::newOwner();
    const StatementOwner theirs = DatabaseService::newOwner();
    int stopped = 0;
    // Waits of 0 to 5 ms put the stop before, during and after the 2 ms statement.
    for (int i = 0; i < 150; ++i) {
        auto short_ = db.execute(QStringLiteral("SELECT pg_sleep(0.002)"), SqlOrigin::User, mine);
        auto next = db.execute(QStringLiteral("SELECT pg_sleep(0.02), 1"), SqlOrigin::User, theirs);
        // From at once to well after the short statement ended.
        QTest::qWait(i % 6);
        db.stop(mine);
        if (errorOf(std::move(short_)))
            ++stopped;
        const auto error = errorOf(std::move(next));
        // Over all rounds, theirs must succeed in every one.
        ASSERT_EQ(error, std::nullopt) << "round " << i;
    }
    EXPECT_GT(stopped, 0) << "some stops came while the statement ran";
}

} // namespace
