/*
 * Works out text colours (tones) that reach a contrast target on every surface text may stand on,
 * and adds small widget helpers for fonts, labels, tooltips and separator lines. tone() takes each
 * tone's start shade and lets legibleOn() step its lightness away from the textBackgrounds()
 * surfaces until the worst contrast reaches targetOf(). The results are cached for the last two
 * palettes. toneOnSelection() falls back to the selection's text colour, and textPairs() lists
 * every text and background pair these hand out, so a contrast check can go over them all.
 */
#include "views/style/ViewStyle.h"

#include "services/text/BidiText.h"
#include "views/style/SelectionColors.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

namespace ViewStyle {

QFont font(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

void setFont(QWidget *widget, int pixelSize, QFont::Weight weight)
{
    widget->setFont(font(widget->font(), pixelSize, weight));
}

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so a base colour below the midpoint counts as dark.
    return palette.color(QPalette::Base).lightness() < 128;
}

namespace {

// Plain alpha blend of top over bottom, and the result is always opaque. Black text over a white
// window at 0.62 gives 0.38 in each channel.
QColor over(QColor top, const QColor &bottom, double alpha)
{
    top = top.toRgb();
    const QColor b = bottom.toRgb();
    return QColor::fromRgbF(float(top.redF() * alpha + b.redF() * (1 - alpha)),
        float(top.greenF() * alpha + b.greenF() * (1 - alpha)), float(top.blueF() * alpha + b.blueF() * (1 - alpha)));
}

double worstContrast(const QColor &color, const QList<QColor> &backgrounds)
{
    // An empty list leaves the start value of 21, which passes every target used here.
    double worst = 21;
    for (const QColor &background : backgrounds)
        worst = std::min(worst, SelectionColors::contrastRatio(color, background));
    return worst;
}

// Moves color's lightness away from the backgrounds (darker on a light
// palette, lighter on a dark one) until it reads at target on all of them;
// hue and saturation stay.
QColor legibleOn(QColor color, bool dark, double target, const std::function<QList<QColor>(const QColor &)> &grounds)
{
    // Tones are opaque, so contrast is measured on the solid colour.
    color = color.toRgb();
    color.setAlpha(255);
    // Each step moves lightness by 0.01, so 100 steps cover the whole range. The backgrounds are
    // asked for again on each step because the wash and badge fills are tinted with the trial
    // colour. If the target is never met, the last and most extreme shade is returned.
    for (int step = 0; step < 100 && worstContrast(color, grounds(color)) < target; ++step) {
        float h, s, l, a;
        color.toHsl().getHslF(&h, &s, &l, &a);
        l = dark ? std::min(1.0f, l + 0.01f) : std::max(0.0f, l - 0.01f);
        color = QColor::fromHslF(h, s, l, 1.0f).toRgb();
    }
    return color;
}

// The starting shade of a tone: the light palette's and the dark palette's
// variant of the hue, before legibleOn() deepens or lightens it.
QColor startShade(Tone tone, const QPalette &palette, bool dark)
{
    // Secondary and tertiary are the window text faded toward the window colour, and Accent
    // follows the palette's highlight. The other hues have fixed light and dark variants.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    switch (tone) {
    case Tone::Secondary:
        return over(text, window, 0.62);
    case Tone::Tertiary:
        return over(text, window, 0.45);
    case Tone::Red:
        return dark ? QColor(0xFF, 0x6B, 0x63) : QColor(0xC4, 0x1E, 0x16);
    case Tone::Green:
        return dark ? QColor(0x5F, 0xD6, 0x7A) : QColor(0x1E, 0x7B, 0x34);
    case Tone::Orange:
        return dark ? QColor(0xFF, 0xA6, 0x4D) : QColor(0xB3, 0x54, 0x00);
    case Tone::Yellow:
        return dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0x8A, 0x66, 0x00);
    case Tone::Blue:
        return dark ? QColor(0x64, 0xB0, 0xFF) : QColor(0x15, 0x62, 0xC4);
    case Tone::Purple:
        return dark ? QColor(0xD0, 0x8C, 0xF5) : QColor(0x8E, 0x3C, 0xB8);
    case Tone::Accent:
        return palette.color(QPalette::Active, QPalette::Highlight);
    }
    // Reached only for a value outside the enum.
    return text;
}

// How far above the minimum a tone aims. Small text is drawn with
// anti-aliased strokes that come out lighter than their colour, so the
// colours aim well above 4.5:1; supporting text aims higher than the
// faintest, so the two still read as two levels.
double targetOf(Tone tone)
{
    // Secondary aims at 7.0 and every other tone at 5.6, both above minimumContrast.
    return tone == Tone::Secondary ? 7.0 : 5.6;
}

QString toneName(Tone tone)
{
    // Indexed by the Tone value, so the names follow the enum's order.
    static const char *const names[]
        = { "secondary", "tertiary", "red", "green", "orange", "yellow", "blue", "purple", "accent" };
    return QString::fromLatin1(names[static_cast<int>(tone)]);
}

} // namespace

QList<QColor> textBackgrounds(const QPalette &palette, const QColor &color)
{
    QList<QColor> plain;
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button })
        plain << palette.color(QPalette::Active, role);
    // The slightly sunken window colour, a shade darker than Window (factor 104).
    plain << palette.color(QPalette::Active, QPalette::Window).darker(104);
    QList<QColor> all = plain;
    // Each of the five plain surfaces also appears under color's wash tint and badge tint, which
    // makes fifteen backgrounds in all.
    for (const QColor &ground : std::as_const(plain))
        all << over(color, ground, washAlpha) << over(color, ground, badgeAlpha);
    return all;
}

QColor tone(Tone which, const QPalette &palette)
{
    // Asked for by painted cells and rows: worked out once per palette (the
    // last two seen, as a light and a dark view may take turns). GUI thread.
    struct Slot
    {
        QPalette palette;
        QColor colors[std::size(allTones)];
    };
    // On a hit the cached colour is returned at once. On a miss all nine tones are computed, the
    // newer slot moves to second place and the fresh one goes first, dropping the oldest.
    static std::optional<Slot> slots[2];
    for (const std::optional<Slot> &slot : slots) {
        if (slot && slot->palette == palette)
            return slot->colors[static_cast<int>(which)];
    }
    Slot fresh { palette, {} };
    const bool dark = isDark(palette);
    for (Tone t : allTones) {
        // The lambda gets each trial colour because textBackgrounds() tints the wash and badge
        // fills with it.
        fresh.colors[static_cast<int>(t)] = legibleOn(startShade(t, palette, dark), dark, targetOf(t),
            [&palette](const QColor &color) { return textBackgrounds(palette, color); });
    }
    slots[1] = std::move(slots[0]);
    slots[0] = std::move(fresh);
    return slots[0]->colors[static_cast<int>(which)];
}

QColor tone(Tone which)
{
    return tone(which, QApplication::palette());
}

QColor toneOnSelection(Tone which, const QPalette &palette, bool focused)
{
    const SelectionColors::Pair selection = SelectionColors::forPalette(palette, focused);
    const QColor color = tone(which, palette);
    // The tone is kept only if it meets the plain 4.5 minimum on the selection; no lightness
    // adjustment is tried here.
    if (SelectionColors::contrastRatio(color, selection.background) >= minimumContrast)
        return color;
    return selection.text;
}

QList<TextPair> textPairs(const QPalette &palette)
{
    QList<TextPair> pairs;
    for (Tone which : allTones) {
        const QColor color = tone(which, palette);
        const QList<QColor> grounds = textBackgrounds(palette, color);
        // One pair per surface, named by its index in textBackgrounds(). For example, "red on
        // surface 5" is red on the wash tint over the window colour.
        for (qsizetype i = 0; i < grounds.size(); ++i)
            pairs.append(
                { toneName(which) + QStringLiteral(" on surface ") + QString::number(i), color, grounds.at(i) });
        // The selection pairs use whatever toneOnSelection() hands out, which may be the
        // selection's own text colour.
        for (bool focused : { true, false }) {
            pairs.append({ toneName(which)
                    + (focused ? QStringLiteral(" on focused selection") : QStringLiteral(" on unfocused selection")),
                toneOnSelection(which, palette, focused), SelectionColors::forPalette(palette, focused).background });
        }
    }
    // The selection's own text on its background closes the list.
    for (bool focused : { true, false }) {
        const SelectionColors::Pair selection = SelectionColors::forPalette(palette, focused);
        pairs.append({ focused ? QStringLiteral("focused selection") : QStringLiteral("unfocused selection"),
            selection.text, selection.background });
    }
    return pairs;
}

bool flatMode()
{
    // The comparison is exact: "1 " or "true" do not count, and an unset variable reads as empty.
    return qgetenv("TVR_FLAT") == "1";
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The plain-text format keeps markup in outside text from being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // WhiteSpacePre keeps runs of spaces and line breaks as written.
    return Qt::convertFromPlainText(BidiText::confined(text), Qt::WhiteSpacePre);
}

QString sqlToolTip(const QString &sql)
{
    if (sql.isEmpty())
        return {};
    return Qt::convertFromPlainText(BidiText::sqlShownText(sql), Qt::WhiteSpacePre);
}

QString oneLine(QString text)
{
    // Characters are swapped one for one, so the length and the positions of all other characters
    // stay the same.
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Starts from the widget's own palette so other roles stay. The three roles cover label,
    // button and edit or item text.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QFrame *divider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // The line takes its own text colour at 15% alpha, so it follows both light and dark palettes.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.15);
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}

} // namespace ViewStyle
