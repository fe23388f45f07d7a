#include "services/db/UserSession.h"

#include <QMetaObject>

#include <mutex>

// The way from a worker thread to the model: the model clears target as it
// goes, under the lock, so no worker posts to it after that (a call posted
// before is dropped with the object).
struct UserSession::Relay
{
    std::mutex mutex;
    UserSession *target = nullptr;
};

UserSession::UserSession(QObject *parent)
    : QObject(parent)
    , m_relay(std::make_shared<Relay>())
{
    m_relay->target = this;
}

UserSession::~UserSession()
{
    std::lock_guard lock(m_relay->mutex);
    m_relay->target = nullptr;
}

SessionTransaction UserSession::transactionAsItStood() const
{
    switch (m_snapshot.transaction) {
    case UserTransaction::Open:
        return SessionTransaction::Open;
    case UserTransaction::Failed:
        return SessionTransaction::Failed;
    case UserTransaction::Lost:
        // The user has not been told: the questions still ask about it.
        return SessionTransaction::Open;
    case UserTransaction::None:
        break;
    }
    return SessionTransaction::None;
}

void UserSession::reset(quint64 generation)
{
    m_connected = false;
    m_database.clear();
    m_generation = generation;
    m_snapshot = UserSessionSnapshot{};
    Q_EMIT changed();
}

void UserSession::open(quint64 generation, const QString &database, const UserSessionSnapshot &snapshot)
{
    m_connected = true;
    m_database = database;
    m_generation = generation;
    m_snapshot = snapshot;
    Q_EMIT changed();
}

void UserSession::apply(quint64 generation, const UserSessionSnapshot &snapshot)
{
    if (!m_connected || generation != m_generation || snapshot.serial <= m_snapshot.serial)
        return;
    const bool grew = snapshot.renewals > m_snapshot.renewals;
    const bool same = snapshot.transaction == m_snapshot.transaction && snapshot.identity == m_snapshot.identity
        && snapshot.changes == m_snapshot.changes && !grew;
    m_snapshot = snapshot;
    if (same)
        return;
    Q_EMIT changed();
    if (grew)
        Q_EMIT renewed();
}

std::function<void(const UserSessionSnapshot &)> UserSession::listener(quint64 generation) const
{
    return [relay = m_relay, generation](const UserSessionSnapshot &snapshot) {
        std::lock_guard lock(relay->mutex);
        UserSession *target = relay->target;
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target, [target, generation, snapshot] { target->apply(generation, snapshot); }, Qt::QueuedConnection);
    };
}
