/*
 * Builds libpq keyword/value settings from a connection config, can pin a resolved host's
 * addresses, and exposes the pairs as null-terminated C arrays. from rejects NUL characters, then
 * sets each keyword. resolveHost may rewrite host and add hostaddr. keywords and values then give
 * parallel arrays in insertion order, whose pointers refer into m_pairs.
 */
#include "services/db/PgConnectSettings.h"

#include "services/db/DatabaseError.h"

#include <algorithm>

PgConnectSettings PgConnectSettings::from(const ConnectionConfig &config, const QString &password)
{
    for (const QString *text : {&config.host, &config.username, &config.database, &password}) {
        if (text->contains(QChar(0)))
            throw DatabaseError(DatabaseError::Kind::Other,
                                InterfaceText{QStringLiteral("A connection setting contains a NUL character (U+0000)"),
                                              QStringLiteral("连接设置包含 NUL 字符 (U+0000)")});
    }
    PgConnectSettings s;
    s.set("host", config.host.toUtf8());
    s.set("port", QByteArray::number(config.port));
    s.set("user", config.username.toUtf8());
    // An empty password is left out instead of being passed as an empty value.
    if (!password.isEmpty())
        s.set("password", password.toUtf8());
    s.set("dbname", config.database.toUtf8());
    if (config.useTLS) {
        s.set("sslmode", "verify-full");
        s.set("sslrootcert", kSystemRootCertificates);
    } else {
        s.set("sslmode", "disable");
    }
    s.set("client_encoding", "UTF8");
    const qint64 ms = connectTimeout().count();
    // The floor is 2 seconds: 15000 ms gives 15, 2500 ms gives 3, and 300 ms gives 2.
    s.set("connect_timeout", QByteArray::number(std::max<qint64>(2, (ms + 999) / 1000)));
    s.set("keepalives", "1");
    s.set("keepalives_idle", "30");
    s.set("keepalives_interval", "10");
    s.set("keepalives_count", "3");
    return s;
}

std::chrono::milliseconds PgConnectSettings::connectTimeout()
{
    // A value that does not parse, or lies outside the open range of 0 to 15 seconds, falls back
    // to 15 s.
    static const std::chrono::milliseconds timeout = [] {
        bool ok = false;
        const double seconds = qEnvironmentVariable("TVR_CONNECT_TIMEOUT").toDouble(&ok);
        if (ok && seconds > 0 && seconds < 15)
            return std::chrono::milliseconds(qint64(seconds * 1000));
        return std::chrono::milliseconds(15000);
    }();
    return timeout;
}

HostLookup::Status PgConnectSettings::resolveHost(std::chrono::steady_clock::time_point deadline)
{
    const QByteArray host = value("host").value_or(QByteArray());
    // A hostaddr that is already set pins the address, so no lookup is made.
    if (value("hostaddr") || !HostLookup::needsLookup(host))
        return HostLookup::Status::Resolved;
    const HostLookup::Result found = HostLookup::resolve(host, value("port").value_or(QByteArray()), deadline);
    if (found.status != HostLookup::Status::Resolved)
        return found.status;
    // The host and hostaddr lists line up entry by entry: two addresses give host "db,db" and
    // hostaddr "a1,a2".
    QByteArrayList hosts;
    for (qsizetype i = 0; i < found.addresses.size(); ++i)
        hosts << host;
    set("host", hosts.join(','));
    set("hostaddr", found.addresses.join(','));
    return HostLookup::Status::Resolved;
}

void PgConnectSettings::set(const char *keyword, const QByteArray &value)
{
    // An existing keyword is replaced in place, so each keyword appears once and keeps its first
    // position.
    for (auto &pair : m_pairs) {
        if (pair.first == keyword) {
            pair.second = value;
            return;
        }
    }
    m_pairs.emplace_back(QByteArray(keyword), value);
}

std::optional<QByteArray> PgConnectSettings::value(const char *keyword) const
{
    for (const auto &pair : m_pairs)
        if (pair.first == keyword)
            return pair.second;
    return std::nullopt;
}

std::vector<const char *> PgConnectSettings::keywords() const
{
    std::vector<const char *> out;
    for (const auto &pair : m_pairs)
        out.push_back(pair.first.constData());
    // The trailing null marks the end of the array for libpq.
    out.push_back(nullptr);
    return out;
}

std::vector<const char *> PgConnectSettings::values() const
{
    std::vector<const char *> out;
    for (const auto &pair : m_pairs)
        out.push_back(pair.second.constData());
    out.push_back(nullptr);
    return out;
}
