/*
 * Draws the table tab's line symbols into pixmaps and icons. drawGlyph paints one symbol in a 16 x
 * 16 unit box with a round-capped 1.5-unit pen. pixmap makes a transparent pixmap at device
 * resolution, scales the painter so the box fills the requested size, and draws. icon builds a
 * normal pixmap and a faded disabled one through pixmap.
 */
#include "views/tabletab/TableTabSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace TableTabSymbols {
namespace {

void drawGlyph(QPainter &p, Symbol symbol, const QColor &color)
{
    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
    case Symbol::PlayFill: {
        QPainterPath triangle;
        triangle.moveTo(4, 2.5);
        triangle.lineTo(13.5, 8);
        triangle.lineTo(4, 13.5);
        triangle.closeSubpath();
        // Filled as well as stroked, so the play triangle reads solid.
        p.setBrush(color);
        p.drawPath(triangle);
        break;
    }
    case Symbol::DocOnDoc:
        p.drawRoundedRect(QRectF(5.5, 1.75, 8.5, 10), 1.5, 1.5);
        p.drawPolyline(QPolygonF({ QPointF(3.5, 4.5), QPointF(2, 4.5), QPointF(2, 14.25), QPointF(10.5, 14.25),
                                   QPointF(10.5, 13.5) }));
        break;
    case Symbol::Lock: {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
        // The brush is cleared again so the shackle path stays an open outline.
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(5, 7);
        shackle.lineTo(5, 5);
        // Half circle of radius 3 centred at (8, 5), swept from its left end over the top to its
        // right end.
        shackle.arcTo(QRectF(5, 2, 6, 6), 180, -180);
        shackle.lineTo(11, 7);
        p.drawPath(shackle);
        break;
    }
    case Symbol::ExclamationTriangle: {
        QPainterPath triangle;
        triangle.moveTo(8, 1.75);
        triangle.lineTo(14.75, 14);
        triangle.lineTo(1.25, 14);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(8, 6), QPointF(8, 9.5));
        // Pen off so the exclamation dot is a filled disc with no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 11.75), 0.9, 0.9);
        break;
    }
    case Symbol::FilterCircle:
        p.drawEllipse(QRectF(1.25, 1.25, 13.5, 13.5));
        p.drawLine(QPointF(4.5, 5.75), QPointF(11.5, 5.75));
        p.drawLine(QPointF(5.75, 8), QPointF(10.25, 8));
        p.drawLine(QPointF(7, 10.25), QPointF(9, 10.25));
        break;
    case Symbol::Minus:
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        break;
    }
}

} // namespace

QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // At least one pixel; e.g. size 15 at ratio 2 gives a 30-pixel bitmap that lays out as 15.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit box onto size, e.g. 15 / 16 = 0.9375.
    p.scale(size / 16.0, size / 16.0);
    drawGlyph(p, symbol, color);
    p.end();
    return out;
}

QIcon icon(Symbol symbol, int size, const QColor &color)
{
    QIcon result;
    result.addPixmap(pixmap(symbol, size, color), QIcon::Normal);
    QColor faded = color;
    // Scales the existing alpha, so an opaque colour becomes 0.35 and a half-transparent one
    // 0.175.
    faded.setAlphaF(color.alphaF() * 0.35);
    result.addPixmap(pixmap(symbol, size, faded), QIcon::Disabled);
    return result;
}

} // namespace TableTabSymbols
