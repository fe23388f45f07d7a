/*
 * Keeps the saved connection list in memory and in a JSON file, merged with whatever other running
 * copies wrote. Every change (save, upsert, remove) goes through writeChange. It takes a lock
 * file, reads and decodes the file again, applies a callback to that list, makes the result the
 * list in memory and writes it atomically through AppPaths. load and writeChange share
 * m_keepFileAside and m_loadReason: a file that failed to decode is not read again, and the next
 * write first renames it aside and rewrites loadError to name where it went. Passwords go to the
 * Keychain only after the list is written.
 */
#include "services/stores/ConnectionStore.h"

#include "services/stores/AppPaths.h"
#include "services/stores/Keychain.h"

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
    // Example: the string a"b is wrapped as ["a\"b"], and mid(1, size - 2) keeps "a\"b" with its
    // quotes and escape.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Writes "key":value, with a leading comma unless first; value must already be JSON text, because
// it is copied as it stands.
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
    // Signals emitted by this first load reach no receiver yet; callers read connections() and
    // loadError() after construction.
    load();
}

ConnectionStore::~ConnectionStore() = default;

QList<ConnectionConfig> ConnectionStore::load()
{
    // A reload starts clean, so a file that was unreadable before is judged anew.
    setLoadError(std::nullopt);
    m_keepFileAside = false;
    QList<ConnectionConfig> loaded;

    AppPaths::ensurePrivateFolder(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    if (file.exists()) {
        std::optional<InterfaceText> reason;
        if (!file.open(QIODevice::ReadOnly)) {
            // The system's own reason, as it gives it.
            reason = InterfaceText { file.errorString(), file.errorString() };
        } else {
            InterfaceText why;
            if (const auto decoded = decode(file.readAll(), &why))
                loaded = *decoded;
            else
                reason = why;
        }
        // Any failure leaves the list empty and marks the file for renaming at the next write; the
        // file itself is not touched here.
        if (reason) {
            m_keepFileAside = true;
            m_loadReason = *reason;
            const QString shown = QDir::toNativeSeparators(m_path);
            setLoadError(InterfaceText {
                QStringLiteral("The saved connections could not be read from %1: %2. The file stays as it is until "
                               "the list is saved; then it is kept under a new name.")
                    .arg(shown, reason->en),
                QStringLiteral("无法从 %1 读取已保存的连接：%2。在保存列表之前，该文件保持原样；"
                               "保存时会以新名称保留。")
                    .arg(shown, reason->zh) });
        }
    }
    // Emits connectionsChanged even when the list did not change.
    setConnections(loaded);
    return m_connections;
}

void ConnectionStore::save(const QList<ConnectionConfig> &connections)
{
    // known is the list as last read or written. Ids in the file that neither known nor the given
    // list names were added by another copy since then, and they are appended. Example: known
    // {A,B}, given {B}, file {A,B,C}: A was removed by the user and is dropped, C is kept, and the
    // result is {B,C}.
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
    // tryLock waits up to 5000 ms. On failure the change is applied to the in-memory list without
    // reading the file again, and nothing is written.
    if (!lock.tryLock(5000)) {
        change(list);
        setConnections(list);
        // LockFailedError means another process holds the lock; any other error means the lock
        // file itself could not be made.
        const InterfaceText why = lock.error() == QLockFile::LockFailedError
            ? InterfaceText { QStringLiteral("The saved connections file %1 is locked by another program, so the list "
                                             "was not saved."),
                  QStringLiteral("已保存连接的文件 %1 被另一个程序锁定，列表未能保存。") }
            : InterfaceText { QStringLiteral("The saved connections file %1 could not be locked, so the list was not "
                                             "saved."),
                  QStringLiteral("无法锁定已保存连接的文件 %1，列表未能保存。") };
        m_writeError = why.arg(QDir::toNativeSeparators(m_path));
        return;
    }

    // Another running copy may have written the file since this one read it.
    if (!m_keepFileAside) {
        // A file that fails to decode here is handled like one that failed at load: the list in
        // memory stays the base, and the file is moved aside below rather than written over.
        QFile file(m_path);
        if (file.exists()) {
            std::optional<QList<ConnectionConfig>> decoded;
            InterfaceText why;
            if (file.open(QIODevice::ReadOnly))
                decoded = decode(file.readAll(), &why);
            else
                why = InterfaceText { file.errorString(), file.errorString() };
            if (decoded) {
                list = *decoded;
            } else {
                // The notice below names this reason.
                m_keepFileAside = true;
                m_loadReason = why;
            }
        }
    }
    change(list);
    setConnections(list);

    // The existence check skips the rename when the unreadable file has vanished meanwhile.
    if (m_keepFileAside && QFileInfo::exists(m_path)) {
        const auto kept = AppPaths::keepAside(m_path);
        if (!kept) {
            // Never write over a file whose connections we could not read.
            m_writeError = InterfaceText { QStringLiteral("The unreadable file %1 could not be moved aside, so the "
                                                          "list was not saved."),
                QStringLiteral("无法把不可读的文件 %1 移到一旁，列表未能保存。") }
                               .arg(QDir::toNativeSeparators(m_path));
            // m_keepFileAside stays set, so the next write tries the rename again; the change
            // stays in memory.
            return;
        }
        // The notice names where the unreadable file is now, once.
        const QString shown = QDir::toNativeSeparators(m_path);
        const QString keptAs = QDir::toNativeSeparators(*kept);
        setLoadError(InterfaceText {
            QStringLiteral("The saved connections could not be read from %1: %2. The file was kept as %3.")
                .arg(shown, m_loadReason.en, keptAs),
            QStringLiteral("无法从 %1 读取已保存的连接：%2。该文件已保留为 %3。").arg(shown, m_loadReason.zh, keptAs) });
    }
    // Cleared only once the file was moved aside or was absent, so later writes read the new file
    // normally.
    m_keepFileAside = false;
    // The system's own reason, as it gives it.
    if (const std::optional<QString> failed = AppPaths::writePrivateFile(m_path, encode(m_connections)))
        m_writeError = InterfaceText { *failed, *failed };
    else
        m_writeError.reset();
}

std::optional<InterfaceText> ConnectionStore::upsert(
    const ConnectionConfig &config, const std::optional<QString> &password)
{
    // The password is stored under the text of the connection id, the same key that remove
    // deletes.
    upsertInList(config);
    if (!password)
        return std::nullopt;
    const KeychainResult result = Keychain::setPasswordSync(*password, uuidText(config.id));
    if (result.failed())
        return result.error;
    return std::nullopt;
}

// Both parameters are taken by value, so they live in the coroutine frame across the co_await.
QCoro::Task<std::optional<InterfaceText>> ConnectionStore::upsertAsync(
    ConnectionConfig config, std::optional<QString> password)
{
    upsertInList(config);
    if (!password)
        co_return std::nullopt;
    // The store is not touched after the wait, so it may be gone by then.
    const KeychainResult result = co_await Keychain::setPassword(*password, uuidText(config.id));
    if (result.failed())
        co_return result.error;
    co_return std::nullopt;
}

std::optional<InterfaceText> ConnectionStore::remove(const QUuid &id)
{
    removeFromList(id);
    // The password is deleted even when no connection had this id.
    const KeychainResult result = Keychain::deletePasswordSync(uuidText(id));
    if (result.failed())
        return result.error;
    return std::nullopt;
}

QCoro::Task<std::optional<InterfaceText>> ConnectionStore::removeAsync(QUuid id)
{
    removeFromList(id);
    const KeychainResult result = co_await Keychain::deletePassword(uuidText(id));
    if (result.failed())
        co_return result.error;
    co_return std::nullopt;
}

QByteArray ConnectionStore::encode(const QList<ConnectionConfig> &connections)
{
    // QJsonObject would write its keys sorted; building the text here keeps them in field order,
    // while string values still get Qt's escaping through jsonText. An empty list gives "[]".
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

std::optional<QList<ConnectionConfig>> ConnectionStore::decode(const QByteArray &bytes, InterfaceText *error)
{
    // The reason is stored only when the caller passed a place for it.
    auto fail = [error](const InterfaceText &why) -> std::optional<QList<ConnectionConfig>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(InterfaceText {
            QStringLiteral("invalid JSON at offset %1 (%2)"), QStringLiteral("第 %1 字节处的 JSON 无效（%2）") }
                        .arg(parseError.offset)
                        .arg(parseError.errorString()));
    if (!document.isArray())
        return fail(
            { QStringLiteral("the file does not hold a list of connections"), QStringLiteral("该文件中不是连接列表") });
    QList<ConnectionConfig> out;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        std::optional<ConnectionConfig> config;
        if (value.isObject())
            config = ConnectionConfig::fromJson(value.toObject());
        // A non-object element fails the same way as an object that fromJson rejects. Counting
        // starts at 1, so the third element is reported as connection 3.
        if (!config)
            return fail(InterfaceText { QStringLiteral("connection %1 lacks a field or has a field of the wrong kind"),
                QStringLiteral("第 %1 个连接缺少字段，或有字段的类型不对") }
                            .arg(i + 1));
        out << *config;
    }
    return out;
}

void ConnectionStore::setLoadError(const std::optional<InterfaceText> &error)
{
    // An equal error is not signalled again, so reloading the same broken file emits nothing new.
    if (error == m_loadError)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

void ConnectionStore::setConnections(const QList<ConnectionConfig> &connections)
{
    m_connections = connections;
    Q_EMIT connectionsChanged();
}

void ConnectionStore::upsertInList(const ConnectionConfig &config)
{
    writeChange([&](QList<ConnectionConfig> &list) {
        // Only the first match is replaced, while removeFromList drops every match.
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
