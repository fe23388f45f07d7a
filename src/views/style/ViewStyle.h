#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// Small shared helpers of the main window's views: fonts in pixel sizes (the
// layout's sizes are logical pixels), the text colours beyond the palette's
// own (tones), the flat-style switch, labels that show outside text as plain
// text and separator lines.
namespace ViewStyle {

// Text sizes of the window, in logical pixels.
inline constexpr int bodySize = 13;
inline constexpr int calloutSize = 12;
inline constexpr int captionSize = 10;
inline constexpr int title2Size = 17;
inline constexpr int largeTitleSize = 26;

// base at the given pixel size and weight.
QFont font(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal);
// Applies font(widget->font(), ...) to the widget.
void setFont(QWidget *widget, int pixelSize, QFont::Weight weight = QFont::Normal);

// Whether a palette is a dark one (a dark base colour): fixed accent
// colours pick their light or dark variant by it.
bool isDark(const QPalette &palette);

// The colours the window draws texts and symbols in beyond the palette's own
// text colours. This is the one place that decides them: every tone reads at
// minimumContrast or better wherever text in it may stand (textBackgrounds()),
// on light and dark palettes alike, and keeps the hue that tells its meaning
// (red for failures, green for success, ...): a light palette gets a deep
// shade of it, a dark palette a light one. Opaque colours.
enum class Tone {
    Secondary, // supporting text: counts, captions, previews, hints
    Tertiary, // the faintest text still meant to be read (placeholders, "none")
    Red, // failures, errors, destructive actions, dropped items
    Green, // success, added items
    Orange, // staged edits, unique constraints, indexes
    Yellow, // primary keys
    Blue, // data types, foreign keys
    Purple, // views, check constraints
    Accent, // the palette's highlight hue: links, chosen items
};
inline constexpr Tone allTones[] = { Tone::Secondary, Tone::Tertiary, Tone::Red, Tone::Green, Tone::Orange,
    Tone::Yellow, Tone::Blue, Tone::Purple, Tone::Accent };
inline constexpr double minimumContrast = 4.5;

// The tone under palette (the application's palette when none is given).
QColor tone(Tone tone, const QPalette &palette);
QColor tone(Tone tone);

// The tone as text on a selected row: it keeps its hue when it still reads on
// the selection (focused or not, as SelectionColors draws it), and otherwise
// becomes the selection's own text colour.
QColor toneOnSelection(Tone tone, const QPalette &palette, bool focused);

// The surfaces that text may stand on under palette: the window, base,
// alternate-base and button colours, the slightly sunken window of the
// sidebar and the form group, and over each of them the tinted fills of a
// colour's banner wash and badge capsule (color at washAlpha and badgeAlpha).
inline constexpr double washAlpha = 0.08;
inline constexpr double badgeAlpha = 0.15;
QList<QColor> textBackgrounds(const QPalette &palette, const QColor &color);

// One text colour on one background, as handed out by tone(),
// toneOnSelection() and the selection colours: what the contrast check covers.
struct TextPair
{
    QString what;
    QColor text;
    QColor background;
};
QList<TextPair> textPairs(const QPalette &palette);

// The flat style: the environment variable TVR_FLAT is exactly "1". Read
// afresh on every call.
bool flatMode();

// A label that never interprets its text as rich text.
QLabel *plainLabel(const QString &text = {}, QWidget *parent = nullptr);

// A tooltip that shows text from outside as written (never read as rich
// text), each quoted value in it confined (BidiText); empty for an empty
// text.
QString plainToolTip(const QString &text);
// A tooltip that shows SQL in its read-only form (BidiText::sqlShown).
QString sqlToolTip(const QString &sql);
// text on one line: every character Qt's text layout breaks a line at (line
// feed, carriage return, line and paragraph separator) and the tab become
// blanks, so a value drawn as one line never spills onto the next.
QString oneLine(QString text);

// Sets a widget's text colour through its palette.
void setTextColor(QWidget *widget, const QColor &color);

// A thin plain separator line (shape HLine or VLine) in a faint tint of the
// text colour.
QFrame *divider(QFrame::Shape shape, QWidget *parent);

} // namespace ViewStyle
