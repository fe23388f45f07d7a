#pragma once

#include "services/db/SessionTransaction.h"
#include "services/db/UserSessionSnapshot.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The user's session as one object, on the GUI thread: the one the user's
// statements run in (a query tab, the SQL bar, COMMIT and ROLLBACK), as far
// as it can be known. Owned by DatabaseService (DatabaseService::
// userSession()), which alone changes it: at connect, database switch and
// disconnect, and from the snapshot every finished job on the session's
// worker leaves (UserSessionSnapshot). Every request that depends on the
// session reads it here.
//
// It holds:
// - isConnected(), database(): the database the session is connected to
//   (empty when not connected).
// - identity(): session_user and current_user as the server said, and the
//   user the session logged in as; inside a failed transaction the last
//   known values, identity().certain false.
// - transaction(): None, Open, Failed, or Lost: the server ended the session
//   inside the user's transaction (which it rolled back) and the user has
//   not been told yet; the user's next statement tells it (SQLSTATE 08006)
//   and is not run. transactionAsItStood() reads Lost as the Open or Failed
//   it was, as DatabaseService::transactionState() does.
// - changes(): what the user changed in the session or took for it
//   (SessionChanges): setting names (built-in and custom x.y ones; the role
//   and session authorization apart), temporary relations and functions,
//   prepared statements, LISTEN channels, advisory locks, cursors WITH
//   HOLD, and possiblyChanged(): a statement whose effect cannot be known
//   (DO, CALL, a function call) ran, so until the next connect the session
//   may hold anything.
// - generation(): changes on every connect (a database switch is one) and
//   disconnect, never otherwise; a request made under one generation must
//   not be sent under another (DatabaseService::connectionGeneration()).
// - renewals(): grows each time the server ended the session and it was
//   re-established in place, without changing the generation. A renewal
//   that lost what the user had set refuses the user's next statement
//   (SQLSTATE 08000) with the list of what was lost; one that lost nothing
//   of the user's says nothing.
//
// changed() is emitted whenever any of it changes (renewed() too, when
// renewals() grows), from the GUI thread's event loop or from a
// DatabaseService operation.
class UserSession : public QObject
{
    Q_OBJECT

public:
    explicit UserSession(QObject *parent = nullptr);
    ~UserSession() override;

    bool isConnected() const { return m_connected; }
    const QString &database() const { return m_database; }
    const SessionIdentity &identity() const { return m_snapshot.identity; }
    UserTransaction transaction() const { return m_snapshot.transaction; }
    SessionTransaction transactionAsItStood() const;
    const SessionChanges &changes() const { return m_snapshot.changes; }
    bool possiblyChanged() const { return m_snapshot.changes.possiblyChanged; }
    quint64 generation() const { return m_generation; }
    quint64 renewals() const { return m_snapshot.renewals; }
    // All of the above but the database and generation, as one value.
    const UserSessionSnapshot &snapshot() const { return m_snapshot; }

Q_SIGNALS:
    void changed();
    // renewals() grew: the server ended the session and a new one stands.
    void renewed();

private:
    friend class DatabaseService;
    struct Relay;

    // Not connected, under a new generation.
    void reset(quint64 generation);
    // Connected to database under generation, the session as snapshot says.
    void open(quint64 generation, const QString &database, const UserSessionSnapshot &snapshot);
    // A snapshot of the session of generation; an older one (by serial) or
    // one of another generation is dropped.
    void apply(quint64 generation, const UserSessionSnapshot &snapshot);
    // For PgConnection::setSnapshotListener(): hands each snapshot to apply()
    // on this object's thread. Callable from any thread, also once this
    // object is gone (the snapshot is dropped then).
    std::function<void(const UserSessionSnapshot &)> listener(quint64 generation) const;

    bool m_connected = false;
    QString m_database;
    quint64 m_generation = 0;
    UserSessionSnapshot m_snapshot;
    std::shared_ptr<Relay> m_relay;
};
