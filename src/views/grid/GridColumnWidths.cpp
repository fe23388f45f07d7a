/*
 * Estimates column widths in logical pixels from grapheme counts and font size, each clamped to
 * fixed bounds, and samples cells to tell whether a column holds only numbers. fittingCountLimit
 * inverts fittedWidth, giving the count past which measuring more characters changes nothing;
 * NumberSample accumulates its state across add calls.
 */
#include "views/grid/GridColumnWidths.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace GridColumnWidths {

namespace {
constexpr int headerMin = 70;
constexpr int headerMax = 240;
constexpr int fittedMin = 60;
constexpr int fittedMax = 340;
constexpr double charWidthFactor = 0.61;
constexpr int fittedPadding = 24;
} // namespace

qsizetype characterCount(const QString &text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < limit && finder.toNextBoundary() != -1)
        ++count;
    return count;
}

int headerWidth(const QString &name)
{
    // Counting can stop at headerMax because 9n+30 already exceeds it there; e.g. 10 graphemes
    // give 120, and 3 give 57, which is raised to 70.
    const qsizetype n = characterCount(name, headerMax);
    return int(std::max<qsizetype>(headerMin, std::min<qsizetype>(headerMax, 9 * n + 30)));
}

int fittedWidth(qsizetype characters, double fontSize)
{
    const double width = double(characters) * fontSize * charWidthFactor + fittedPadding;
    return int(std::max<double>(fittedMin, std::min<double>(fittedMax, width)));
}

void NumberSample::add(const std::optional<QString> &value)
{
    // Nulls are skipped; once a non-number has been seen, later values are ignored.
    if (!value || m_other)
        return;
    // A number as the server writes it: digits with an optional sign,
    // decimal point and exponent. Long texts are no ordinary number.
    static constexpr qsizetype longest = 40;
    const QString &text = *value;
    bool digit = false;
    bool ok = !text.isEmpty() && text.size() <= longest;
    for (qsizetype i = 0; ok && i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128)
            digit = true;
        else if (c != QLatin1Char('-') && c != QLatin1Char('+') && c != QLatin1Char('.') && c != QLatin1Char('e')
            && c != QLatin1Char('E'))
            ok = false;
    }
    if (!ok || !digit) {
        m_other = true;
        return;
    }
    ++m_numbers;
    if (text.size() > m_widest.size())
        m_widest = text;
}

int widenedWidth(int fitted, int needed)
{
    // Never narrows fitted; needed is capped at fittedMax.
    return std::max(fitted, std::min(needed, fittedMax));
}

qsizetype fittingCountLimit(double fontSize)
{
    if (fontSize <= 0)
        return 1;
    // E.g. font size 10: 316 / 6.1 = 51.8, rounded up to 52, and fittedWidth(52, 10) gives 341,
    // clamped to 340.
    return qsizetype(std::ceil((fittedMax - fittedPadding) / (fontSize * charWidthFactor)));
}

} // namespace GridColumnWidths
