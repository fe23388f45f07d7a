#pragma once

// A TCP hop between the client and the test server that holds every byte
// until it is opened (or drops the connections when closed): lets a test make
// one connect attempt finish after another.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class GatedProxy
{
public:
    GatedProxy(const QString &targetHost, quint16 targetPort)
        : m_targetHost(targetHost)
        , m_targetPort(targetPort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    ~GatedProxy()
    {
        for (Pair &pair : m_pairs) {
            delete pair.client.data();
            delete pair.upstream.data();
        }
    }

    quint16 port() const { return m_server.serverPort(); }
    // Connections the client has made through the hop so far.
    int connectionCount() const { return int(m_pairs.size()); }
    // Connections through the hop that the client has not closed yet.
    int openConnectionCount() const
    {
        int open = 0;
        for (const Pair &pair : m_pairs)
            open += pair.client && pair.client->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return open;
    }

    // Lets the held bytes and all later ones through.
    void open()
    {
        m_open = true;
        for (Pair &pair : m_pairs)
            pump(pair);
    }
    // Drops every connection through the hop.
    void closeAll()
    {
        for (Pair &pair : m_pairs) {
            if (pair.client)
                pair.client->abort();
            if (pair.upstream)
                pair.upstream->abort();
        }
    }

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            client->setParent(nullptr);
            auto *upstream = new QTcpSocket;
            upstream->connectToHost(m_targetHost, m_targetPort);
            m_pairs.append(Pair{client, upstream});
            const qsizetype index = m_pairs.size() - 1;
            auto forward = [this, index] { pump(m_pairs[index]); };
            QObject::connect(client, &QTcpSocket::readyRead, client, forward);
            QObject::connect(upstream, &QTcpSocket::readyRead, upstream, forward);
            QObject::connect(upstream, &QTcpSocket::connected, upstream, forward);
            QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        }
    }

    void pump(Pair &pair)
    {
        if (!m_open || !pair.client || !pair.upstream || pair.upstream->state() != QAbstractSocket::ConnectedState)
            return;
        if (pair.client->bytesAvailable())
            pair.upstream->write(pair.client->readAll());
        if (pair.upstream->bytesAvailable())
            pair.client->write(pair.upstream->readAll());
    }

    QString m_targetHost;
    quint16 m_targetPort;
    QTcpServer m_server;
    QList<Pair> m_pairs;
    bool m_open = false;
};
