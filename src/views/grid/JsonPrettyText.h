#pragma once

#include <QString>

#include <optional>

// JSON helpers of the cell viewer.
namespace JsonPrettyText {

// The text re-written with indentation and keys sorted, when it is a JSON
// array or object; none for other JSON values and for text that is not JSON.
std::optional<QString> pretty(const QString &text);

// Whether a value opens in pretty mode: more than 40 characters whose first
// character after leading blanks and tabs (line breaks are not skipped) is
// "{" or "[".
bool opensPretty(const std::optional<QString> &value);

} // namespace JsonPrettyText
