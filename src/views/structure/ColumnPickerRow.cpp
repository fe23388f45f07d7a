/*
 * Paints one column row of the picker by hand: a state mark on the left, the elided name, and,
 * when the row has a position, a numbered disc on the right. The owning picker creates each row
 * with its current position and later calls setPosition as the selection changes; only a real
 * change repaints. sizeHint and paintEvent share the padding constants, so the preferred size
 * matches the drawn layout.
 */
#include "views/structure/ColumnPickerRow.h"

#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"
#include "views/style/SelectionColors.h"
#include "views/style/SymbolIcon.h"
#include "views/structure/StructureStyle.h"

#include <QPainter>

namespace {
// Pixel metrics used by both sizeHint and paintEvent; changing one moves the drawn parts and the
// preferred size together.
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;
constexpr int markSize = 14;
constexpr int spacing = 6;
constexpr int discSize = 16;
} // namespace

ColumnPickerRow::ColumnPickerRow(const QString &name, std::optional<int> position, QWidget *parent)
    : QAbstractButton(parent)
    , m_name(name)
    , m_position(position)
{
    setFont(StructureStyle::mono(12));
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void ColumnPickerRow::setPosition(std::optional<int> position)
{
    // Equal optionals (both empty, or the same number) skip the repaint.
    if (position == m_position)
        return;
    m_position = position;
    update();
}

QSize ColumnPickerRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The taller of the disc and the font's line height sets the row, so a large font is not
    // clipped.
    const int content = qMax(discSize, metrics.height());
    // The width always reserves room for the disc, even when unchosen, so choosing a row never
    // changes its preferred width: 8 + 14 + 6 + name + 6 + 16 + 8.
    return { 2 * horizontalPadding + markSize + spacing + metrics.horizontalAdvance(m_name) + spacing + discSize,
        content + 2 * verticalPadding };
}

void ColumnPickerRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int middle = height() / 2;
    const bool chosen = m_position.has_value();
    const QPixmap mark
        = SymbolIcon::pixmap(chosen ? SymbolIcon::Symbol::CheckmarkCircleFill : SymbolIcon::Symbol::Circle, markSize,
            chosen ? StructureStyle::accent() : StructureStyle::secondary());
    p.drawPixmap(horizontalPadding, middle - markSize / 2, mark);

    const int textLeft = horizontalPadding + markSize + spacing;
    // A chosen row's text stops before the disc and its spacing; at width 200 that is 200 - 8 - 22
    // = 170, against a left edge of 28, so a 142 px text box.
    const int textRight = width() - horizontalPadding - (chosen ? discSize + spacing : 0);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // qMax keeps the box width at zero or more when the row is narrower than its fixed parts.
    const QRect textBox(textLeft, 0, qMax(0, textRight - textLeft), height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
        ElidedText::elided(BidiText::isolated(m_name), QFontMetrics(font()), textBox.width()));

    if (chosen) {
        // Dividing by 2.0 keeps the fractional centre, so an odd row height still centres the disc
        // exactly.
        const QRectF disc(width() - horizontalPadding - discSize, middle - discSize / 2.0, discSize, discSize);
        // The focused selection's pair, so the number reads on its disc.
        const SelectionColors::Pair filled = SelectionColors::forPalette(palette(), true);
        p.setPen(Qt::NoPen);
        p.setBrush(filled.background);
        p.drawEllipse(disc);
        p.setPen(filled.text);
        p.setFont(StructureStyle::plain(10, QFont::Bold));
        p.drawText(disc, Qt::AlignCenter, QString::number(*m_position));
    }
}
