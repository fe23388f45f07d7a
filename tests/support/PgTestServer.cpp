/*
 * Reaches the test PostgreSQL server through libpq, with host, port and users taken from
 * TVR_TEST_* environment variables or their defaults. exec() and scalar() each open a fresh
 * connection to the named database and close it on return through ConnCloser. Any failure is
 * thrown as std::runtime_error. ScratchDatabase creates a uniquely named database on construction
 * and force-drops it on destruction, so tests do not see each other's data.
 */
#include "PgTestServer.h"

#include "services/sql/SQLBuilder.h"
#include "support/WaitUntil.h"

#include <QUuid>

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

namespace {

// A variable that is set but empty yields the empty string, not the fallback.
QString env(const char *name, const QString &fallback = {})
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

struct ConnCloser
{
    void operator()(PGconn *c) const { PQfinish(c); }
};

std::unique_ptr<PGconn, ConnCloser> open(const QString &database)
{
    const QByteArray host = PgTestServer::host().toUtf8();
    const QByteArray port = QByteArray::number(PgTestServer::port());
    const QByteArray user = PgTestServer::trustUser().toUtf8();
    const QByteArray db = database.toUtf8();
    // Both arrays end in a null entry, as PQconnectdbParams requires. Passing 0 as its last
    // argument keeps dbname from being parsed as a connection string.
    const char *keys[] = {"host", "port", "user", "dbname", "sslmode", "client_encoding", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), db.constData(),
                            "disable",        "UTF8",          nullptr};
    std::unique_ptr<PGconn, ConnCloser> conn(PQconnectdbParams(keys, values, 0));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("test server: ") + (conn ? PQerrorMessage(conn.get()) : "no memory"));
    // Server notices are discarded, so test output is not flooded with them.
    PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
    return conn;
}

} // namespace

namespace PgTestServer {

// An empty TVR_TEST_PGHOST counts as no server, even though host() would then return the empty
// value.
bool available() { return !qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST"); }
QString host() { return env("TVR_TEST_PGHOST", QStringLiteral("127.0.0.1")); }
// A port text that is not a number yields 0.
qint64 port() { return env("TVR_TEST_PGPORT", QStringLiteral("5432")).toLongLong(); }
QString trustUser() { return env("TVR_TEST_PGUSER", QStringLiteral("tvr_trust")); }
QString passwordUser() { return env("TVR_TEST_PGPW_USER", QStringLiteral("tvr_pw")); }
QString password() { return env("TVR_TEST_PGPW_PASSWORD"); }

ConnectionConfig config(const QString &database)
{
    ConnectionConfig c;
    c.name = QStringLiteral("test");
    c.host = host();
    c.port = port();
    c.database = database;
    c.username = trustUser();
    c.useTLS = false;
    return c;
}

ConnectionConfig passwordConfig(const QString &database)
{
    ConnectionConfig c = config(database);
    c.username = passwordUser();
    return c;
}

// Statements that return rows or nothing pass. Any other result status throws with the server's
// message.
void exec(const QString &database, const QString &sql)
{
    auto conn = open(database);
    PGresult *result = PQexec(conn.get(), sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        throw std::runtime_error("test server: " + message);
}

// Polls pg_stat_activity from the postgres database until the backend pid is in the given state.
// When query is non-empty, the backend's statement must also start with it.
bool waitForState(qint32 pid, const QString &state, const QString &query)
{
    QString sql = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 AND state = %2")
                      .arg(pid)
                      .arg(SQLBuilder::quoteLiteral(state));
    if (!query.isEmpty())
        sql += QStringLiteral(" AND starts_with(query, %1)").arg(SQLBuilder::quoteLiteral(query));
    // Each poll opens a new connection through scalar().
    return test_support::waitUntil([&] { return scalar(QStringLiteral("postgres"), sql) == QStringLiteral("1"); });
}

QString scalar(const QString &database, const QString &sql)
{
    auto conn = open(database);
    PGresult *result = PQexec(conn.get(), sql.toUtf8().constData());
    QString out;
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
    const std::string message = PQresultErrorMessage(result);
    // A result without rows or columns gives an empty string.
    if (ok && PQntuples(result) > 0 && PQnfields(result) > 0)
        out = QString::fromUtf8(PQgetvalue(result, 0, 0));
    PQclear(result);
    if (!ok)
        throw std::runtime_error("test server: " + message);
    return out;
}

} // namespace PgTestServer

// The name is "tvr_t_" followed by the first 16 hex digits of a fresh UUID.
ScratchDatabase::ScratchDatabase(const QString &setupSql, const QString &createOptions)
    : m_name(QStringLiteral("tvr_t_") + QUuid::createUuid().toString(QUuid::Id128).left(16))
{
    // trimmed() removes the trailing space left when createOptions is empty.
    PgTestServer::exec(QStringLiteral("postgres"),
                       QStringLiteral("CREATE DATABASE \"%1\" %2").arg(m_name, createOptions).trimmed());
    if (!setupSql.isEmpty())
        exec(setupSql);
}

// FORCE ends the sessions still connected to the database, so the drop can succeed. Failures are
// swallowed because a destructor must not throw.
ScratchDatabase::~ScratchDatabase()
{
    try {
        PgTestServer::exec(QStringLiteral("postgres"),
                           QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_name));
    } catch (const std::exception &) {
        // A leftover scratch database dies with the throwaway cluster.
    }
}
