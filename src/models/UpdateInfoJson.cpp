/*
 * Reads and writes the update-check answer as JSON. The byte form parses a document and passes its
 * object to the value form. The value form checks the kind of every field before filling an
 * UpdateInfo, so a partly valid object gives no value at all.
 */
#include "models/UpdateInfoJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace UpdateInfoJson {

std::optional<UpdateInfo> fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue url = object.value(QLatin1String("url"));
    const QJsonValue notes = object.value(QLatin1String("notes"));
    // Both required fields must be strings; a number such as 2 for version rejects the whole
    // answer.
    if (!version.isString() || !url.isString())
        return std::nullopt;
    // A missing key reads as Undefined, an explicit null as Null: both mean no
    // notes.
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString())
        return std::nullopt;

    UpdateInfo info;
    info.version = version.toString();
    info.url = url.toString();
    if (notes.isString())
        info.notes = notes.toString();
    return info;
}

std::optional<UpdateInfo> fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A well-formed document whose top level is an array, not an object, also gives no value.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(QJsonValue(document.object()));
}

QJsonObject toJson(const UpdateInfo &info)
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), info.version);
    object.insert(QStringLiteral("url"), info.url);
    if (info.notes)
        object.insert(QStringLiteral("notes"), *info.notes);
    return object;
}

} // namespace UpdateInfoJson
