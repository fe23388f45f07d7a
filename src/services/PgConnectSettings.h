#pragma once

#include "models/Models.h"

#include <QByteArray>
#include <QString>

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
    static PgConnectSettings from(const ConnectionConfig &config, const QString &password);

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
