/*
 * Serves canned HTTP answers from a loopback port the system picks, so a test can point the update
 * check at url(). Each accepted connection gets its own buffer that collects bytes until the blank
 * line ending the headers; only then is the request counted, its first line kept, and the answer
 * written or held. answer() writes one fixed-shape response and closes the connection. Sockets
 * delete themselves on disconnect, so held ones are tracked through QPointer.
 */
#pragma once

// A minimal HTTP/1.1 server on the loopback address for the update check: it
// answers every GET with the body it was given, or holds the answers until
// release() when asked to.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace appstate_test {

class LocalHttpServer
{
public:
    LocalHttpServer()
    {
        // Port 0 lets the system choose a free port; url() reads it back through serverPort().
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/version").arg(m_server.serverPort()));
    }
    int requestCount() const { return m_requests; }
    const QByteArray &lastRequestLine() const { return m_lastRequestLine; }

    void setAnswer(const QByteArray &body, int status = 200)
    {
        m_body = body;
        m_status = status;
    }
    void setHold(bool hold) { m_hold = hold; }
    // Sends the answers held so far.
    void release()
    {
        m_hold = false;
        // The list is taken out first so m_held starts empty; a QPointer is null once its socket
        // was deleted after disconnecting, and such entries are skipped.
        const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
        for (const QPointer<QTcpSocket> &socket : held) {
            if (socket)
                answer(socket);
        }
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // The shared buffer lives as long as the lambda that captures it, one per connection,
            // so partial reads add up across readyRead signals.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (!buffer->contains("\r\n\r\n"))
                    return;
                ++m_requests;
                // The request line is everything before the first CRLF, e.g. "GET /api/version
                // HTTP/1.1".
                m_lastRequestLine = buffer->left(buffer->indexOf("\r\n"));
                buffer->clear();
                if (m_hold)
                    m_held.append(socket);
                else
                    answer(socket);
            });
            // The socket is freed on disconnect, which is why held sockets are kept as QPointer.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket *socket)
    {
        // Content-Length is m_body.size() and the reason phrase stays "Answer" whatever m_status
        // is.
        QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + " Answer\r\n"
            "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_body;
    int m_status = 200;
    bool m_hold = false;
    int m_requests = 0;
    QByteArray m_lastRequestLine;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace appstate_test
