#include "services/db/PgReading.h"

#include "services/db/PgResultReader.h"
#include "services/db/PgSession.h"

#include <libpq-fe.h>

#include <QElapsedTimer>

PgReading::PgReading(PgSession &session)
    : m_session(session)
{
}

SessionSettings::Changes PgReading::settingsToCarry()
{
    if (m_session.m_carried)
        return *m_session.m_carried;
    // The role as a setting of its own, last, so that what it may not set is
    // set before it.
    const QueryResult result = m_session.run(
        "SELECT name, setting FROM pg_settings\n"
        "WHERE source = 'session' AND context IN ('user', 'superuser')\n"
        "  AND name NOT IN ('application_name', 'client_encoding', 'idle_in_transaction_session_timeout',\n"
        "                   'idle_session_timeout', 'default_transaction_isolation',\n"
        "                   'default_transaction_read_only', 'default_transaction_deferrable')\n"
        "UNION ALL\n"
        "SELECT 'role', current_user::text WHERE current_user <> session_user");
    SessionSettings::Changes out;
    for (qsizetype r = 0; r < result.rows.rowCount(); ++r) {
        const auto name = result.rows.value(r, 0);
        const auto value = result.rows.value(r, 1);
        if (!name || !value)
            continue;
        // What the application set as the session opened, and another
        // session opens with too, is not carried: DateStyle as it was set
        // then, extra_float_digits (every value from 1 writes a float's
        // shortest exact text; below, generated reads raise it anyway),
        // client_connection_check_interval.
        if (*name == QLatin1String("extra_float_digits")
            || *name == QLatin1String("client_connection_check_interval")
            || (*name == QLatin1String("DateStyle") && value->toUtf8() == m_session.m_connectDateStyle))
            continue;
        out.emplace_back(name->toUtf8(), value->toUtf8());
    }
    m_session.m_carried = out;
    return out;
}

QueryResult PgReading::begin(const SessionSettings::Changes &carried, const QByteArray &declare,
                             const QByteArray &fetch)
{
    static const QByteArray beginStatement = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
    if (!carried.empty()) {
        // The values generated reads need are known only once the carried
        // ones are set.
        m_session.run(beginStatement, false);
        m_session.run(SessionSettings::setLocal(carried), false);
        m_session.m_settings.reset();
        const SessionSettings::Changes changes = m_session.settingsChanges(SessionSettings::Use::Read);
        if (!changes.empty())
            m_session.run(SessionSettings::setLocal(changes), false);
        m_session.run(declare, false, PgSession::Stoppable::Yes);
        return m_session.run(fetch, true, PgSession::Stoppable::Yes, PgSession::Rows::Bounded);
    }
    std::vector<QByteArray> statements{beginStatement};
    const SessionSettings::Changes changes = m_session.settingsChanges(SessionSettings::Use::Read);
    if (!changes.empty())
        statements.push_back(SessionSettings::setLocal(changes));
    statements.push_back(declare);
    statements.push_back(fetch);
    return runInOneFlight(statements);
}

QueryResult PgReading::runInOneFlight(const std::vector<QByteArray> &statements)
{
    const PgSession::StatementInFlight inFlight = m_session.startStatement(PgSession::Stoppable::Yes);
    QElapsedTimer clock;
    clock.start();
    if (!PQenterPipelineMode(m_session.m_conn))
        m_session.throwClientError();
    for (const QByteArray &sql : statements) {
        if (!PQsendQueryParams(m_session.m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
            m_session.throwClientError();
    }
    if (!PQpipelineSync(m_session.m_conn))
        m_session.throwClientError();
    QueryResult last;
    std::optional<DatabaseError> failure;
    for (size_t i = 0; i < statements.size(); ++i) {
        PgResultReader::Outcome read = PgResultReader(m_session).readAll(i + 1 == statements.size());
        if (read.failure && !failure)
            failure = std::move(read.failure);
        last = std::move(read.result);
    }
    // The end of the flight, after which the connection leaves pipeline
    // mode as it was.
    m_session.awaitResult();
    if (PGresult *sync = PQgetResult(m_session.m_conn))
        PQclear(sync);
    PQexitPipelineMode(m_session.m_conn);
    if (failure)
        throw *failure;
    last.elapsedMS = double(clock.nsecsElapsed()) / 1e6;
    return last;
}

void PgReading::setUp(std::chrono::milliseconds idleBound)
{
    if (idleBound.count() > 0 && m_session.serverVersion() >= 90600)
        m_session.run("SET idle_in_transaction_session_timeout = " + QByteArray::number(qint64(idleBound.count())), false);
    if (m_session.serverVersion() >= 110000)
        m_session.run("SET jit = off", false);
}
