#pragma once

#include <QFont>
#include <QFrame>
#include <QString>

class QLabel;
class QPalette;
class QWidget;

// Small shared helpers of the main window's views: fonts in pixel sizes (the
// layout's sizes are logical pixels), the flat-style switch, labels that
// show outside text as plain text and separator lines.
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

// The flat style: the environment variable TVR_FLAT is exactly "1". Read
// afresh on every call.
bool flatMode();

// A label that never interprets its text as rich text.
QLabel *plainLabel(const QString &text = {}, QWidget *parent = nullptr);

// A tooltip that shows text from outside exactly as written (never read as
// rich text); empty for an empty text.
QString plainToolTip(const QString &text);

// Sets a widget's text colour through its palette.
void setTextColor(QWidget *widget, const QColor &color);

// A thin plain separator line (shape HLine or VLine) in a faint tint of the
// text colour.
QFrame *divider(QFrame::Shape shape, QWidget *parent);

} // namespace ViewStyle
