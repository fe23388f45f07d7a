#pragma once

// The JSON form of UpdateInfo, the update-check endpoint's answer:
// {"version": text, "url": text, "notes": text or null, optional}.
// Other keys are ignored when reading. Pure functions.

#include "models/AppSettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace UpdateInfoJson {

// One JSON object whose "version" and "url" are strings and whose "notes" is
// absent, null or a string; anything else gives no value.
std::optional<UpdateInfo> fromJson(const QJsonValue &value);
// The same from the bytes of a JSON document; bytes that are not JSON give no
// value.
std::optional<UpdateInfo> fromJson(const QByteArray &json);
// "version", "url" and, only when present, "notes".
QJsonObject toJson(const UpdateInfo &info);

} // namespace UpdateInfoJson
