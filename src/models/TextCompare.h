#pragma once

// How the data layer compares and prints its texts and ids.

#include <QString>
#include <QUuid>

#include <optional>

// Text equality by Unicode content: canonically equivalent texts are equal.
bool sameText(const QString &a, const QString &b);
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b);
// Hash consistent with sameText.
size_t textHash(const QString &text, size_t seed = 0);

// The canonical upper-case, hyphenated, brace-less text of a UUID.
QString uuidText(const QUuid &id);
