/*
 * Turns each dotted version into a list of signed 64-bit parts and compares the lists position by
 * position, treating missing positions as zero.
 */
#include "models/VersionCompare.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

qint64 readPart(QStringView part)
{
    qsizetype i = 0;
    bool negative = false;
    // Parts are never empty because split drops empty ones, so front() always has a character to
    // read.
    if (part.front() == QLatin1Char('+') || part.front() == QLatin1Char('-')) {
        negative = part.front() == QLatin1Char('-');
        i = 1;
    }
    if (i == part.size())
        return 0;

    // Accumulate towards the sign so that the lowest 64-bit value fits.
    qint64 value = 0;
    for (; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = int(c - u'0');
        if (negative) {
            // A part that would leave the 64-bit range reads as 0 instead of wrapping; building
            // negative values downward lets "-9223372036854775808" fit exactly, while a ninth
            // final digit there returns 0.
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
                return 0;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return 0;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::vector<qint64> readVersion(const QString &text)
{
    std::vector<qint64> parts;
    for (QStringView part : QStringView(text).split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts.push_back(readPart(part));
    return parts;
}

} // namespace

namespace VersionCompare {

bool isNewer(const QString &candidate, const QString &current)
{
    const std::vector<qint64> a = readVersion(candidate);
    const std::vector<qint64> b = readVersion(current);
    // E.g. "1.2" against "1.10" gives parts [1,2] and [1,10]; position 1 has 2 < 10, so false.
    // "1.0.1" against "1" is true at position 2, where 1 > 0.
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

} // namespace VersionCompare
