#pragma once

#include <QString>

#include <optional>

// JSON helpers of the cell viewer.
namespace JsonPrettyText {

// The text re-written with two-space indentation and object keys sorted
// (repeated keys all kept, in their order), when it is a JSON array or
// object; none for other JSON values, for text that is not JSON and for
// nesting deeper than 512 levels. Numbers keep their text exactly as written;
// strings are written with the fewest escapes (so "\/" becomes "/").
std::optional<QString> pretty(const QString &text);

// Whether a value opens in pretty mode: more than 40 characters whose first
// character after leading blanks and tabs (line breaks are not skipped) is
// "{" or "[".
bool opensPretty(const std::optional<QString> &value);

} // namespace JsonPrettyText
