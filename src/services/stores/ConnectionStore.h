#pragma once

#include "models/AppSettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The saved connections: an ordered list of ConnectionConfig kept in memory
// and mirrored in "connections.json" of the data folder (a compact JSON array,
// keys of each object in field order). Passwords never go into the file; they
// are handed to the Keychain.
//
// GUI thread only. File reads and writes happen on the calling thread.
// Several running copies of the application may share the file: every change
// takes a lock file ("connections.json.lock"), reads the file again, applies
// only this change to what it holds (add, replace or remove by id) and writes
// the result atomically, so no copy drops another's connections; the list in
// memory becomes that result.
// A file that exists but cannot be read or decoded gives an empty list and a
// readable loadError(); it is renamed aside (never overwritten) before the
// first write. A write that fails (or finds the lock held for seconds) leaves
// the old file in place and the change in memory; writeError() tells why.
// Its texts come in both languages (InterfaceText): the screen that shows
// them picks the form of the interface's language.
class ConnectionStore : public QObject
{
    Q_OBJECT
public:
    // Loads "connections.json" of the data folder.
    explicit ConnectionStore(QObject *parent = nullptr);
    // Loads the given file; its folder is created when missing.
    explicit ConnectionStore(const QString &filePath, QObject *parent = nullptr);
    ~ConnectionStore() override;

    QString filePath() const { return m_path; }

    // The list in the user's order.
    const QList<ConnectionConfig> &connections() const { return m_connections; }
    // Reads the file again and makes its content the list.
    QList<ConnectionConfig> load();
    // Makes the list the given one (the connection list's removals and
    // reorders) and writes it. Connections another copy added since this
    // store last read the file, and that the given list does not name, are
    // kept after it.
    void save(const QList<ConnectionConfig> &connections);

    // Replaces the connection with the same id in place, or appends it; writes
    // the list. A present password (also an empty one: that deletes the stored
    // one) goes to the keychain; an absent one leaves the keychain untouched.
    // Returns the keychain's error text when storing the password failed (the
    // connection itself is saved all the same). The blocking form waits in a
    // local event loop.
    std::optional<InterfaceText> upsert(const ConnectionConfig &config, const std::optional<QString> &password);
    QCoro::Task<std::optional<InterfaceText>> upsertAsync(ConnectionConfig config, std::optional<QString> password);

    // Removes every connection with this id, deletes its password and writes
    // the list. Returns the keychain's error text when deleting failed.
    std::optional<InterfaceText> remove(const QUuid &id);
    QCoro::Task<std::optional<InterfaceText>> removeAsync(QUuid id);

    // Why the file could not be read at load, as one readable sentence that
    // names the file and, once it was moved aside, where it was kept.
    std::optional<InterfaceText> loadError() const { return m_loadError; }
    // Why the last write failed; cleared by a successful write.
    std::optional<InterfaceText> writeError() const { return m_writeError; }

    // The file format: a compact JSON array of objects with the keys "id",
    // "name", "host", "port", "database", "username", "useTLS" in that order.
    static QByteArray encode(const QList<ConnectionConfig> &connections);
    // Strict reading: any object that ConnectionConfig::fromJson rejects, or
    // anything but an array of objects, fails the whole file.
    static std::optional<QList<ConnectionConfig>> decode(const QByteArray &bytes, InterfaceText *error = nullptr);

Q_SIGNALS:
    void connectionsChanged();
    // loadError() changed: set by a load, or the unreadable file was moved aside.
    void loadErrorChanged();

private:
    void setConnections(const QList<ConnectionConfig> &connections);
    void setLoadError(const std::optional<InterfaceText> &error);
    // Under the lock file: reads the file again, applies change to its list
    // and writes the result; the result becomes the list in memory.
    void writeChange(const std::function<void(QList<ConnectionConfig> &)> &change);
    void upsertInList(const ConnectionConfig &config);
    void removeFromList(const QUuid &id);

    QString m_path;
    QList<ConnectionConfig> m_connections;
    std::optional<InterfaceText> m_loadError;
    // The reason the file could not be read, while there is a load error.
    InterfaceText m_loadReason;
    std::optional<InterfaceText> m_writeError;
    // The file on disk could not be read and has not been moved aside yet.
    bool m_keepFileAside = false;
};
