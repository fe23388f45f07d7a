#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The colours of a selected row, chosen so that its text reads at a contrast
// of at least 4.5:1 against its background whether the view has focus or not,
// on light and dark palettes alike. The platform's own highlight pair does not
// always manage that (white on a mid blue, or white on the light grey of an
// unfocused selection), so every list, menu and row of the window takes its
// selection colours from here.
namespace SelectionColors {

inline constexpr double minimumContrast = 4.5;

struct Pair
{
    QColor background;
    QColor text;
};

// The contrast ratio of two opaque colours (1 to 21), by relative luminance.
double contrastRatio(const QColor &a, const QColor &b);

// Focused: the palette's highlight with its highlighted text, the highlight's
// lightness moved until the pair reads well. Unfocused: a light tint of the
// highlight over the base colour with the palette's text colour.
Pair forPalette(const QPalette &palette, bool focused);

// palette with Highlight and HighlightedText set from forPalette(): the
// active group takes the focused pair, the inactive group the unfocused one.
QPalette legible(QPalette palette);

// A style sheet for an item view class ("QListWidget", ...) that draws its
// selected items with forPalette(palette, ...): focused while the window is
// active, unfocused otherwise.
QString itemStyleSheet(const QPalette &palette, const QString &viewClass);

// A style sheet for a segmented control's buttons (buttonClass is
// "QPushButton" or "QToolButton"): the checked segment is filled with the
// focused selection colours, so it reads as chosen rather than as a sunken,
// disabled-looking button.
QString checkedSegmentStyleSheet(const QPalette &palette, const QString &buttonClass);

} // namespace SelectionColors
