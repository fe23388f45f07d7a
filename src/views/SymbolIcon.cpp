#include "views/SymbolIcon.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace SymbolIcon {
namespace {

// Every glyph is drawn in a 16 x 16 box and scaled to the requested size.
void drawGlyph(QPainter &p, Symbol symbol, const QColor &color)
{
    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
    case Symbol::Database: {
        p.drawEllipse(QRectF(3, 1.5, 10, 3.5));
        QPainterPath body;
        body.moveTo(3, 3.25);
        body.lineTo(3, 12.75);
        body.arcTo(QRectF(3, 11, 10, 3.5), 180, 180);
        body.lineTo(13, 3.25);
        p.drawPath(body);
        QPainterPath split;
        split.moveTo(3, 8);
        split.arcTo(QRectF(3, 6.25, 10, 3.5), 180, 180);
        p.drawPath(split);
        break;
    }
    case Symbol::Plus:
        p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        break;
    case Symbol::Globe:
        p.drawEllipse(QRectF(1.75, 1.75, 12.5, 12.5));
        p.drawEllipse(QRectF(5, 1.75, 6, 12.5));
        p.drawLine(QPointF(1.75, 8), QPointF(14.25, 8));
        p.drawLine(QPointF(8, 1.75), QPointF(8, 14.25));
        break;
    case Symbol::Checkmark: {
        QPainterPath path;
        path.moveTo(2.5, 8.5);
        path.lineTo(6.25, 12.25);
        path.lineTo(13.5, 3.75);
        p.drawPath(path);
        break;
    }
    case Symbol::UpdateArrow: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(8, 4), QPointF(8, 11.5));
        QPainterPath head;
        head.moveTo(4.75, 8.5);
        head.lineTo(8, 11.75);
        head.lineTo(11.25, 8.5);
        p.drawPath(head);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case Symbol::EmptyTabs: {
        QPen dashed = pen;
        dashed.setWidthF(1.2);
        dashed.setStyle(Qt::DashLine);
        dashed.setDashPattern({ 1.5, 1.5 });
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(1.5, 1.5, 9, 9), 2, 2);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(5.5, 5.5, 9, 9), 2, 2);
        break;
    }
    case Symbol::Terminal: {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        QPainterPath prompt;
        prompt.moveTo(4.5, 6);
        prompt.lineTo(6.75, 8);
        prompt.lineTo(4.5, 10);
        p.drawPath(prompt);
        p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
        break;
    }
    case Symbol::TableCells:
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        p.drawLine(QPointF(1.5, 6.25), QPointF(14.5, 6.25));
        p.drawLine(QPointF(1.5, 9.9), QPointF(14.5, 9.9));
        p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
        p.drawLine(QPointF(10, 2.5), QPointF(10, 13.5));
        break;
    case Symbol::XMark:
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case Symbol::ChevronUpDown: {
        QPainterPath up;
        up.moveTo(4.5, 6.25);
        up.lineTo(8, 2.75);
        up.lineTo(11.5, 6.25);
        QPainterPath down;
        down.moveTo(4.5, 9.75);
        down.lineTo(8, 13.25);
        down.lineTo(11.5, 9.75);
        p.drawPath(up);
        p.drawPath(down);
        break;
    }
    case Symbol::MagnifyingGlass:
        p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case Symbol::XMarkCircleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case Symbol::Tray: {
        QPainterPath tray;
        tray.moveTo(1.5, 9);
        tray.lineTo(3.75, 2.5);
        tray.lineTo(12.25, 2.5);
        tray.lineTo(14.5, 9);
        tray.lineTo(14.5, 13.5);
        tray.lineTo(1.5, 13.5);
        tray.closeSubpath();
        p.drawPath(tray);
        QPainterPath lip;
        lip.moveTo(1.5, 9);
        lip.lineTo(5.25, 9);
        lip.lineTo(6.25, 10.75);
        lip.lineTo(9.75, 10.75);
        lip.lineTo(10.75, 9);
        lip.lineTo(14.5, 9);
        p.drawPath(lip);
        break;
    }
    case Symbol::CircleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        break;
    case Symbol::ArrowClockwise: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(2.25, 2.25, 11.5, 11.5), 60);
        arc.arcTo(QRectF(2.25, 2.25, 11.5, 11.5), 60, 300);
        p.drawPath(arc);
        QPainterPath head;
        head.moveTo(8.5, 0.9);
        head.lineTo(11.4, 3.3);
        head.lineTo(8.3, 5.4);
        p.drawPath(head);
        break;
    }
    case Symbol::XMarkCircle:
        p.drawEllipse(QRectF(1.75, 1.75, 12.5, 12.5));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        break;
    case Symbol::ArrowRightCircle:
        p.drawEllipse(QRectF(1.75, 1.75, 12.5, 12.5));
        p.drawLine(QPointF(4.75, 8), QPointF(11, 8));
        p.drawLine(QPointF(8.25, 5.25), QPointF(11, 8));
        p.drawLine(QPointF(8.25, 10.75), QPointF(11, 8));
        break;
    case Symbol::DocOnDoc: {
        // The back sheet shows only where the front one does not cover it.
        const QPointF back[] = { { 5.5, 11.5 }, { 2.5, 11.5 }, { 2.5, 1.5 }, { 10.5, 1.5 }, { 10.5, 4.5 } };
        p.drawPolyline(back, 5);
        p.drawRoundedRect(QRectF(5.5, 4.5, 8, 10), 1.5, 1.5);
        break;
    }
    case Symbol::Eye: {
        QPainterPath eye;
        eye.moveTo(1, 8);
        eye.quadTo(8, 0.5, 15, 8);
        eye.quadTo(8, 15.5, 1, 8);
        p.drawPath(eye);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 8), 2.1, 2.1);
        break;
    }
    case Symbol::ListBulletRectangle:
        p.drawRoundedRect(QRectF(1.5, 2, 13, 12), 2, 2);
        for (qreal y : { 5.5, 8.0, 10.5 }) {
            p.drawPoint(QPointF(4.5, y));
            p.drawLine(QPointF(6.75, y), QPointF(11.75, y));
        }
        break;
    case Symbol::Key:
        p.drawEllipse(QRectF(1.5, 4.5, 7, 7));
        p.drawLine(QPointF(8.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12.5, 8), QPointF(12.5, 10.75));
        p.drawLine(QPointF(14.5, 8), QPointF(14.5, 10.25));
        break;
    case Symbol::Bolt: {
        QPainterPath bolt;
        bolt.moveTo(9.5, 1);
        bolt.lineTo(3.5, 9);
        bolt.lineTo(7.5, 9);
        bolt.lineTo(6.5, 15);
        bolt.lineTo(12.5, 7);
        bolt.lineTo(8.5, 7);
        bolt.closeSubpath();
        p.setBrush(color);
        p.setPen(QPen(color, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(bolt);
        break;
    }
    case Symbol::CurlyBraces: {
        QPainterPath left;
        left.moveTo(6, 1.5);
        left.cubicTo(3.5, 1.5, 4.5, 7.5, 2.5, 8);
        left.cubicTo(4.5, 8.5, 3.5, 14.5, 6, 14.5);
        QPainterPath right;
        right.moveTo(10, 1.5);
        right.cubicTo(12.5, 1.5, 11.5, 7.5, 13.5, 8);
        right.cubicTo(11.5, 8.5, 12.5, 14.5, 10, 14.5);
        p.drawPath(left);
        p.drawPath(right);
        break;
    }
    case Symbol::SquareArrowUp: {
        QPainterPath box;
        box.moveTo(5.5, 6);
        box.lineTo(3, 6);
        box.lineTo(3, 14.5);
        box.lineTo(13, 14.5);
        box.lineTo(13, 6);
        box.lineTo(10.5, 6);
        p.drawPath(box);
        p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
        QPainterPath head;
        head.moveTo(5.25, 4.25);
        head.lineTo(8, 1.5);
        head.lineTo(10.75, 4.25);
        p.drawPath(head);
        break;
    }
    case Symbol::CheckmarkCircle: {
        p.drawEllipse(QRectF(1.75, 1.75, 12.5, 12.5));
        QPainterPath check;
        check.moveTo(5, 8.25);
        check.lineTo(7.1, 10.35);
        check.lineTo(11, 5.75);
        p.drawPath(check);
        break;
    }
    }
}

} // namespace

QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // Drawn once per look: the sidebar asks for the same few icons thousands
    // of times. GUI thread only, like every pixmap.
    static QHash<QString, QPixmap> cache;
    const QString key
        = QStringLiteral("%1/%2/%3/%4").arg(static_cast<int>(symbol)).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    drawGlyph(p, symbol, color);
    p.end();
    cache.insert(key, out);
    return out;
}

QIcon icon(Symbol symbol, int size, const QColor &color)
{
    QIcon result;
    result.addPixmap(pixmap(symbol, size, color), QIcon::Normal);
    QColor faded = color;
    faded.setAlphaF(color.alphaF() * 0.35);
    result.addPixmap(pixmap(symbol, size, faded), QIcon::Disabled);
    return result;
}

QColor accentColor()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QColor secondaryColor()
{
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.55);
    return c;
}

QColor tertiaryColor()
{
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.3);
    return c;
}

QColor purpleColor()
{
    return QColor(0xAF, 0x52, 0xDE);
}

} // namespace SymbolIcon
