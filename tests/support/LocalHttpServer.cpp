/*
 * Serves HTTP on loopback with one fixed answer. accept() buffers each socket's bytes until a full
 * header arrives, counts the request, records its first line, and then answers at once or parks
 * the socket while holding. release() answers every parked socket.
 */
#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>
#include <utility>

LocalHttpServer::LocalHttpServer(QByteArray body, int status)
    : m_body(std::move(body))
    , m_status(status)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

QUrl LocalHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/version").arg(m_server.serverPort()));
}

void LocalHttpServer::setAnswer(const QByteArray &body, int status)
{
    m_body = body;
    m_status = status;
}

void LocalHttpServer::release()
{
    m_hold = false;
    // m_held is emptied before answering. Sockets already deleted after a disconnect show as null
    // QPointers and are skipped.
    const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket> &socket : held) {
        if (socket)
            answer(socket);
    }
}

void LocalHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // A request counts once its header has arrived in full.
        auto buffer = std::make_shared<QByteArray>();
        // Each socket gets its own buffer, shared with its handler and kept alive by it.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n"))
                return;
            ++m_requests;
            // Only the first line, such as the method and path, is kept. The header's other lines
            // and any body are discarded.
            m_lastRequestLine = buffer->left(buffer->indexOf("\r\n"));
            buffer->clear();
            if (m_hold)
                m_held.append(socket);
            else
                answer(socket);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// The body and status are read at answer time, so setAnswer() also changes answers that are still
// held. Connection: close and disconnectFromHost end the exchange after the response is written.
void LocalHttpServer::answer(QTcpSocket *socket)
{
    const QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status)
        + " Answer\r\n"
          "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body;
    socket->write(response);
    socket->disconnectFromHost();
}
