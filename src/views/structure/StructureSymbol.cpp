/*
 * Draws the structure pages' small icons. pixmap hands symbols that SymbolIcon already draws over
 * to it. Every other symbol is painted by drawGlyph on a 16-unit grid scaled to the requested size
 * at the device pixel ratio. The result is kept in a function-static cache keyed by symbol, size,
 * colour and ratio. icon pairs a normal pixmap with a faded one for the disabled state. drawGlyph
 * strokes with a 1.5-unit round pen and switches to a brush for filled glyphs. It punches cut-outs
 * with CompositionMode_Clear, which relies on the pixmap's transparent fill.
 */
#include "views/structure/StructureSymbol.h"

#include "views/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <optional>
#include <utility>

namespace StructureSymbol {
namespace {

// The glyphs the main window already draws.
std::optional<SymbolIcon::Symbol> shared(Symbol symbol)
{
    // nullopt means the symbol is drawn by drawGlyph here.
    switch (symbol) {
    case Symbol::Bolt:
        return SymbolIcon::Symbol::Bolt;
    case Symbol::XMarkCircleFill:
        return SymbolIcon::Symbol::XMarkCircleFill;
    case Symbol::Plus:
        return SymbolIcon::Symbol::Plus;
    case Symbol::Tray:
        return SymbolIcon::Symbol::Tray;
    case Symbol::ChevronUpDown:
        return SymbolIcon::Symbol::ChevronUpDown;
    default:
        return std::nullopt;
    }
}

void drawGlyph(QPainter &p, Symbol symbol, const QColor &color)
{
    // Round caps and joins keep the thin strokes smooth at small sizes.
    const QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
    // The bow and the shaft and teeth rectangles overlap; winding fill plus simplified merges them
    // into one outline before filling, and a cleared circle then makes the hole in the bow.
    case Symbol::KeyFill: {
        QPainterPath key;
        key.addEllipse(QRectF(1, 4, 7.5, 7.5));
        key.addRect(QRectF(7.5, 6.9, 7, 2.2));
        key.addRect(QRectF(11.6, 8, 1.8, 3.2));
        key.addRect(QRectF(13.4, 8, 1.6, 2.4));
        key.setFillRule(Qt::WindingFill);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(key.simplified());
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QPointF(4, 7.75), 1.3, 1.3);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case Symbol::OneCircle: {
        p.drawEllipse(QRectF(1.75, 1.75, 12.5, 12.5));
        QPainterPath one;
        one.moveTo(6.3, 5.6);
        one.lineTo(8.3, 4.4);
        one.lineTo(8.3, 11.6);
        p.drawPath(one);
        p.drawLine(QPointF(6.5, 11.6), QPointF(10, 11.6));
        break;
    }
    case Symbol::Link: {
        p.save();
        // Rotating -45 degrees about the grid centre (8, 8) tilts two rounded links that overlap
        // by 1.2 units, from -0.6 to 0.6.
        p.translate(8, 8);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-7, -2.6, 7.6, 5.2), 2.6, 2.6);
        p.drawRoundedRect(QRectF(-0.6, -2.6, 7.6, 5.2), 2.6, 2.6);
        p.restore();
        break;
    }
    case Symbol::CheckmarkShield: {
        QPainterPath shield;
        shield.moveTo(8, 1.25);
        shield.lineTo(13.75, 3.25);
        shield.cubicTo(13.75, 9, 12, 12.5, 8, 14.75);
        shield.cubicTo(4, 12.5, 2.25, 9, 2.25, 3.25);
        shield.closeSubpath();
        p.drawPath(shield);
        QPainterPath tick;
        tick.moveTo(5.4, 8);
        tick.lineTo(7.3, 9.9);
        tick.lineTo(10.7, 5.9);
        p.drawPath(tick);
        break;
    }
    case Symbol::Sliders:
        // Three rails at y 3.5, 8 and 12.5, each with a filled knob; the brush is reset after each
        // knob so the next rail line is drawn unfilled.
        for (const auto &[y, knob] : { std::pair { 3.5, 10.5 }, std::pair { 8.0, 5.0 }, std::pair { 12.5, 9.0 } }) {
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            p.setBrush(color);
            p.drawEllipse(QPointF(knob, y), 1.6, 1.6);
            p.setBrush(Qt::NoBrush);
        }
        break;
    case Symbol::Trash: {
        p.drawLine(QPointF(2, 4), QPointF(14, 4));
        QPainterPath lid;
        lid.moveTo(6, 4);
        lid.lineTo(6, 2);
        lid.lineTo(10, 2);
        lid.lineTo(10, 4);
        p.drawPath(lid);
        QPainterPath can;
        can.moveTo(3.5, 4);
        can.lineTo(4.5, 14.25);
        can.lineTo(11.5, 14.25);
        can.lineTo(12.5, 4);
        p.drawPath(can);
        p.drawLine(QPointF(6.75, 6.5), QPointF(6.9, 11.75));
        p.drawLine(QPointF(9.25, 6.5), QPointF(9.1, 11.75));
        break;
    }
    case Symbol::Pencil: {
        QPainterPath pencil;
        pencil.moveTo(11, 2);
        pencil.lineTo(14, 5);
        pencil.lineTo(5.5, 13.5);
        pencil.lineTo(2, 14);
        pencil.lineTo(2.5, 10.5);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(9.25, 3.75), QPointF(12.25, 6.75));
        break;
    }
    case Symbol::UndoArrow: {
        QPainterPath arrow;
        arrow.moveTo(3, 6);
        arrow.lineTo(10, 6);
        // The curve leaves (10, 6) and returns to (10, 14) through controls at x 16, forming the
        // arrow's U-turn.
        arrow.cubicTo(16, 6, 16, 14, 10, 14);
        arrow.lineTo(6.5, 14);
        p.drawPath(arrow);
        QPainterPath head;
        head.moveTo(6, 2.5);
        head.lineTo(2.5, 6);
        head.lineTo(6, 9.5);
        p.drawPath(head);
        break;
    }
    case Symbol::WarningTriangle: {
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(15, 14);
        triangle.lineTo(1, 14);
        triangle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(triangle);
        // Under Clear only coverage matters, so the black pen erases an exclamation mark out of
        // the filled triangle.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
        p.drawPoint(QPointF(8, 11.9));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case Symbol::CheckmarkCircleFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        // The tick is cut out of the filled circle rather than drawn over it, so whatever lies
        // behind the icon shows through.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(4.75, 8.25);
        tick.lineTo(7, 10.5);
        tick.lineTo(11.25, 5.75);
        p.drawPath(tick);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case Symbol::Circle:
        p.drawEllipse(QRectF(1.75, 1.75, 12.5, 12.5));
        break;
    case Symbol::DocOnDoc:
        p.drawRoundedRect(QRectF(2, 1.75, 8.5, 10), 1.5, 1.5);
        p.setBrush(QColor(0, 0, 0, 0));
        // The front sheet's area is cleared before its outline is drawn, so the back sheet's lines
        // do not show through it.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(QRectF(5.5, 4.25, 8.5, 10), Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawRoundedRect(QRectF(5.5, 4.25, 8.5, 10), 1.5, 1.5);
        break;
    default:
        break;
    }
}

} // namespace

QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // A shared symbol skips this cache; SymbolIcon draws it.
    if (const auto common = shared(symbol))
        return SymbolIcon::pixmap(*common, size, color, devicePixelRatio);
    // Rows ask for the same few icons over and over. GUI thread only.
    static QHash<QString, QPixmap> cache;
    // Size and ratio are both in the key, so a 12 px icon at ratio 2 never reuses the one drawn at
    // ratio 1.
    const QString key
        = QStringLiteral("%1/%2/%3/%4").arg(static_cast<int>(symbol)).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // For example, size 12 at ratio 1.5 gives 18 device pixels; qMax keeps the pixmap at least 1
    // pixel for size 0.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // With the device pixel ratio set, painting is in logical units, so 12/16 = 0.75 maps the
    // 16-unit grid onto 12 logical pixels.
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
    // Alpha is scaled rather than set, e.g. 1.0 becomes 0.35 and an already half-transparent 0.5
    // becomes 0.175.
    faded.setAlphaF(color.alphaF() * 0.35);
    result.addPixmap(pixmap(symbol, size, faded), QIcon::Disabled);
    return result;
}

} // namespace StructureSymbol
