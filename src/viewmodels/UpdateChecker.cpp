#include "viewmodels/UpdateChecker.h"

#include "models/UpdateInfoJson.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

#include <QCoro/QCoroNetworkReply>

namespace {

const QString kVersionPath = QStringLiteral("/api/version");

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The status code is not examined: an answer that arrived in full counts,
// whatever HTTP status it came with. Transport failures, cancels (time-out,
// oversized body) and protocol failures do not.
bool transportSucceeded(QNetworkReply::NetworkError error, bool answered)
{
    if (error == QNetworkReply::NoError)
        return true;
    const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return answered && statusError;
}

} // namespace

QString UpdateChecker::builtInVersion()
{
    return QStringLiteral(TAVRUNE_VERSION);
}

bool UpdateChecker::isAcceptableEndpoint(const QUrl &url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return allowLoopbackHttp && scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

std::optional<QUrl> UpdateChecker::endpoint(const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("TVR_UPDATE_URL"))) {
        const QUrl url(environment.value(QStringLiteral("TVR_UPDATE_URL")), QUrl::StrictMode);
        if (!isAcceptableEndpoint(url, true))
            return std::nullopt;
        return url;
    }
    const QUrl url(QStringLiteral(TAVRUNE_UPDATE_URL), QUrl::StrictMode);
    if (!isAcceptableEndpoint(url, false) || url.path() != kVersionPath || url.hasQuery())
        return std::nullopt;
    return url;
}

std::optional<UpdateInfo> UpdateChecker::decode(const QByteArray &body)
{
    std::optional<UpdateInfo> info = UpdateInfoJson::fromJson(body);
    if (!info)
        return std::nullopt;
    // The address is offered to the user as a download link: only https.
    const QUrl download(info->url, QUrl::StrictMode);
    if (!download.isValid() || download.scheme().toLower() != QLatin1String("https") || download.host().isEmpty())
        return std::nullopt;
    return info;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateChecker::fetch(QNetworkAccessManager *network, QUrl url)
{
    if (!network)
        co_return std::nullopt;

    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMS);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The reply stays a child of the access manager, which deletes it if it
    // goes first; otherwise it is released when the check ends.
    QPointer<QNetworkReply> reply = network->get(request);

    // Read as the body arrives so an oversized answer is stopped early.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.data();
    QObject::connect(raw, &QIODevice::readyRead, raw, [body, tooLarge, raw] {
        if (*tooLarge)
            return;
        *body += raw->readAll();
        if (body->size() > maxBodyBytes) {
            *tooLarge = true;
            raw->abort();
        }
    });
    QTimer::singleShot(timeoutMS, raw, &QNetworkReply::abort);

    if (!reply->isFinished())
        co_await raw;
    if (!reply)
        co_return std::nullopt;
    QObject::disconnect(raw, &QIODevice::readyRead, raw, nullptr);
    if (!*tooLarge && body->size() + reply->bytesAvailable() <= maxBodyBytes)
        *body += reply->readAll();
    else
        *tooLarge = true;
    const QNetworkReply::NetworkError error = reply->error();
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    reply->deleteLater();
    if (*tooLarge || !transportSucceeded(error, answered))
        co_return std::nullopt;
    co_return decode(*body);
}
