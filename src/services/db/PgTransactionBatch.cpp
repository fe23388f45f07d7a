#include "services/db/PgTransactionBatch.h"

#include "services/db/PgErrors.h"
#include "services/db/PgSession.h"

#include <libpq-fe.h>

#include <optional>

PgTransactionBatch::PgTransactionBatch(PgSession &session)
    : m_session(session)
{
}

void PgTransactionBatch::run(const QStringList &statements, const QSet<int> &exactlyOneRow, bool guardSettings)
{
    if (statements.isEmpty())
        return;
    if (!m_session.m_conn || PQtransactionStatus(m_session.m_conn) == PQTRANS_UNKNOWN)
        throw PgErrors::connectionLost();
    if (m_session.inTransaction())
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("A transaction is already open in this session (BEGIN "
                                                         "without COMMIT or ROLLBACK); end it first. Nothing was "
                                                         "sent."),
                                          QStringLiteral("当前会话已有未结束的事务，请先 COMMIT 或 ROLLBACK，"
                                                         "未发送任何语句。")});
    const SessionSettings::Changes changes =
        guardSettings ? m_session.settingsChanges(SessionSettings::Use::Write) : SessionSettings::Changes();
    m_session.run("BEGIN", false);
    if (!changes.empty()) {
        try {
            m_session.run(SessionSettings::setLocal(changes), false);
        } catch (const DatabaseError &) {
            m_session.rollbackQuietly();
            throw;
        }
    }
    for (int i = 0; i < statements.size(); ++i) {
        QueryResult result;
        try {
            result = m_session.run(statements.at(i).toUtf8(), false);
        } catch (DatabaseError &error) {
            m_session.rollbackQuietly();
            error.setFailedStatement(i);
            throw;
        }
        if (exactlyOneRow.contains(i) && result.affectedRows != std::optional<qint64>(1)) {
            m_session.rollbackQuietly();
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
    // Until COMMIT is sent, a lost connection has committed nothing.
    if (m_session.m_closing.load())
        throw PgErrors::closed();
    QueryResult commit;
    try {
        commit = m_session.run("COMMIT", false);
    } catch (const DatabaseError &) {
        // Sent but unanswered: the server may have committed or not.
        if (m_session.m_closing.load() || PQstatus(m_session.m_conn) != CONNECTION_OK)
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
}
