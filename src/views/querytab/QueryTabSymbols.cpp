/*
 * Draws a small set of vector symbols into pixmaps with QPainter. pixmap() makes a transparent
 * square sized for the device pixel ratio and scales the painter from the 16-unit design box to
 * the requested size. drawGlyph then strokes each shape with a 1.5-unit round pen and fills the
 * solid parts with the same colour. icon() wraps one such pixmap in a QIcon; red() and green()
 * return fixed colours.
 */
#include "views/querytab/QueryTabSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace QueryTabSymbols {
namespace {

// Every glyph is drawn in a 16 x 16 box and scaled to the requested size.
void drawGlyph(QPainter &p, Symbol symbol, const QColor &color)
{
    // The pen width is in box units and scales with the symbol: at size 32 it is 3 px wide.
    const QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
    case Symbol::PlayFill: {
        QPainterPath path;
        path.moveTo(4, 2.5);
        path.lineTo(13, 8);
        path.lineTo(4, 13.5);
        path.closeSubpath();
        p.setBrush(color);
        p.drawPath(path);
        break;
    }
    case Symbol::StopFill:
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
        break;
    case Symbol::ClockArrow: {
        // An open circle with an arrow head at its start and clock hands.
        p.drawArc(QRectF(2, 2, 12, 12), 200 * 16, -320 * 16);
        QPainterPath head;
        head.moveTo(0.75, 5.5);
        head.lineTo(2.4, 7.9);
        head.lineTo(4.9, 6.4);
        p.drawPath(head);
        p.drawLine(QPointF(8, 8), QPointF(8, 4.75));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
        break;
    }
    case Symbol::CheckmarkCircle: {
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QPainterPath check;
        check.moveTo(4.75, 8.25);
        check.lineTo(7, 10.5);
        check.lineTo(11.25, 5.5);
        p.drawPath(check);
        break;
    }
    case Symbol::WarningTriangle: {
        QPainterPath triangle;
        triangle.moveTo(8, 1.75);
        triangle.lineTo(14.75, 13.75);
        triangle.lineTo(1.25, 13.75);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(8, 6), QPointF(8, 9.25));
        p.drawPoint(QPointF(8, 11.5));
        break;
    }
    case Symbol::PlayCircle: {
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QPainterPath path;
        path.moveTo(6.5, 5.25);
        path.lineTo(10.75, 8);
        path.lineTo(6.5, 10.75);
        path.closeSubpath();
        p.setBrush(color);
        p.drawPath(path);
        break;
    }
    }
}

} // namespace

QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // The pixmap has device pixels: size 16 at ratio 2 gives 32 x 32. setDevicePixelRatio makes it
    // lay out as 16 x 16.
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined contents, so it is cleared to transparent before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales the 16-unit box to the logical size: size 22 gives a factor of 1.375.
    p.scale(size / 16.0, size / 16.0);
    drawGlyph(p, symbol, color);
    return image;
}

QIcon icon(Symbol symbol, int size, const QColor &color)
{
    QIcon result;
    result.addPixmap(pixmap(symbol, size, color));
    return result;
}

QColor red()
{
    return QColor(0xE0, 0x3E, 0x36);
}

QColor green()
{
    return QColor(0x2F, 0xA8, 0x4F);
}

} // namespace QueryTabSymbols
