/*
 * Draws a short text as a capsule. sizeHint measures the text in the widget's small demibold font
 * and adds fixed padding. paintEvent fills the whole rect with a translucent tint of the colour,
 * then writes the text over it in the full colour, centred.
 */
#include "views/structure/StructureBadge.h"

#include "views/style/ViewStyle.h"
#include "views/structure/StructureStyle.h"

#include <QPainter>

namespace {
constexpr qreal horizontalPadding = 5;
constexpr qreal verticalPadding = 1.5;
} // namespace

StructureBadge::StructureBadge(const QString &text, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(StructureStyle::plain(9, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StructureBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // For example, an advance of 40.3 and a line height of 12 give 50.3 by 15. That rounds to 50
    // by 15, and the extra pixel makes it 51 by 16. The result is never below 1 by 1 before that
    // pixel is added.
    return QSizeF(metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding)
               .toSize()
               .expandedTo(QSize(1, 1))
        + QSize(1, 1);
}

void StructureBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(ViewStyle::badgeAlpha);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF box = rect();
    // A radius of half the height turns the short sides into full half circles, whatever the
    // text's length.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, m_text);
}
