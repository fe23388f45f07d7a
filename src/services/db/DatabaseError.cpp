/*
 * Holds one failed operation's kind, client text, server message and detail, and SQLSTATE, and
 * turns them into a two-language InterfaceText. readable() uses a fixed own text when one was
 * given; otherwise it shows the server's words, with a sentence chosen from the SQLSTATE put
 * first; with no server message it uses a fixed text for the connection kinds, or else the client
 * text. The UTF-8 copy in m_utf8 is rebuilt by both constructors and setCancelRequested(), after
 * the members it reads are set. fromConnectFailure() splits libpq's connect-failure report into
 * message and detail.
 */
#include "services/db/DatabaseError.h"

#include <QRegularExpression>
#include <QStringList>

DatabaseError::DatabaseError(Kind kind, QString clientMessage, QString serverMessage, QString serverDetail,
                             QString sqlState)
    : m_kind(kind)
    , m_clientMessage(std::move(clientMessage))
    , m_serverMessage(std::move(serverMessage))
    , m_serverDetail(std::move(serverDetail))
    , m_sqlState(std::move(sqlState))
{
    // Computed last, so readableText() sees every member set above.
    m_utf8 = readableText().toUtf8();
}

DatabaseError::DatabaseError(Kind kind, const InterfaceText &ownText, QString sqlState)
    : m_kind(kind)
    , m_clientMessage(ownText.en)
    , m_sqlState(std::move(sqlState))
    , m_ownText(ownText)
{
    m_utf8 = readableText().toUtf8();
}

void DatabaseError::setCancelRequested()
{
    m_cancelRequested = true;
    // The flag changes the sentence for 57014, so the cached text must be built again, or it would
    // still blame the server.
    m_utf8 = readableText().toUtf8();
}

std::optional<InterfaceText> DatabaseError::ownSentence() const
{
    const QString &state = m_sqlState;
    if (state == QLatin1String("57014")) {
        // A Stop the user asked for wins over the timeout reading, even if the server's message
        // also names statement_timeout.
        if (m_cancelRequested)
            return InterfaceText{QStringLiteral("You stopped the statement."), QStringLiteral("你已停止该语句。")};
        // The server says which bound ran out only in its message (in the
        // language of its lc_messages).
        if (m_serverMessage.contains(QLatin1String("statement timeout")))
            return InterfaceText{
                QStringLiteral("The statement ran longer than statement_timeout allows, so the server stopped it."),
                QStringLiteral("语句的执行时间超过了 statement_timeout 的限制，服务器已将其停止。")};
        return InterfaceText{QStringLiteral("The server cancelled the statement, at the request of another session "
                                            "or of the server itself."),
                             QStringLiteral("服务器应其他会话或服务器自身的请求取消了该语句。")};
    }
    if (state == QLatin1String("55P03"))
        return InterfaceText{QStringLiteral("Another session held a lock the statement needed, and the statement "
                                            "stopped waiting for it (lock_timeout or NOWAIT)."),
                             QStringLiteral("语句所需的锁被其他会话持有，语句已停止等待（lock_timeout 或 NOWAIT）。")};
    if (state == QLatin1String("57P01"))
        return InterfaceText{QStringLiteral("The server ended this session: an administrator ended it, or the server "
                                            "is shutting down."),
                             QStringLiteral("服务器结束了此会话：管理员结束了它，或服务器正在关闭。")};
    if (state == QLatin1String("57P02"))
        return InterfaceText{QStringLiteral("The server ended this session because another server process failed."),
                             QStringLiteral("另一个服务器进程出现故障，服务器因此结束了此会话。")};
    if (state == QLatin1String("57P03"))
        return InterfaceText{QStringLiteral("The server accepts no connections right now (it is starting up, "
                                            "shutting down or recovering)."),
                             QStringLiteral("服务器目前不接受连接（正在启动、关闭或恢复）。")};
    if (state == QLatin1String("57P04"))
        return InterfaceText{QStringLiteral("The server ended this session because its database was dropped."),
                             QStringLiteral("数据库已被删除，服务器因此结束了此会话。")};
    if (state == QLatin1String("57P05"))
        return InterfaceText{QStringLiteral("The server ended this session because it stayed idle longer than "
                                            "idle_session_timeout allows."),
                             QStringLiteral("会话的空闲时间超过了 idle_session_timeout 的限制，服务器已结束此会话。")};
    if (state == QLatin1String("25P03"))
        return InterfaceText{QStringLiteral("The server ended this session because a transaction stayed idle "
                                            "longer than idle_in_transaction_session_timeout allows."),
                             QStringLiteral("事务的空闲时间超过了 idle_in_transaction_session_timeout 的限制，"
                                            "服务器已结束此会话。")};
    // Checked only after the specific 57P codes above, so any other 57P code gets this general
    // sentence; moving it up would hide them.
    if (state.startsWith(QLatin1String("57P")))
        return InterfaceText{QStringLiteral("The server ended this session."), QStringLiteral("服务器结束了此会话。")};
    if (state == QLatin1String("08001") || state == QLatin1String("08004"))
        return InterfaceText{QStringLiteral("No connection to the server could be established."),
                             QStringLiteral("无法与服务器建立连接。")};
    // Follows the check for 08001 and 08004, which get the "could not be established" sentence;
    // every other 08 code reads as a lost connection.
    if (state.startsWith(QLatin1String("08")))
        return InterfaceText{QStringLiteral("The connection to the server was lost."),
                             QStringLiteral("与服务器的连接已断开。")};
    if (state == QLatin1String("42501"))
        return InterfaceText{QStringLiteral("The server refused: the user you are connected as lacks the privilege "
                                            "for this."),
                             QStringLiteral("服务器拒绝执行：当前连接的用户没有所需的权限。")};
    return std::nullopt;
}

InterfaceText DatabaseError::readable() const
{
    // An own text replaces everything else; no server words are added to it.
    if (m_ownText)
        return *m_ownText;
    // The server's or libpq's own words, after our sentence when there is one.
    const auto withOwnSentence = [this](const QString &words) {
        if (const std::optional<InterfaceText> ours = ownSentence())
            return *ours + (QLatin1Char('\n') + words);
        return InterfaceText::same(words);
    };
    if (!m_serverMessage.isEmpty()) {
        if (!m_serverDetail.isEmpty())
            return withOwnSentence(m_serverMessage + QLatin1Char('\n') + m_serverDetail);
        return withOwnSentence(m_serverMessage);
    }
    // Reached only when the server sent no message; Server and Other fall through to the client
    // text below.
    switch (m_kind) {
    case Kind::ConnectionFailed:
        // One of the texts that carry both languages in every interface.
        return InterfaceText::same(QStringLiteral("Cannot reach the server (network or address error) / 无法连接到服务器"));
    case Kind::HostNotFound:
        return { QStringLiteral("The server's host name could not be resolved"), QStringLiteral("无法解析服务器的主机名") };
    case Kind::TimedOut:
        return { QStringLiteral("The server did not answer in time; the connection attempt was stopped"),
                 QStringLiteral("服务器未及时响应，已停止连接") };
    case Kind::PasswordRequired:
        return InterfaceText::same(QStringLiteral("The server requires a password / 该服务器要求密码认证"));
    case Kind::Server:
    case Kind::Other:
        break;
    }
    return withOwnSentence(m_clientMessage);
}

DatabaseError DatabaseError::fromConnectFailure(const QString &clientText)
{
    static const QLatin1StringView severities[] = {QLatin1StringView("FATAL:  "), QLatin1StringView("ERROR:  "),
                                                   QLatin1StringView("PANIC:  ")};
    // A line that starts a field of libpq's error report (DETAIL, HINT, ...)
    // or the report of another connection attempt ends the field before it.
    static const QRegularExpression fieldStart(QStringLiteral("^(?:[A-Z]+:  |connection to server )"));

    const QStringList lines = clientText.split(QLatin1Char('\n'));
    qsizetype line = -1;
    qsizetype start = -1;
    // Lines are scanned from the last one up, and the scan stops at the first line that holds a
    // severity marker, so the last attempt's report is used. On that line the marker whose end
    // lies furthest right wins: in "...failed: FATAL:  password authentication failed", start
    // points just past "FATAL:  ".
    for (qsizetype i = lines.size() - 1; i >= 0 && line < 0; --i) {
        for (const QLatin1StringView severity : severities) {
            const qsizetype at = lines.at(i).lastIndexOf(severity);
            if (at >= 0 && at + severity.size() > start) {
                line = i;
                start = at + severity.size();
            }
        }
    }
    // With no marker at all, the whole client text stays unparsed as an Other error.
    if (line < 0)
        return DatabaseError(Kind::Other, clientText);

    QString message = lines.at(line).mid(start);
    QString detail;
    QString *field = &message;
    for (qsizetype i = line + 1; i < lines.size(); ++i) {
        const QString &text = lines.at(i);
        // Only the first DETAIL line, met while lines still go to the message, opens the detail; 9
        // is the length of "DETAIL:  ". A second DETAIL line, like any other field start or a new
        // attempt's report, ends the scan.
        if (text.startsWith(QLatin1StringView("DETAIL:  ")) && detail.isEmpty() && field == &message) {
            detail = text.mid(9);
            field = &detail;
        } else if (fieldStart.match(text).hasMatch()) {
            // Lines before the next field start continue the current field; empty lines are
            // skipped.
            break;
        } else if (!text.isEmpty()) {
            *field += QLatin1Char('\n') + text;
        }
    }
    // A marker followed by nothing readable gives no message worth showing, so the text falls back
    // to Other.
    if (message.trimmed().isEmpty())
        return DatabaseError(Kind::Other, clientText);
    // The full client text is kept next to the parsed parts.
    return DatabaseError(Kind::Server, clientText, message, detail);
}
