#include "services/db/UserSessionTracker.h"

#include "services/db/PgSession.h"
#include "services/sql/SessionEffects.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One row, one JSON text: session_user, current_user, the temporary
// relations and functions, the prepared statements, the channels, the
// advisory locks held and the cursors WITH HOLD. Every name from pg_catalog,
// whatever search_path says.
constexpr const char *kServerState =
    "SELECT pg_catalog.json_build_array(session_user, current_user,\n"
    "  ARRAY(SELECT c.relname::text FROM pg_catalog.pg_class c\n"
    "        WHERE c.relnamespace = pg_catalog.pg_my_temp_schema()\n"
    "          AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') ORDER BY c.oid),\n"
    "  ARRAY(SELECT p.proname::text FROM pg_catalog.pg_proc p\n"
    "        WHERE p.pronamespace = pg_catalog.pg_my_temp_schema() ORDER BY p.oid),\n"
    "  ARRAY(SELECT s.name FROM pg_catalog.pg_prepared_statements s WHERE s.from_sql\n"
    "        ORDER BY s.prepare_time, s.name),\n"
    "  ARRAY(SELECT pg_catalog.pg_listening_channels()),\n"
    "  (SELECT pg_catalog.count(*) FROM pg_catalog.pg_locks l\n"
    "   WHERE l.locktype = 'advisory' AND l.pid = pg_catalog.pg_backend_pid() AND l.granted),\n"
    "  ARRAY(SELECT k.name FROM pg_catalog.pg_cursors k WHERE k.is_holdable\n"
    "        ORDER BY k.creation_time, k.name))::text";

QStringList texts(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &item : value.toArray())
        out << item.toString();
    return out;
}

void addOnce(QStringList &list, const QString &value)
{
    if (!list.contains(value))
        list.append(value);
}

} // namespace

void UserSessionTracker::enable(PgSession &session)
{
    m_enabled = true;
    sessionOpened(session);
}

void UserSessionTracker::sessionOpened(PgSession &session)
{
    m_identity = SessionIdentity{};
    m_settings.clear();
    m_settingsAtBlockStart.clear();
    m_localSettings.clear();
    m_server = SessionChanges{};
    m_possiblyChanged = false;
    m_readPending = false;
    m_blockTouched = false;
    m_lossTold = false;
    if (!m_enabled)
        return;
    m_readPending = !readServerState(session);
}

bool UserSessionTracker::readServerState(PgSession &session)
{
    if (session.transactionState() == SessionTransaction::Failed) {
        m_identity.certain = false;
        return false;
    }
    QueryResult result;
    try {
        result = session.runOwn(kServerState);
    } catch (const DatabaseError &) {
        // Stopped, refused, or cut off by the loss of the session (which the
        // next operation finds): the user's statement keeps its outcome.
        m_identity.certain = false;
        return false;
    }
    const auto text = result.rows.rowCount() == 1 ? result.rows.value(0, 0) : std::nullopt;
    const QJsonArray row = text ? QJsonDocument::fromJson(text->toUtf8()).array() : QJsonArray();
    if (row.size() != 8) {
        m_identity.certain = false;
        return false;
    }
    m_identity.sessionUser = row[0].toString();
    m_identity.currentUser = row[1].toString();
    // The first read of a session comes before any statement of the user's.
    if (m_identity.loginUser.isEmpty())
        m_identity.loginUser = m_identity.sessionUser;
    m_identity.certain = true;
    m_server.temporaryRelations = texts(row[2]);
    m_server.temporaryFunctions = texts(row[3]);
    m_server.preparedStatements = texts(row[4]);
    m_server.listenChannels = texts(row[5]);
    m_server.advisoryLocks = row[6].toInt();
    m_server.holdCursors = texts(row[7]);
    return true;
}

bool UserSessionTracker::holdsServerState() const
{
    return !m_server.temporaryRelations.isEmpty() || !m_server.temporaryFunctions.isEmpty()
        || !m_server.preparedStatements.isEmpty() || !m_server.listenChannels.isEmpty() || m_server.advisoryLocks > 0
        || !m_server.holdCursors.isEmpty() || m_identity.sessionUser != m_identity.loginUser
        || m_identity.currentUser != m_identity.sessionUser;
}

void UserSessionTracker::applySettings(const SessionEffects &effects, bool inBlockNow)
{
    if (effects.resetAll) {
        m_settings.clear();
        m_localSettings.clear();
    }
    for (const QString &name : effects.settingsReset) {
        m_settings.removeAll(name);
        m_localSettings.removeAll(name);
    }
    for (const QString &name : effects.settingsSet) {
        addOnce(m_settings, name);
        // A session value set in the block replaces the local one.
        m_localSettings.removeAll(name);
    }
    // Outside a block SET LOCAL changes nothing.
    if (inBlockNow) {
        for (const QString &name : effects.localSettingsSet)
            addOnce(m_localSettings, name);
    }
}

void UserSessionTracker::afterStatement(PgSession &session, const SessionEffects &effects, SessionTransaction before,
                                        const QueryResult *result, bool serverError)
{
    if (!m_enabled || session.isClosingOrLost())
        return;
    const bool inBlockBefore = before != SessionTransaction::None;
    const SessionTransaction now = session.transactionState();
    const bool inBlockNow = now != SessionTransaction::None;
    const QString tag = result ? result->commandTag : QString();
    if (result)
        applySettings(effects, inBlockNow);
    // A statement that failed may have done part of its work; in a failed
    // block the server refuses every statement unread.
    if (effects.possiblyChanged && (result || (serverError && before != SessionTransaction::Failed)))
        m_possiblyChanged = true;

    // COMMIT keeps what the block set, ROLLBACK (also a COMMIT the server
    // answered with ROLLBACK, a failed COMMIT) drops it; AND CHAIN opens the
    // next block at once.
    const bool chained = inBlockBefore && inBlockNow
        && (tag == QLatin1String("COMMIT") || tag == QLatin1String("ROLLBACK"));
    const bool blockEnded = (inBlockBefore && !inBlockNow) || chained;
    if (blockEnded) {
        if (tag != QLatin1String("COMMIT"))
            m_settings = m_settingsAtBlockStart;
        m_localSettings.clear();
        m_settingsAtBlockStart = m_settings;
    } else if (!inBlockNow) {
        m_localSettings.clear();
        m_settingsAtBlockStart = m_settings;
    }

    const bool ran = result || (serverError && before != SessionTransaction::Failed);
    const bool statementTouched = ran
        && (effects.touchesServerState() || effects.possiblyChanged
            || (effects.dropsOrAlters && holdsServerState()));
    const bool read = m_readPending || statementTouched || (blockEnded && (m_blockTouched || holdsServerState()));
    if (blockEnded)
        m_blockTouched = false;
    if (inBlockNow && statementTouched)
        m_blockTouched = true;
    if (read)
        m_readPending = !readServerState(session);
}

SessionChanges UserSessionTracker::changes() const
{
    SessionChanges out = m_server;
    out.settings = m_settings;
    for (const QString &name : m_localSettings)
        addOnce(out.settings, name);
    if (!m_identity.loginUser.isEmpty() && m_identity.sessionUser != m_identity.loginUser)
        out.sessionAuthorization = m_identity.sessionUser;
    if (m_identity.currentUser != m_identity.sessionUser)
        out.role = m_identity.currentUser;
    out.possiblyChanged = m_possiblyChanged;
    return out;
}

SessionChanges UserSessionTracker::heldBeyondTheBlock() const
{
    SessionChanges held = changes();
    // What a block still open set went with its transaction, which is told
    // of on its own.
    held.settings = m_settingsAtBlockStart;
    return held;
}

SessionChanges UserSessionTracker::tellLoss()
{
    m_lossTold = true;
    return m_enabled ? heldBeyondTheBlock() : SessionChanges{};
}

void UserSessionTracker::sessionLost()
{
    if (!m_enabled)
        return;
    if (!m_lossTold && !m_news) {
        const SessionChanges held = heldBeyondTheBlock();
        if (!held.isEmpty())
            m_news = held;
    }
    m_lossTold = false;
}

SessionChanges UserSessionTracker::takeNews()
{
    SessionChanges out = m_news.value_or(SessionChanges{});
    m_news.reset();
    return out;
}
