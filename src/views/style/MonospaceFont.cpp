/*
 * Chooses a font by measuring it: a font counts as monospaced when a string of narrow letters and
 * a string of wide letters of the same length advance equally. A preferred font that fails is
 * given the family of the first installed candidate that passes. fixed() computes this once from
 * the system's fixed font.
 */
#include "views/style/MonospaceFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace MonospaceFont {

bool hasEqualAdvances(const QFont &font)
{
    const QFontMetricsF metrics(font);
    // In a proportional font "iiii" is far narrower than "WWWW". qFuzzyCompare allows only
    // rounding differences, not small real ones.
    return qFuzzyCompare(metrics.horizontalAdvance(QStringLiteral("iiii")),
                         metrics.horizontalAdvance(QStringLiteral("WWWW")));
}

QFont choose(const QFont &preferred)
{
    if (hasEqualAdvances(preferred))
        return preferred;
    QStringList candidates{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                           QStringLiteral("Noto Sans Mono"),   QStringLiteral("Noto Mono"),
                           QStringLiteral("Ubuntu Mono"),      QStringLiteral("Source Code Pro"),
                           QStringLiteral("Cascadia Mono"),    QStringLiteral("Courier New")};
    const QStringList installed = QFontDatabase::families();
    // Fixed-pitch families go after the listed ones, and no family is tried twice.
    for (const QString &family : installed)
        if (QFontDatabase::isFixedPitch(family) && !candidates.contains(family))
            candidates << family;
    for (const QString &family : candidates) {
        if (!installed.contains(family))
            continue;
        // Starting from preferred keeps its size and other attributes, so only the family changes.
        QFont font = preferred;
        font.setFamilies({family});
        font.setStyleHint(QFont::Monospace);
        if (hasEqualAdvances(font))
            return font;
    }
    return preferred;
}

QFont fixed()
{
    // A function-local static, built on the first call and returned by value afterwards.
    static const QFont font = [] {
        QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        system.setStyleHint(QFont::Monospace);
        system.setWeight(QFont::Normal);
        return choose(system);
    }();
    return font;
}

} // namespace MonospaceFont
