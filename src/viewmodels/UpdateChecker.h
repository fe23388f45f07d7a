#pragma once

#include "models/AppSettings.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class QNetworkAccessManager;

// The network half of the update check: where to ask, and one GET whose
// answer is decoded into an UpdateInfo.
//
// The endpoint is fixed at build time (TAVRUNE_UPDATE_URL, an https URL whose
// path is "/api/version"). For tests the environment variable TVR_UPDATE_URL
// replaces it: an https URL, or a plain http URL on a loopback address
// (localhost, 127.0.0.1, ::1) so that a local test server can answer. Any
// other value makes every check fail rather than fall back silently.
//
// GUI thread only (the access manager lives there).
class UpdateChecker
{
public:
    // Largest answer body read; a longer one fails the check.
    static constexpr qint64 maxBodyBytes = 64 * 1024;
    // A check that has not finished after this long fails.
    static constexpr int timeoutMS = 15000;

    // Seconds that must have passed since the last check before an
    // automatic one is sent: 20 hours.
    static constexpr double automaticInterval = 72000;
    // Whether an automatic check is due at now, given the time of the last
    // check (both in seconds since 1970): more than automaticInterval later.
    // Exactly that much is not enough, and a last check in the future stops
    // every automatic check until the clock has passed it by more.
    static bool automaticCheckDue(double now, double lastCheck) { return now - lastCheck > automaticInterval; }

    // The running version when TVR_CURRENT_VERSION is not set.
    static QString builtInVersion();
    // The endpoint to ask, read from environment; nothing when the configured
    // address is not acceptable (see above).
    static std::optional<QUrl> endpoint(const QProcessEnvironment &environment);
    // Whether url is an acceptable endpoint; allowLoopbackHttp admits plain
    // http to a loopback host (the test override only).
    static bool isAcceptableEndpoint(const QUrl &url, bool allowLoopbackHttp);

    // The answer body decoded, or nothing when it is not an UpdateInfo or its
    // download address is not an https URL.
    static std::optional<UpdateInfo> decode(const QByteArray &body);

    // Sends one GET of url and decodes the whole body (status and headers are
    // not examined). Nothing on any failure: no answer, time-out, a body over
    // maxBodyBytes, an undecodable answer.
    static QCoro::Task<std::optional<UpdateInfo>> fetch(QNetworkAccessManager *network, QUrl url);
};
