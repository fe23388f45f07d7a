#pragma once

#include "models/AppSettings.h"
#include "services/db/HostLookup.h"

#include <QByteArray>
#include <QString>

#include <chrono>

#include <optional>
#include <utility>
#include <vector>

// libpq connection settings as keyword/value pairs (never a connection
// string, and the database name is never expanded as one).
class PgConnectSettings
{
public:
    // The path of the system's trusted root certificates, used to verify the
    // server with TLS.
    static constexpr const char *kSystemRootCertificates = "/etc/ssl/certs/ca-certificates.crt";

    // Throws DatabaseError (Other) when a setting holds U+0000, which a C
    // string would silently cut.
    // Every connection also gets connect_timeout (connectTimeout(), rounded up
    // to whole seconds) and TCP keepalives, so a server that stops answering
    // is noticed.
    static PgConnectSettings from(const ConnectionConfig &config, const QString &password);

    // How long a connection attempt (host name lookup, TCP connection and
    // start-up) may take: 15 s. The test-only environment variable
    // TVR_CONNECT_TIMEOUT (seconds, read once per process) shortens it.
    static std::chrono::milliseconds connectTimeout();

    // When host is one name that needs a lookup, resolves it with the bound
    // deadline and pins the addresses found (hostaddr, the name repeated for
    // each, so TLS still checks the name and libpq tries each address). The
    // outcome of the lookup; Resolved also when no lookup was needed.
    HostLookup::Status resolveHost(std::chrono::steady_clock::time_point deadline);

    void set(const char *keyword, const QByteArray &value);
    // The value of a keyword, or no value when it is not set.
    std::optional<QByteArray> value(const char *keyword) const;

    // Null-terminated arrays for PQconnectStartParams; valid while this
    // object lives unchanged.
    std::vector<const char *> keywords() const;
    std::vector<const char *> values() const;

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_pairs;
};
