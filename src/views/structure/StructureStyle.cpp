/*
 * Implements the StructureStyle helpers. Fonts are taken from the fixed-pitch or application font
 * at a pixel size and weight; named tones forward to ViewStyle, and the secondary, tertiary and
 * accent colours to SymbolIcon. Text colours come from the application palette. rowButton stores a
 * button's own tooltip in a dynamic property through setOwnToolTip. setRefusal disables the button
 * and shows the reason, and an empty reason enables it and restores the stored tooltip, so
 * setOwnToolTip must run first for that tooltip to come back.
 */
#include "views/structure/StructureStyle.h"

#include "views/style/SelectionColors.h"
#include "views/style/MonospaceFont.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

namespace {

// Where a structure control keeps its own tooltip while a refusal's reason
// stands in for it.
const char ownToolTipProperty[] = "tavruneOwnToolTip";

} // namespace

namespace StructureStyle {

QFont mono(int pixelSize, QFont::Weight weight)
{
    QFont font = MonospaceFont::fixed();
    // A pixel size replaces any point size the base font had.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont plain(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor yellow()
{
    return ViewStyle::tone(ViewStyle::Tone::Yellow);
}

QColor orange()
{
    return ViewStyle::tone(ViewStyle::Tone::Orange);
}

QColor red()
{
    return ViewStyle::tone(ViewStyle::Tone::Red);
}

QColor blue()
{
    return ViewStyle::tone(ViewStyle::Tone::Blue);
}

QColor green()
{
    return ViewStyle::tone(ViewStyle::Tone::Green);
}

QColor purple()
{
    return ViewStyle::tone(ViewStyle::Tone::Purple);
}

QColor primaryTint(qreal alpha)
{
    QColor color = QApplication::palette().color(QPalette::WindowText);
    // For example, 0.15, as used for row dividers, gives the text colour at 15% opacity.
    color.setAlphaF(alpha);
    return color;
}

QColor primary()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QColor secondary()
{
    return SymbolIcon::secondaryColor();
}

QColor tertiary()
{
    return SymbolIcon::tertiaryColor();
}

QString trimSpaces(const QString &text)
{
    // Tab is tested on its own because it is a control character, not a space separator; line
    // breaks are neither, so they stay. For example, a tab, a space, the letter a, a line break
    // and a space trim to a followed by the line break.
    const auto isSpace = [](QChar ch) { return ch == QLatin1Char('\t') || ch.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    // end never passes begin, so an all-space text yields an empty string.
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace StructureStyle

QColor StructureStyle::accent()
{
    return SymbolIcon::accentColor();
}

void StructureStyle::makeProminent(QPushButton *button)
{
    // The focused selection's pair: a fill in the accent hue with a text
    // colour that reads on it, on light and dark palettes.
    QPalette palette = button->palette();
    const SelectionColors::Pair filled = SelectionColors::forPalette(palette, true);
    // The Disabled group is left untouched, which is why a disabled button keeps its plain look.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Button, filled.background);
        palette.setColor(group, QPalette::ButtonText, filled.text);
    }
    button->setPalette(palette);
}

QToolButton *StructureStyle::rowButton(SymbolIcon::Symbol symbol, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, 13, secondary()));
    button->setIconSize(QSize(13, 13));
    // Also records the tooltip in the property that setRefusal restores from.
    setOwnToolTip(button, toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void StructureStyle::setOwnToolTip(QToolButton *button, const QString &toolTip)
{
    button->setProperty(ownToolTipProperty, toolTip);
    button->setToolTip(toolTip);
}

void StructureStyle::setRefusal(QToolButton *button, const QString &reason)
{
    // An empty reason means no refusal: the button is enabled again.
    button->setEnabled(reason.isEmpty());
    button->setToolTip(reason.isEmpty() ? button->property(ownToolTipProperty).toString()
                                        : ViewStyle::plainToolTip(reason));
}

void StructureStyle::markDropped(QLabel *name, bool dropped)
{
    QFont font = name->font();
    font.setStrikeOut(dropped);
    name->setFont(font);
    // Dropped names turn red with a strike-through; clearing the mark returns them to the primary
    // text colour.
    ViewStyle::setTextColor(name, dropped ? red() : primary());
}
