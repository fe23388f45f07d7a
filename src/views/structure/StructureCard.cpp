/*
 * Paints a frameless rounded box. Its fill and its outline are the palette's text colour at the
 * two alphas given to the constructor, so the tint follows the palette.
 */
#include "views/structure/StructureCard.h"

#include <QPainter>

StructureCard::StructureCard(qreal fillAlpha, qreal strokeAlpha, QWidget *parent)
    : QFrame(parent)
    , m_fillAlpha(fillAlpha)
    , m_strokeAlpha(strokeAlpha)
{
    setFrameShape(QFrame::NoFrame);
}

void StructureCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(m_fillAlpha);
    // The outline keeps the fill's colour and takes only its own alpha.
    QColor stroke = fill;
    stroke.setAlphaF(m_strokeAlpha);
    // Stroked inside the edge: the half-pixel inset keeps the 1 px line whole.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(stroke, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 6, 6);
}
