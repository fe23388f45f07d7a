/*
 * Turns libpq's reports into DatabaseError values and builds the fixed errors the worker raises
 * itself, each with an English and a Chinese text. fromResult prefers the server's own error
 * fields and falls back to fromClientText for libpq's plain text. fromClientText drops libpq's
 * lines about a closed connection and tags the error with SQLSTATE 08006. The session-loss errors
 * are assembled from fixed sentences joined with InterfaceText's +: the two helpers below add what
 * else was lost and the server's reason, or nothing when there is none.
 */
#include "services/db/PgErrors.h"

#include "services/db/PgConnectSettings.h"

#include <libpq-fe.h>

#include <QStringList>

namespace {

// The server's words on why the session ended, on a line of their own.
InterfaceText withReason(const std::optional<DatabaseError> &reason)
{
    // No reason adds nothing, so callers can always append the result.
    if (!reason)
        return InterfaceText::same(QString());
    // The reason goes on its own line after the composed sentences, in each language.
    const InterfaceText text = reason->readable();
    return InterfaceText{QLatin1Char('\n') + text.en, QLatin1Char('\n') + text.zh};
}

// What else the session held of the user's, as a sentence of its own; empty
// when nothing.
InterfaceText alsoLostText(const SessionChanges &alsoLost)
{
    // An empty SessionChanges adds nothing, so the fixed sentences join with no stray space or
    // punctuation.
    if (alsoLost.isEmpty())
        return InterfaceText::same(QString());
    const InterfaceText items = alsoLost.summary();
    return InterfaceText{QStringLiteral(" Also lost with the session: %1.").arg(items.en),
                         QStringLiteral("随会话一同丢失的还有：%1。").arg(items.zh)};
}

} // namespace

QString PgErrors::trimmedClientText(const char *text)
{
    QString out = QString::fromUtf8(text ? text : "");
    // Strips trailing line breaks and spaces in any order: "x\n \n" ends as "x". A null pointer
    // yields an empty string.
    while (out.endsWith(QLatin1Char('\n')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

DatabaseError PgErrors::fromClientText(const QString &text)
{
    QStringList kept;
    // libpqLines is true from the "server closed" line through the tab-indented lines after it,
    // which continue libpq's explanation. lost stays set for the rest of the text.
    bool libpqLines = false;
    bool lost = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1StringView("server closed the connection unexpectedly")))
            libpqLines = lost = true;
        else if (!line.startsWith(QLatin1Char('\t')))
            libpqLines = false;
        // Keeps only what precedes or follows libpq's block. For example, "FATAL:  terminating
        // connection ...", then "server closed the connection unexpectedly", then "\tThis probably
        // means ..." keeps only the FATAL line.
        if (!libpqLines)
            kept << line;
    }
    // libpq's words for a connection the server closed: it is lost, whatever
    // reason the server gave before (SQLSTATE 08006, as libpq's own).
    const QString state = lost ? QStringLiteral("08006") : QString();
    // The kept lines are parsed as a connect failure, which may recognise a server message such as
    // the FATAL one.
    const DatabaseError server = DatabaseError::fromConnectFailure(kept.join(QLatin1Char('\n')));
    // A recognised server message becomes the error. Its SQLSTATE is 08006 when libpq said the
    // connection was closed, and empty otherwise.
    if (server.kind() == DatabaseError::Kind::Server)
        return DatabaseError(DatabaseError::Kind::Server, server.clientMessage(), server.serverMessage(),
                             server.serverDetail(), state);
    // When no server message is recognised, the whole text is kept, libpq's lines included, so
    // nothing of the report is dropped.
    return DatabaseError(DatabaseError::Kind::Other, text, QString(), QString(), state);
}

DatabaseError PgErrors::fromResult(const pg_result *result)
{
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const QString client = trimmedClientText(PQresultErrorMessage(result));
    // A non-empty primary field means the server answered with an error. The full client text is
    // kept next to the separate fields, and the hint is added only when the server sent one.
    if (primary && *primary) {
        DatabaseError error(DatabaseError::Kind::Server, client, QString::fromUtf8(primary),
                            detail ? QString::fromUtf8(detail) : QString(),
                            state ? QString::fromLatin1(state) : QString());
        if (const char *hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
            error.setServerHint(QString::fromUtf8(hint));
        return error;
    }
    // A failed result with neither server fields nor client text still gets a readable error
    // rather than an empty one.
    if (client.isEmpty())
        return DatabaseError(DatabaseError::Kind::Other,
                             InterfaceText{QStringLiteral("The server returned no result"),
                                           QStringLiteral("服务器未返回结果")});
    // With no server fields, libpq's own message is examined as plain text, which may still
    // contain a server FATAL line.
    return fromClientText(client);
}

DatabaseError PgErrors::notConnected()
{
    return DatabaseError(DatabaseError::Kind::Other, InterfaceText{QStringLiteral("Not connected"),
                                                                   QStringLiteral("未连接")});
}

DatabaseError PgErrors::closed()
{
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("The connection was closed before the statement finished"),
                                       QStringLiteral("连接已关闭，语句未完成")});
}

DatabaseError PgErrors::stopped()
{
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("The statement was stopped before it was sent"),
                                       QStringLiteral("语句在发送前已停止")},
                         QStringLiteral("57014"));
}

DatabaseError PgErrors::stopUnanswered()
{
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("Stop did not take effect within 10 s (the server could not be "
                                                      "reached with the cancel request), so the session was closed: "
                                                      "the server ends the statement, and the next statement opens a "
                                                      "new session"),
                                       QStringLiteral("停止未在 10 秒内生效（取消请求无法送达服务器），因此已关闭会话："
                                                      "服务器会结束该语句，下一条语句将打开新的会话")},
                         QStringLiteral("08006"));
}

DatabaseError PgErrors::timedOut()
{
    // The connect bound in seconds: 10000 ms reads "10 s", and 2500 ms reads "2.5 s".
    const qint64 ms = PgConnectSettings::connectTimeout().count();
    return DatabaseError(DatabaseError::Kind::TimedOut,
                         QStringLiteral("timeout expired after %1 s").arg(double(ms) / 1000.0));
}

DatabaseError PgErrors::connectionLost()
{
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("The connection to the server was lost"),
                                       QStringLiteral("与服务器的连接已断开")},
                         QStringLiteral("08006"));
}

DatabaseError PgErrors::transactionLost(const std::optional<DatabaseError> &reason, const SessionChanges &alsoLost)
{
    // This variant tells that the connection is open again and the statement was not run, with the
    // server's reason last when it gave one.
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("The connection to the server was lost inside a transaction, "
                                                      "which the server rolled back."),
                                       QStringLiteral("与服务器的连接在事务中断开，服务器已回滚该事务。")}
                             + alsoLostText(alsoLost)
                             + InterfaceText{QStringLiteral(" The connection is open again; the statement was not run."),
                                             QStringLiteral("连接已重新建立，语句未执行。")}
                             + withReason(reason),
                         QStringLiteral("08006"));
}

DatabaseError PgErrors::transactionLostUnder(const DatabaseError &cause, const SessionChanges &alsoLost)
{
    // Unlike transactionLost, this variant has no reopened-connection sentence. The reason always
    // comes from cause, the error under which the session was lost.
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("The connection to the server was lost inside a transaction, "
                                                      "which the server rolled back."),
                                       QStringLiteral("与服务器的连接在事务中断开，服务器已回滚该事务。")}
                             + alsoLostText(alsoLost) + withReason(cause),
                         QStringLiteral("08006"));
}

DatabaseError PgErrors::commitOutcomeUnknown(const SessionChanges &alsoLost)
{
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("The connection was lost while COMMIT was running, so it is "
                                                      "unknown whether the changes were committed. Check the data "
                                                      "on the server before you commit again."),
                                       QStringLiteral("COMMIT 执行期间与服务器的连接已断开，无法确定修改是否已提交。"
                                                      "请先检查服务器上的数据，再决定是否重新提交。")}
                             + alsoLostText(alsoLost),
                         QStringLiteral("08007"));
}

DatabaseError PgErrors::sessionRenewed(const SessionChanges &lost, const std::optional<DatabaseError> &reason)
{
    const InterfaceText items = lost.summary();
    // summary() fills the same list into both languages. This is the only error here with SQLSTATE
    // 08000, which sets it apart from the 08006 losses.
    return DatabaseError(DatabaseError::Kind::Other,
                         InterfaceText{QStringLiteral("The server ended the session, and a new one was opened in its "
                                                      "place. Lost with the old session: %1. The statement was not "
                                                      "run, as it may depend on them; run it again to run it in the "
                                                      "new session.")
                                           .arg(items.en),
                                       QStringLiteral("服务器结束了会话，已打开新的会话。随旧会话丢失的有：%1。"
                                                      "语句可能依赖这些内容，因此未执行；再次执行即在新会话中运行。")
                                           .arg(items.zh)}
                             + withReason(reason),
                         QStringLiteral("08000"));
}
