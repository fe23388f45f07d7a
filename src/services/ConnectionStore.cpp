/*
 * Keeps the saved connections in a JSON file and each password in the keychain under the
 * upper-case text of the connection id. save, upsert and remove all go through writeChange.
 * writeChange takes a lock file, rereads the file so entries written by another running copy are
 * kept, applies the change, publishes the list and writes it back. A file that cannot be read is
 * never written over: load or writeChange marks it, and the next write moves it aside first. Load
 * and write errors are kept as texts for the caller.
 */
#include "services/ConnectionStore.h"

#include "services/AppPaths.h"
#include "services/Keychain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>

#include <algorithm>

namespace {
QString defaultPath()
{
    return AppPaths::dataFolder() + QStringLiteral("/connections.json");
}

// One JSON value as compact text, written by Qt's own writer (escaping).
QByteArray jsonText(const QJsonValue &value)
{
    // QJsonDocument only writes arrays and objects: wrap and strip "[" "]".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // E.g. the string a"b is written as ["a\"b"], and mid drops the first and last byte, leaving
    // "a\"b".
    return wrapped.mid(1, wrapped.size() - 2);
}

// Appends "key":value with a leading comma unless first; value must already be JSON text, and key
// is written without escaping.
void appendKey(QByteArray &out, const char *key, const QByteArray &value, bool first = false)
{
    if (!first)
        out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += value;
}
} // namespace

ConnectionStore::ConnectionStore(QObject *parent)
    : ConnectionStore(defaultPath(), parent)
{
}

ConnectionStore::ConnectionStore(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_path(filePath)
{
    // Reading in the constructor sets m_connections and any load error before the first caller
    // uses the store.
    load();
}

ConnectionStore::~ConnectionStore() = default;

QList<ConnectionConfig> ConnectionStore::load()
{
    m_loadError.reset();
    m_keepFileAside = false;
    QList<ConnectionConfig> loaded;

    AppPaths::ensurePrivateFolder(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    if (file.exists()) {
        QString reason;
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else if (const auto decoded = decode(file.readAll(), &reason)) {
            loaded = *decoded;
        }
        // A failed open or decode both leave a reason; the list then stays empty rather than
        // partly filled, and the file is marked to be moved aside on the next write.
        if (!reason.isEmpty()) {
            m_keepFileAside = true;
            m_loadError = tr("The saved connections could not be read from %1: %2. "
                             "The file is kept as it is and will be moved aside before the list is saved.")
                              .arg(QDir::toNativeSeparators(m_path), reason);
        }
    }
    setConnections(loaded);
    return m_connections;
}

void ConnectionStore::save(const QList<ConnectionConfig> &connections)
{
    // known is the list as this copy last saw it. Ids in the file that are in neither known nor
    // the new list were added elsewhere and are kept after the given ones. E.g. known {A,B},
    // connections {B,C}, file {A,B,D} gives {B,C,D}, so A is removed and D survives.
    const QList<ConnectionConfig> known = m_connections;
    writeChange([&](QList<ConnectionConfig> &list) {
        const auto names = [](const QList<ConnectionConfig> &in, const QUuid &id) {
            return std::any_of(in.begin(), in.end(), [&](const ConnectionConfig &c) { return c.id == id; });
        };
        QList<ConnectionConfig> result = connections;
        for (const ConnectionConfig &c : std::as_const(list))
            if (!names(known, c.id) && !names(connections, c.id))
                result << c;
        list = result;
    });
}

void ConnectionStore::writeChange(const std::function<void(QList<ConnectionConfig> &)> &change)
{
    AppPaths::ensurePrivateFolder(QFileInfo(m_path).absolutePath());
    QList<ConnectionConfig> list = m_connections;
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // If the lock is not had within 5000 ms, the change still applies to the list in memory and is
    // published, but nothing is written and m_writeError says why.
    if (!lock.tryLock(5000)) {
        change(list);
        setConnections(list);
        m_writeError = lock.error() == QLockFile::LockFailedError
            ? tr("The saved connections file %1 is locked by another program, so the list was not saved.")
                  .arg(QDir::toNativeSeparators(m_path))
            : tr("The saved connections file %1 could not be locked, so the list was not saved.")
                  .arg(QDir::toNativeSeparators(m_path));
        return;
    }

    // Another running copy may have written the file since this one read it.
    if (!m_keepFileAside) {
        // Reread only when the file is not already marked unreadable; a marked file is not merged,
        // and the change applies to the list in memory.
        QFile file(m_path);
        if (file.exists()) {
            std::optional<QList<ConnectionConfig>> decoded;
            if (file.open(QIODevice::ReadOnly))
                decoded = decode(file.readAll());
            // A file first found unreadable here is marked too, so it is moved aside below instead
            // of overwritten.
            if (decoded)
                list = *decoded;
            else
                m_keepFileAside = true;
        }
    }
    change(list);
    setConnections(list);

    if (m_keepFileAside && QFileInfo::exists(m_path)) {
        const auto kept = AppPaths::keepAside(m_path);
        if (!kept) {
            // Never write over a file whose connections we could not read.
            m_writeError = tr("The unreadable file %1 could not be moved aside, so the list was not saved.")
                               .arg(QDir::toNativeSeparators(m_path));
            return;
        }
        m_loadError = tr("The saved connections file could not be read; it was kept as %1.")
                          .arg(QDir::toNativeSeparators(*kept));
    }
    // Cleared only once the old file is out of the way; the write's result replaces any earlier
    // write error.
    m_keepFileAside = false;
    m_writeError = AppPaths::writePrivateFile(m_path, encode(m_connections));
}

std::optional<QString> ConnectionStore::upsert(const ConnectionConfig &config, const std::optional<QString> &password)
{
    // The list is saved before the keychain is touched, so a keychain failure still leaves the
    // connection in the list; no password leaves the keychain entry as it was.
    upsertInList(config);
    if (!password)
        return std::nullopt;
    const KeychainResult result = Keychain::setPasswordSync(*password, uuidText(config.id));
    if (result.failed())
        return result.error;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConnectionStore::upsertAsync(ConnectionConfig config,
                                                                 std::optional<QString> password)
{
    // config and password are taken by value because the coroutine keeps them across the wait.
    upsertInList(config);
    if (!password)
        co_return std::nullopt;
    // The store is not touched after the wait, so it may be gone by then.
    const KeychainResult result = co_await Keychain::setPassword(*password, uuidText(config.id));
    if (result.failed())
        co_return result.error;
    co_return std::nullopt;
}

std::optional<QString> ConnectionStore::remove(const QUuid &id)
{
    // The keychain entry is deleted even when no connection had this id.
    removeFromList(id);
    const KeychainResult result = Keychain::deletePasswordSync(uuidText(id));
    if (result.failed())
        return result.error;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConnectionStore::removeAsync(QUuid id)
{
    removeFromList(id);
    const KeychainResult result = co_await Keychain::deletePassword(uuidText(id));
    if (result.failed())
        co_return result.error;
    co_return std::nullopt;
}

// Writes each connection as a compact object with its keys in a fixed order; passwords are never
// part of it, and the port is written as a bare number.
QByteArray ConnectionStore::encode(const QList<ConnectionConfig> &connections)
{
    QByteArray out = "[";
    bool firstObject = true;
    for (const ConnectionConfig &c : connections) {
        if (!firstObject)
            out += ',';
        firstObject = false;
        out += '{';
        appendKey(out, "id", jsonText(uuidText(c.id)), true);
        appendKey(out, "name", jsonText(c.name));
        appendKey(out, "host", jsonText(c.host));
        appendKey(out, "port", QByteArray::number(c.port));
        appendKey(out, "database", jsonText(c.database));
        appendKey(out, "username", jsonText(c.username));
        appendKey(out, "useTLS", c.useTLS ? QByteArray("true") : QByteArray("false"));
        out += '}';
    }
    out += ']';
    return out;
}

// All or nothing: one bad entry fails the whole file, and the reason counts entries from 1, so a
// bad third entry gives "connection 3".
std::optional<QList<ConnectionConfig>> ConnectionStore::decode(const QByteArray &bytes, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<QList<ConnectionConfig>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(tr("invalid JSON at offset %1 (%2)").arg(parseError.offset).arg(parseError.errorString()));
    if (!document.isArray())
        return fail(tr("the file does not hold a list of connections"));
    QList<ConnectionConfig> out;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        std::optional<ConnectionConfig> config;
        if (value.isObject())
            config = ConnectionConfig::fromJson(value.toObject());
        if (!config)
            return fail(tr("connection %1 lacks a field or has a field of the wrong kind").arg(i + 1));
        out << *config;
    }
    return out;
}

void ConnectionStore::setConnections(const QList<ConnectionConfig> &connections)
{
    m_connections = connections;
    Q_EMIT connectionsChanged();
}

void ConnectionStore::upsertInList(const ConnectionConfig &config)
{
    writeChange([&](QList<ConnectionConfig> &list) {
        // Replaces the first entry with the same id in place, keeping its position, or appends a
        // new one at the end.
        auto it = std::find_if(list.begin(), list.end(), [&](const ConnectionConfig &c) { return c.id == config.id; });
        if (it != list.end())
            *it = config;
        else
            list << config;
    });
}

void ConnectionStore::removeFromList(const QUuid &id)
{
    writeChange([&](QList<ConnectionConfig> &list) {
        list.removeIf([&](const ConnectionConfig &c) { return c.id == id; });
    });
}
