#pragma once

#include "models/AppSettings.h"

#include <QString>

// The throwaway PostgreSQL server of the test run (scripts/pg-cluster.sh),
// described by TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER (a trust
// superuser), TVR_TEST_PGPW_USER and TVR_TEST_PGPW_PASSWORD (a password role).
//
// Tests that need it start with TVR_REQUIRE_PG(); without the variables they
// are skipped with a message, so a bare build still runs.
namespace PgTestServer {

bool available();
QString host();
qint64 port();
QString trustUser();
QString passwordUser();
QString password();

// A configuration for the trust role on database.
ConnectionConfig config(const QString &database = QStringLiteral("postgres"));
// A configuration for the password role on database.
ConnectionConfig passwordConfig(const QString &database = QStringLiteral("postgres"));

// Runs sql (one or several statements) synchronously as the trust role on
// database; throws std::runtime_error with the server's message on failure.
void exec(const QString &database, const QString &sql);
// The first cell of the first row of a query, or an empty text.
QString scalar(const QString &database, const QString &sql);

// Waits (running the event loop) until the server process pid is in state
// ("active", "idle in transaction", ...), and, when query is given, runs a
// statement starting with it; false when that did not happen in time.
bool waitForState(qint32 pid, const QString &state, const QString &query = {});
inline bool waitForActive(qint32 pid, const QString &query = {}) { return waitForState(pid, QStringLiteral("active"), query); }

} // namespace PgTestServer

// A uniquely named database created for one test and dropped (forcing out
// any remaining connection) when the object goes away.
class ScratchDatabase
{
public:
    // Creates the database and runs setupSql in it when not empty.
    // createOptions follow CREATE DATABASE name (for example an encoding).
    explicit ScratchDatabase(const QString &setupSql = {}, const QString &createOptions = {});
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    const QString &name() const { return m_name; }
    ConnectionConfig config() const { return PgTestServer::config(m_name); }
    void exec(const QString &sql) const { PgTestServer::exec(m_name, sql); }
    QString scalar(const QString &sql) const { return PgTestServer::scalar(m_name, sql); }

private:
    QString m_name;
};

#define TVR_REQUIRE_PG()                                                                                             \
    do {                                                                                                             \
        if (!PgTestServer::available())                                                                              \
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set; start a server with scripts/pg-cluster.sh";                  \
    } while (0)
