#include "services/db/PgOwnStatement.h"

#include "services/db/PgSession.h"

namespace {
// The savepoint within which the application's own statements run inside the
// user's block. A user's savepoint of the same name is left alone: the newest
// of a name is the one released or rolled back to, and this one lasts for one
// operation only.
constexpr const char *kOwnSavepoint = "SAVEPOINT tavrune_own";
constexpr const char *kReleaseOwnSavepoint = "RELEASE SAVEPOINT tavrune_own";
constexpr const char *kRollbackToOwnSavepoint = "ROLLBACK TO SAVEPOINT tavrune_own";
} // namespace

PgOwnStatement::PgOwnStatement(PgSession &session)
    : m_session(session)
{
}

QueryResult PgOwnStatement::run(const QByteArray &sql)
{
    const SessionTransaction before = m_session.transactionState();
    try {
        if (before == SessionTransaction::Open)
            return runWithinSavepoint(sql);
        const SessionSettings::Changes changes = m_session.settingsChanges(SessionSettings::Use::Read);
        if (changes.empty())
            return m_session.run(sql, true, PgSession::Stoppable::Yes, PgSession::Rows::Bounded);
        m_session.run("BEGIN", false);
        try {
            m_session.run(SessionSettings::setLocal(changes), false);
            QueryResult result = m_session.run(sql, true, PgSession::Stoppable::Yes, PgSession::Rows::Bounded);
            m_session.run("COMMIT", false);
            return result;
        } catch (const DatabaseError &) {
            m_session.rollbackQuietly();
            throw;
        }
    } catch (const DatabaseError &error) {
        m_session.m_settings.reset();
        // Inside the user's block the user's transaction went with the
        // session: that is the user's news, not this statement's.
        if (m_session.lostUnder(before))
            m_session.noteLostTransaction(error, before);
        throw;
    } catch (...) {
        m_session.m_settings.reset();
        throw;
    }
}

QueryResult PgOwnStatement::runWithinSavepoint(const QByteArray &sql)
{
    m_session.run(kOwnSavepoint, false);
    try {
        // Read (when unknown) and set inside the savepoint: whatever fails
        // here is rolled back with it.
        const SessionSettings::Changes changes = m_session.settingsChanges(SessionSettings::Use::Read);
        if (!changes.empty())
            m_session.run(SessionSettings::setLocal(changes), false);
        QueryResult result = m_session.run(sql, true, PgSession::Stoppable::Yes, PgSession::Rows::Bounded);
        // Local values set in a savepoint outlive its release: the user's own
        // are put back the same way, so the block ends (committed or rolled
        // back) with the values it would have had.
        if (!changes.empty())
            m_session.run(SessionSettings::setLocal(m_session.m_settings->restoring(changes)), false);
        m_session.run(kReleaseOwnSavepoint, false);
        return result;
    } catch (const DatabaseError &) {
        leaveSavepointQuietly();
        throw;
    }
}

void PgOwnStatement::leaveSavepointQuietly()
{
    if (m_session.m_closing.load() || m_session.isLost())
        return;
    try {
        m_session.run(kRollbackToOwnSavepoint, false);
        m_session.run(kReleaseOwnSavepoint, false);
    } catch (const DatabaseError &) {
    }
}
