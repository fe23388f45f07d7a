#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A minimal HTTP/1.1 server on the loopback address standing in for the
// update feed: it answers every request with the body and status it was
// given, or holds the answers until release() when asked to. Lives on the
// thread that made it (the GUI thread in tests); answers as the event loop
// runs.
class LocalHttpServer
{
public:
    explicit LocalHttpServer(QByteArray body = {}, int status = 200);

    // http://127.0.0.1:<port>/api/version
    QUrl url() const;
    int requestCount() const { return m_requests; }
    const QByteArray &lastRequestLine() const { return m_lastRequestLine; }

    void setAnswer(const QByteArray &body, int status = 200);
    void setHold(bool hold) { m_hold = hold; }
    // Sends the answers held so far.
    void release();

private:
    void accept();
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    QByteArray m_body;
    int m_status = 200;
    bool m_hold = false;
    int m_requests = 0;
    QByteArray m_lastRequestLine;
    QList<QPointer<QTcpSocket>> m_held;
};
