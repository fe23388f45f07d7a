#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP hop between the client and the test server. While it is shut (as it
// starts, and after hold()) it keeps the bytes of both directions; once
// opened it passes the held ones on, in order, and every later one at once.
// A side that closes is closed on the other side after the bytes it sent have
// gone through, so a client behind a shut hop neither hears what the server
// said last nor sees it go until the hop opens. Lets a test make one connect
// attempt finish after another, or a session end under a statement that the
// server never read. GUI thread; works while the event loop runs.
class GatedProxy
{
public:
    GatedProxy(const QString &targetHost, quint16 targetPort);
    ~GatedProxy();
    GatedProxy(const GatedProxy &) = delete;
    GatedProxy &operator=(const GatedProxy &) = delete;

    quint16 port() const { return m_server.serverPort(); }
    // Connections the client has made through the hop so far.
    int connectionCount() const { return int(m_pairs.size()); }
    // Connections through the hop that the client has not closed yet.
    int openConnectionCount() const;
    // Connections that the server has closed (before the client did).
    int closedByServerCount() const;
    // Bytes of the client's that the shut hop keeps.
    qsizetype heldFromClient() const;

    // Whether every byte the hop has taken for the clients has reached them
    // (their systems have acknowledged it): none held, none on its way.
    bool deliveredToClients() const;

    // Lets the held bytes and all later ones through.
    void open();
    // Keeps every byte from now on, until open().
    void hold() { m_open = false; }
    // While on, a connection the server closes stays open towards the client
    // (its last bytes passed on) until the client sends again: those bytes
    // are dropped and the connection closed. Until then the client has read
    // the server's last words but not the end of the stream, as a client
    // does that reads a session's last message before the server process
    // has exited.
    void setLingering(bool on);
    // Drops every connection through the hop.
    void closeAll();
    // Keeps the bytes of one connection (by the order it came in), both
    // ways, until openConnection(), while the others pass as the hop does.
    void holdConnection(int index);
    void openConnection(int index);
    // While on, each connection made from then on is held as it comes in
    // (and stays held): a server that new connections, a cancel request's
    // among them, cannot reach, while those open go on.
    void setHoldingNew(bool on) { m_holdingNew = on; }
    // Whether the client has closed connection index.
    bool clientClosed(int index) const;

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray toServer;
        QByteArray toClient;
        bool clientClosed = false;
        bool serverClosed = false;
        // The server closed before the client did.
        bool closedByServer = false;
        // The client sent bytes after the server had closed.
        bool clientSpokeLast = false;
        // Held on its own (holdConnection(), setHoldingNew()).
        bool held = false;
    };

    void accept();
    void pump(Pair &pair);

    QString m_targetHost;
    quint16 m_targetPort;
    QTcpServer m_server;
    QList<Pair> m_pairs;
    bool m_open = false;
    bool m_lingering = false;
    bool m_holdingNew = false;
};
