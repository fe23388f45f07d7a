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

InterfaceText DatabaseError::readable() const
{
    if (m_ownText)
        return *m_ownText;
    if (!m_serverMessage.isEmpty()) {
        if (!m_serverDetail.isEmpty())
            return InterfaceText::same(m_serverMessage + QLatin1Char('\n') + m_serverDetail);
        return InterfaceText::same(m_serverMessage);
    }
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
    return InterfaceText::same(m_clientMessage);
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
    for (qsizetype i = lines.size() - 1; i >= 0 && line < 0; --i) {
        for (const QLatin1StringView severity : severities) {
            const qsizetype at = lines.at(i).lastIndexOf(severity);
            if (at >= 0 && at + severity.size() > start) {
                line = i;
                start = at + severity.size();
            }
        }
    }
    if (line < 0)
        return DatabaseError(Kind::Other, clientText);

    QString message = lines.at(line).mid(start);
    QString detail;
    QString *field = &message;
    for (qsizetype i = line + 1; i < lines.size(); ++i) {
        const QString &text = lines.at(i);
        if (text.startsWith(QLatin1StringView("DETAIL:  ")) && detail.isEmpty() && field == &message) {
            detail = text.mid(9);
            field = &detail;
        } else if (fieldStart.match(text).hasMatch()) {
            break;
        } else if (!text.isEmpty()) {
            *field += QLatin1Char('\n') + text;
        }
    }
    if (message.trimmed().isEmpty())
        return DatabaseError(Kind::Other, clientText);
    return DatabaseError(Kind::Server, clientText, message, detail);
}
