#pragma once

#include "models/AppSettings.h"

#include <QString>

#include <optional>

// What the connection form accepts in its fields, apart from any widget: a
// port is a whole number from 1 to 65535 written in the user's locale
// without group separators, and a host is more than blanks.
namespace ConnectionFieldCheck {

// The port text names, or none when it names no valid port.
std::optional<qint64> port(const QString &text);
// How the form shows a port.
QString portText(qint64 port);
// The first wrong field as a sentence naming it, in language; none when the
// form may be saved and connected.
std::optional<QString> problem(const QString &portText, const QString &host, AppLanguage language);

} // namespace ConnectionFieldCheck
