/*
 * Relays TCP traffic between clients, accepted on a loopback port, and the target server, keeping
 * one Pair of sockets and buffers per accepted connection. accept() creates each Pair and wires
 * its sockets' signals, which append incoming bytes to toServer or toClient and call pump().
 * pump() forwards only while the hop is open and the pair is not held, then carries one side's
 * close over to the other. open(), openConnection() and setLingering() re-pump every affected
 * pair, so bytes kept meanwhile flow at once. The counting queries scan m_pairs.
 */
#include "support/GatedProxy.h"

#include <QHostAddress>

#include <linux/sockios.h>
#include <sys/ioctl.h>

GatedProxy::GatedProxy(const QString &targetHost, quint16 targetPort)
    : m_targetHost(targetHost)
    , m_targetPort(targetPort)
{
    // Port 0 lets the system pick a free port, which port() reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

// Signals are cut before each delete, so no disconnected handler indexes m_pairs while the proxy
// is being torn down. QPointer is null for a socket already gone.
GatedProxy::~GatedProxy()
{
    // Quietly: a socket's end must not call back into the pairs.
    for (Pair &pair : m_pairs) {
        for (QTcpSocket *socket : {pair.client.data(), pair.upstream.data()}) {
            if (socket)
                QObject::disconnect(socket, nullptr, nullptr, nullptr);
            delete socket;
        }
    }
}

int GatedProxy::openConnectionCount() const
{
    int open = 0;
    for (const Pair &pair : m_pairs)
        open += pair.client && pair.client->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

int GatedProxy::closedByServerCount() const
{
    int closed = 0;
    for (const Pair &pair : m_pairs)
        closed += pair.closedByServer ? 1 : 0;
    return closed;
}

qsizetype GatedProxy::heldFromClient() const
{
    qsizetype held = 0;
    for (const Pair &pair : m_pairs)
        held += pair.toServer.size();
    return held;
}

// A byte counts as delivered only when it is out of three places: the pair's buffer, Qt's write
// buffer, and the kernel's unacknowledged send queue (SIOCOUTQ). A failing ioctl counts as not
// delivered.
bool GatedProxy::deliveredToClients() const
{
    for (const Pair &pair : m_pairs) {
        if (!pair.toClient.isEmpty())
            return false;
        if (!pair.client || pair.client->state() != QAbstractSocket::ConnectedState)
            continue;
        if (pair.client->bytesToWrite() > 0)
            return false;
        // Sent and not yet acknowledged by the client's side.
        int unacknowledged = 0;
        if (::ioctl(int(pair.client->socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0 || unacknowledged > 0)
            return false;
    }
    return true;
}

// Re-pumping lets a pair that was kept open towards its client close now, if lingering was
// switched off.
void GatedProxy::setLingering(bool on)
{
    m_lingering = on;
    for (Pair &pair : m_pairs)
        pump(pair);
}

void GatedProxy::open()
{
    m_open = true;
    for (Pair &pair : m_pairs)
        pump(pair);
}

void GatedProxy::closeAll()
{
    for (Pair &pair : m_pairs) {
        if (pair.client)
            pair.client->abort();
        if (pair.upstream)
            pair.upstream->abort();
    }
}

// Indices out of range are ignored.
void GatedProxy::holdConnection(int index)
{
    if (index >= 0 && index < m_pairs.size())
        m_pairs[index].held = true;
}

void GatedProxy::openConnection(int index)
{
    if (index < 0 || index >= m_pairs.size())
        return;
    m_pairs[index].held = false;
    pump(m_pairs[index]);
}

bool GatedProxy::clientClosed(int index) const
{
    return index >= 0 && index < m_pairs.size() && m_pairs.at(index).clientClosed;
}

void GatedProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // The server no longer owns the socket. The destructor deletes it together with the
        // upstream socket.
        client->setParent(nullptr);
        // Every byte goes out as it comes (no coalescing delay).
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *upstream = new QTcpSocket;
        upstream->connectToHost(m_targetHost, m_targetPort);
        Pair pair;
        pair.client = client;
        pair.upstream = upstream;
        // A pair accepted while setHoldingNew is on starts held and stays held until
        // openConnection().
        pair.held = m_holdingNew;
        m_pairs.append(pair);
        // The handlers capture the index rather than a reference, because append may move the
        // list's elements. The index stays valid since pairs are only ever appended.
        const qsizetype index = m_pairs.size() - 1;
        // Bytes are taken as they come, so a side's last words are kept
        // after it closed.
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, index] {
            Pair &pair = m_pairs[index];
            pair.toServer += pair.client->readAll();
            pump(pair);
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [this, index] {
            Pair &pair = m_pairs[index];
            pair.toClient += pair.upstream->readAll();
            pump(pair);
        });
        // Bytes the client sent before the upstream connection was up go out as soon as it is.
        QObject::connect(upstream, &QTcpSocket::connected, upstream, [this, index] { pump(m_pairs[index]); });
        QObject::connect(upstream, &QTcpSocket::disconnected, upstream, [this, index] {
            Pair &pair = m_pairs[index];
            pair.toClient += pair.upstream->readAll();
            // closedByServer is set only when the client had not already closed.
            pair.closedByServer = !pair.clientClosed;
            pair.serverClosed = true;
            pump(pair);
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [this, index] {
            Pair &pair = m_pairs[index];
            pair.clientClosed = true;
            pump(pair);
        });
    }
}

// Order matters: data moves first, then closes, so a closing side's last bytes reach the peer.
// Example with lingering on: the server closes, its final bytes reach the client, and the client
// stays open. When the client then writes, those bytes are dropped, clientSpokeLast is set, and
// the client is disconnected in the same pump.
void GatedProxy::pump(Pair &pair)
{
    if (!m_open || pair.held)
        return;
    if (pair.upstream && pair.upstream->state() == QAbstractSocket::ConnectedState && !pair.toServer.isEmpty()) {
        pair.upstream->write(pair.toServer);
        pair.toServer.clear();
    } else if (pair.serverClosed && !pair.toServer.isEmpty()) {
        pair.toServer.clear(); // nobody left to read them
        pair.clientSpokeLast = true;
    }
    if (pair.client && !pair.toClient.isEmpty()) {
        pair.client->write(pair.toClient);
        pair.client->flush();
        pair.toClient.clear();
    }
    // Closing after the writes: the held bytes go out first.
    if (pair.serverClosed && pair.client && (!m_lingering || pair.clientSpokeLast))
        pair.client->disconnectFromHost();
    // The client's close is passed on to the server after any bytes it sent.
    if (pair.clientClosed && pair.upstream)
        pair.upstream->disconnectFromHost();
}
