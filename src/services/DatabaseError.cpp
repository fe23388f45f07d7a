/*
 * Builds a database error whose readable text prefers the server's message and detail, then a
 * fixed text for connection and password failures, then the client's own message.
 */
#include "services/DatabaseError.h"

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

QString DatabaseError::readableText() const
{
    // E.g. a server message "m" with detail "d" reads as "m\nd"; an empty server message falls
    // through to the kind.
    if (!m_serverMessage.isEmpty()) {
        if (!m_serverDetail.isEmpty())
            return m_serverMessage + QLatin1Char('\n') + m_serverDetail;
        return m_serverMessage;
    }
    switch (m_kind) {
    case Kind::ConnectionFailed:
        return QStringLiteral("Cannot reach the server (network or address error) / 无法连接到服务器");
    case Kind::PasswordRequired:
        return QStringLiteral("The server requires a password / 该服务器要求密码认证");
    // Server and Other errors without a server message show the client message, which may itself
    // be empty.
    case Kind::Server:
    case Kind::Other:
        break;
    }
    return m_clientMessage;
}
