/*
 * Builds selection colour pairs with the relative-luminance contrast ratio. forPalette() starts
 * from the highlight pair (focused) or from a 25 percent highlight tint with the text colour
 * (unfocused). legiblePair() then keeps that pair, swaps in black or white text, or moves the
 * background's lightness. legible(), itemStyleSheet() and checkedSegmentStyleSheet() only apply
 * the resulting pairs to a palette or a style sheet.
 */
#include "views/style/SelectionColors.h"

#include <cmath>

namespace SelectionColors {

namespace {

double channel(double c)
{
    // Undoes the standard sRGB transfer curve for one channel in 0 to 1, giving linear light.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Linear channels weighted 0.2126, 0.7152 and 0.0722, so green counts most. White gives 1 and
    // black gives 0.
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor blend(const QColor &top, const QColor &bottom, double topShare)
{
    const QColor a = top.toRgb();
    const QColor b = bottom.toRgb();
    // topShare is top's weight. At 0.25 a red channel of 1 over 0 gives 0.25. Alpha is dropped, so
    // the result is opaque.
    return QColor::fromRgbF(float(a.redF() * topShare + b.redF() * (1 - topShare)),
        float(a.greenF() * topShare + b.greenF() * (1 - topShare)),
        float(a.blueF() * topShare + b.blueF() * (1 - topShare)));
}

// The better-reading of black and white on background.
QColor blackOrWhite(const QColor &background)
{
    // A tie goes to black.
    return contrastRatio(background, Qt::black) >= contrastRatio(background, Qt::white) ? QColor(Qt::black)
                                                                                          : QColor(Qt::white);
}

// Moves background's lightness away from text until the pair reads well.
QColor separatedFrom(QColor background, const QColor &text)
{
    // Text lighter than the background darkens it, and otherwise lightens it.
    const bool darken = luminance(text) > luminance(background);
    // At most 40 steps of 0.03 lightness, which covers the whole range. Lightness clamps at 0 or
    // 1, so the loop can end below the minimum if even that extreme does not reach it.
    for (int step = 0; step < 40 && contrastRatio(background, text) < minimumContrast; ++step) {
        float h, s, l, a;
        background.toHsl().getHslF(&h, &s, &l, &a);
        l = darken ? std::max(0.0f, l - 0.03f) : std::min(1.0f, l + 0.03f);
        background = QColor::fromHslF(h, s, l, 1.0f).toRgb();
    }
    return background;
}

Pair legiblePair(QColor background, QColor text)
{
    // Alpha is discarded because the contrast ratio compares opaque colours.
    background.setAlpha(255);
    text.setAlpha(255);
    // The first of these that reaches 4.5:1 wins: the pair as given, then the background with
    // black or white text, and last the given text on a shifted background.
    if (contrastRatio(background, text) >= minimumContrast)
        return {background, text};
    const QColor bw = blackOrWhite(background);
    if (contrastRatio(background, bw) >= minimumContrast)
        return {background, bw};
    return {separatedFrom(background, text), text};
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    double la = luminance(a);
    double lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    // Ranges from 1 for equal luminances to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    return (la + 0.05) / (lb + 0.05);
}

Pair forPalette(const QPalette &palette, bool focused)
{
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    if (focused)
        return legiblePair(highlight, palette.color(QPalette::Active, QPalette::HighlightedText));
    // The tint is a quarter highlight and three quarters base.
    const QColor tint = blend(highlight, palette.color(QPalette::Active, QPalette::Base), 0.25);
    return legiblePair(tint, palette.color(QPalette::Active, QPalette::Text));
}

QPalette legible(QPalette palette)
{
    const Pair focused = forPalette(palette, true);
    const Pair unfocused = forPalette(palette, false);
    palette.setColor(QPalette::Active, QPalette::Highlight, focused.background);
    palette.setColor(QPalette::Active, QPalette::HighlightedText, focused.text);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, unfocused.background);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, unfocused.text);
    return palette;
}

QString itemStyleSheet(const QPalette &palette, const QString &viewClass)
{
    const Pair focused = forPalette(palette, true);
    const Pair unfocused = forPalette(palette, false);
    // %1 is the view class, used for both the active and the inactive rule.
    return QStringLiteral("%1::item:selected:active { background: %2; color: %3; }"
                          " %1::item:selected:!active { background: %4; color: %5; }")
        .arg(viewClass, focused.background.name(), focused.text.name(), unfocused.background.name(),
            unfocused.text.name());
}

QString checkedSegmentStyleSheet(const QPalette &palette, const QString &buttonClass)
{
    const Pair chosen = forPalette(palette, true);
    // %2 fills both the background and the border, so the border blends into the fill.
    return QStringLiteral("%1:checked { background: %2; color: %3; border: 1px solid %2; border-radius: 4px;"
                          " font-weight: 600; }")
        .arg(buttonClass, chosen.background.name(), chosen.text.name());
}

} // namespace SelectionColors
