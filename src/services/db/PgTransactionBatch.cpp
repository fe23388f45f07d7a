#include "services/db/PgTransactionBatch.h"

#include "services/db/PgErrors.h"
#include "services/db/PgSession.h"

#include <libpq-fe.h>

#include <optional>

PgTransactionBatch::PgTransactionBatch(PgSession &session)
    : m_session(session)
{
}

namespace {
constexpr const char *kBatchSavepoint = "SAVEPOINT tavrune_batch";
constexpr const char *kReleaseBatchSavepoint = "RELEASE SAVEPOINT tavrune_batch";
constexpr const char *kRollbackToBatchSavepoint = "ROLLBACK TO SAVEPOINT tavrune_batch";
} // namespace

QueryResult PgTransactionBatch::runOne(const QByteArray &sql, PgSession::Stoppable stoppable)
{
    try {
        QueryResult result = m_session.run(sql, false, stoppable);
        m_messages.append(result.messages);
        return result;
    } catch (const DatabaseError &error) {
        m_messages.append(error.messages());
        throw;
    }
}

void PgTransactionBatch::passCommitPoint(const std::function<void()> &commitSent)
{
    if (!m_session.m_gate.passCommitPoint())
        throw PgErrors::stopped();
    if (commitSent)
        commitSent();
}

void PgTransactionBatch::runStatements(const QStringList &statements, const QSet<int> &exactlyOneRow)
{
    for (int i = 0; i < statements.size(); ++i) {
        QueryResult result;
        try {
            result = runOne(statements.at(i).toUtf8(), PgSession::Stoppable::Yes);
        } catch (DatabaseError &error) {
            error.setFailedStatement(i);
            throw;
        }
        if (exactlyOneRow.contains(i) && result.affectedRows != std::optional<qint64>(1)) {
            const QString count = result.affectedRows ? QString::number(*result.affectedRows) : QStringLiteral("?");
            const InterfaceText text{
                QStringLiteral("The statement affected %1 rows instead of exactly one, so nothing was committed "
                               "(the row may have been changed or deleted meanwhile)\n%2"),
                QStringLiteral("语句影响了 %1 行而不是 1 行，未提交任何更改（该行可能已被修改或删除）\n%2")};
            DatabaseError error(DatabaseError::Kind::Other, text.arg(count, statements.at(i)));
            error.setFailedStatement(i);
            throw error;
        }
    }
}

BatchOutcome PgTransactionBatch::run(const QStringList &statements, const QSet<int> &exactlyOneRow,
                                     bool guardSettings, const std::function<void()> &commitSent)
{
    if (statements.isEmpty())
        return BatchEnd::Committed;
    try {
        return runUnit(statements, exactlyOneRow, guardSettings, commitSent);
    } catch (DatabaseError &error) {
        // What the server said before the failure explains it at times (a
        // trigger's notice): it goes with the error.
        error.setMessages(m_messages);
        throw;
    }
}

BatchOutcome PgTransactionBatch::runUnit(const QStringList &statements, const QSet<int> &exactlyOneRow,
                                         bool guardSettings, const std::function<void()> &commitSent)
{
    if (!m_session.m_conn || PQtransactionStatus(m_session.m_conn) == PQTRANS_UNKNOWN)
        throw PgErrors::connectionLost();
    // The user's transaction went with an earlier session, and the user has
    // not been told: the work may have been meant for it, so it does not run
    // on its own (the news stays for the user's next statement).
    if (m_session.m_lostInTransaction)
        throw PgErrors::transactionLost(m_session.m_lostReason);
    if (PQtransactionStatus(m_session.m_conn) == PQTRANS_INERROR)
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("The transaction open in this session has failed (one of "
                                                         "its statements raised an error); end it with ROLLBACK "
                                                         "first. Nothing was sent."),
                                          QStringLiteral("当前会话中未结束的事务已失败（其中一条语句出错），"
                                                         "请先执行 ROLLBACK 结束它。未发送任何语句。")});
    // A trigger may change a setting for the session: what a reading
    // carries over is read again.
    m_session.m_carried.reset();
    if (m_session.inTransaction())
        return runInsideUserTransaction(statements, exactlyOneRow, guardSettings, commitSent);
    const SessionSettings::Changes changes =
        guardSettings ? m_session.settingsChanges(SessionSettings::Use::Write) : SessionSettings::Changes();
    runOne("BEGIN");
    try {
        if (!changes.empty())
            runOne(SessionSettings::setLocal(changes));
        runStatements(statements, exactlyOneRow);
        passCommitPoint(commitSent);
    } catch (const DatabaseError &) {
        m_session.rollbackQuietly();
        throw;
    }
    // Until COMMIT is sent, a lost connection has committed nothing.
    if (m_session.m_closing.load())
        throw PgErrors::closed();
    QueryResult commit;
    try {
        commit = runOne("COMMIT");
    } catch (const DatabaseError &) {
        // Sent but unanswered: the server may have committed or not.
        if (m_session.m_closing.load() || PQstatus(m_session.m_conn) != CONNECTION_OK || m_session.isLost())
            throw PgErrors::commitOutcomeUnknown();
        m_session.rollbackQuietly();
        throw;
    }
    // COMMIT of a failed transaction answers ROLLBACK: nothing was kept.
    if (commit.commandTag != QLatin1String("COMMIT"))
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("The server rolled the transaction back (it answered %1 "
                                                         "to COMMIT)"),
                                          QStringLiteral("服务器回滚了事务（COMMIT 的回应为 %1）")}
                                .arg(commit.commandTag));
    return BatchOutcome(BatchEnd::Committed, m_messages);
}

BatchOutcome PgTransactionBatch::runInsideUserTransaction(const QStringList &statements,
                                                          const QSet<int> &exactlyOneRow, bool guardSettings,
                                                          const std::function<void()> &commitSent)
{
    try {
        runOne(kBatchSavepoint);
        try {
            // Read (when unknown) and set inside the savepoint; local values
            // outlive its release, so the user's own are put back before it.
            const SessionSettings::Changes changes =
                guardSettings ? m_session.settingsChanges(SessionSettings::Use::Write) : SessionSettings::Changes();
            if (!changes.empty())
                runOne(SessionSettings::setLocal(changes));
            runStatements(statements, exactlyOneRow);
            if (!changes.empty())
                runOne(SessionSettings::setLocal(m_session.m_settings->restoring(changes)));
            // A stop until here rolls back to the savepoint; the release
            // keeps the work in the user's transaction.
            passCommitPoint(commitSent);
            runOne(kReleaseBatchSavepoint);
        } catch (const DatabaseError &) {
            if (!m_session.m_closing.load() && !m_session.isLost()) {
                try {
                    m_session.run(kRollbackToBatchSavepoint, false);
                    m_session.run(kReleaseBatchSavepoint, false);
                } catch (const DatabaseError &) {
                }
            }
            throw;
        }
    } catch (const DatabaseError &error) {
        // The user's transaction went with the session: the batch says so,
        // and the user's next statement is told too.
        if (!m_session.m_closing.load() && m_session.isLost()) {
            m_session.noteLostTransaction(error, SessionTransaction::Open);
            throw PgErrors::transactionLostUnder(error);
        }
        throw;
    }
    return BatchOutcome(BatchEnd::InUserTransaction, m_messages);
}
