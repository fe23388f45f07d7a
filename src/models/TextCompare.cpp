/*
 * Compares texts by their Unicode NFC form, so canonically equivalent spellings count as equal,
 * hashes them the same way, and prints UUIDs in one fixed form.
 */
#include "models/TextCompare.h"

#include <QHash>

bool sameText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // A non-empty text never normalizes to empty, so one empty side already settles inequality.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

size_t textHash(const QString &text, size_t seed)
{
    return qHash(text.normalized(QString::NormalizationForm_C), seed);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
