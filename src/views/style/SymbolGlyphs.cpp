/*
 * Draws each symbol as vector strokes and fills in a coordinate space running from 0 to 16, so the
 * caller scales the painter to the icon size it needs. Every case starts with a round-capped 1.5
 * pen in the given colour and no brush. Filled symbols with marks draw a solid shape and then
 * erase the mark through cutOut(). The helpers build paths from point lists, and stroke() and
 * lines() differ in whether the pieces blend as one path or separately.
 */
#include "views/style/SymbolGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <initializer_list>
#include <utility>

namespace SymbolGlyphs {
namespace {

using SymbolIcon::Symbol;
using Points = std::initializer_list<QPointF>;

// The outline circle most round symbols are drawn in.
const QRectF kRing(1.75, 1.75, 12.5, 12.5);
// The disc of the filled round symbols.
const QRectF kDisc(1, 1, 14, 14);

// Needs at least one point: the first starts the path and each later one adds a straight segment.
QPainterPath polyline(Points points)
{
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo(*it);
    return path;
}

// An open stroke in the current pen (ticks, arrow heads, chevrons).
void stroke(QPainter &p, Points points)
{
    // One path meets at its corners with the pen's round join and blends once where it overlaps
    // itself.
    p.drawPath(polyline(points));
}

QPainterPath polygon(Points points)
{
    QPainterPath path = polyline(points);
    // Closing adds the segment from the last point back to the first, so the corner there is
    // joined, not capped.
    path.closeSubpath();
    return path;
}

// Separate strokes, each blended on its own where they cross.
void lines(QPainter &p, std::initializer_list<QLineF> segments)
{
    // With a translucent colour, the crossing point of two segments is painted twice and shows
    // darker.
    for (const QLineF &segment : segments)
        p.drawLine(segment);
}

// Two diagonals from (from, from) to (to, to).
void cross(QPainter &p, qreal from, qreal to)
{
    // cross(p, 3.5, 12.5) draws (3.5, 3.5) to (12.5, 12.5) and (12.5, 3.5) to (3.5, 12.5).
    lines(p, { { from, from, to, to }, { to, from, from, to } });
}

void fillDisc(QPainter &p, const QRectF &rect, const QColor &color)
{
    // Leaves no pen and a solid brush on the painter; cutOut() sets its own afterwards.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(rect);
}

void fillShape(QPainter &p, const QPainterPath &shape, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(shape);
}

// What `marks` draws erases the glyph beneath it, so a filled symbol shows its
// mark in whatever it is laid on.
template<typename Marks> void cutOut(QPainter &p, Marks marks)
{
    // Clear turns every pixel the marks touch fully transparent, whatever colour was drawn. The
    // 1.6 pen is slightly wider than the 1.5 outline pen. Only the composition mode is restored
    // afterwards.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    marks();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

void draw(QPainter &p, Symbol symbol, const QColor &color)
{
    // The pen that every case begins with. Cases that change it, such as EmptyTabs, set it back
    // before drawing more.
    const QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
    case Symbol::Database: {
        // The top ellipse spans y 1.5 to 5, so its middle is 3.25, where the sides begin. The
        // bottom ellipse's middle is 11 + 1.75 = 12.75. arcTo from 180 degrees with a sweep of 180
        // runs through the bottom half. The split arc is the lower half of an ellipse centred at y
        // 8.
        p.drawEllipse(QRectF(3, 1.5, 10, 3.5));
        QPainterPath body = polyline({ { 3, 3.25 }, { 3, 12.75 } });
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
        lines(p, { { 8, 2.5, 8, 13.5 }, { 2.5, 8, 13.5, 8 } });
        break;
    case Symbol::Minus:
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        break;
    case Symbol::Globe:
        p.drawEllipse(kRing);
        // A narrower ellipse of the same height as the ring stands for the meridians.
        p.drawEllipse(QRectF(5, 1.75, 6, 12.5));
        lines(p, { { 1.75, 8, 14.25, 8 }, { 8, 1.75, 8, 14.25 } });
        break;
    case Symbol::Checkmark:
        stroke(p, { { 2.5, 8.5 }, { 6.25, 12.25 }, { 13.5, 3.75 } });
        break;
    case Symbol::UpdateArrow:
        fillDisc(p, kDisc, color);
        // The shaft and the arrow head are erased from the disc, so they show whatever lies
        // beneath the icon.
        cutOut(p, [&] {
            p.drawLine(QPointF(8, 4), QPointF(8, 11.5));
            stroke(p, { { 4.75, 8.5 }, { 8, 11.75 }, { 11.25, 8.5 } });
        });
        break;
    case Symbol::EmptyTabs: {
        QPen dashed = pen;
        dashed.setWidthF(1.2);
        dashed.setStyle(Qt::DashLine);
        // Qt measures dash patterns in pen widths, so each dash and each gap is 1.5 × 1.2 = 1.8
        // units.
        dashed.setDashPattern({ 1.5, 1.5 });
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(1.5, 1.5, 9, 9), 2, 2);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(5.5, 5.5, 9, 9), 2, 2);
        break;
    }
    case Symbol::Terminal:
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        stroke(p, { { 4.5, 6 }, { 6.75, 8 }, { 4.5, 10 } });
        p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
        break;
    case Symbol::TableCells:
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        // The rows at 6.25 and 9.9 split the 11-unit height of the frame at about thirds, and the
        // columns at 6 and 10 split its width.
        lines(p, { { 1.5, 6.25, 14.5, 6.25 }, { 1.5, 9.9, 14.5, 9.9 }, { 6, 2.5, 6, 13.5 }, { 10, 2.5, 10, 13.5 } });
        break;
    case Symbol::XMark:
        cross(p, 3.5, 12.5);
        break;
    case Symbol::ChevronUpDown:
        stroke(p, { { 4.5, 6.25 }, { 8, 2.75 }, { 11.5, 6.25 } });
        stroke(p, { { 4.5, 9.75 }, { 8, 13.25 }, { 11.5, 9.75 } });
        break;
    case Symbol::MagnifyingGlass:
        p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case Symbol::XMarkCircleFill:
        fillDisc(p, kDisc, color);
        cutOut(p, [&] { cross(p, 5.5, 10.5); });
        break;
    case Symbol::Tray:
        p.drawPath(polygon({ { 1.5, 9 }, { 3.75, 2.5 }, { 12.25, 2.5 }, { 14.5, 9 }, { 14.5, 13.5 }, { 1.5, 13.5 } }));
        // The inner lip meets the outline's sides at y 9 and dips to 10.75 in the middle.
        stroke(p, { { 1.5, 9 }, { 5.25, 9 }, { 6.25, 10.75 }, { 9.75, 10.75 }, { 10.75, 9 }, { 14.5, 9 } });
        break;
    case Symbol::CircleFill:
        fillDisc(p, QRectF(2, 2, 12, 12), color);
        break;
    case Symbol::Circle:
        p.drawEllipse(kRing);
        break;
    case Symbol::XMarkCircle:
        p.drawEllipse(kRing);
        cross(p, 5.5, 10.5);
        break;
    case Symbol::CheckmarkCircle:
        p.drawEllipse(kRing);
        stroke(p, { { 5, 8.25 }, { 7.1, 10.35 }, { 11, 5.75 } });
        break;
    case Symbol::CheckmarkCircleFill:
        fillDisc(p, kDisc, color);
        cutOut(p, [&] { stroke(p, { { 4.75, 8.25 }, { 7, 10.5 }, { 11.25, 5.75 } }); });
        break;
    case Symbol::ArrowClockwise: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(2.25, 2.25, 11.5, 11.5), 60);
        // The arc starts at 60 degrees and sweeps 300, leaving a gap from 0 to 60 degrees at the
        // upper right. The arrow head sits at the 60-degree end.
        arc.arcTo(QRectF(2.25, 2.25, 11.5, 11.5), 60, 300);
        p.drawPath(arc);
        stroke(p, { { 8.5, 0.9 }, { 11.4, 3.3 }, { 8.3, 5.4 } });
        break;
    }
    case Symbol::ArrowRightCircle:
        p.drawEllipse(kRing);
        lines(p, { { 4.75, 8, 11, 8 }, { 8.25, 5.25, 11, 8 }, { 8.25, 10.75, 11, 8 } });
        break;
    case Symbol::DocOnDoc: {
        // The back sheet shows only where the front one does not cover it.
        const QPointF back[] = { { 5.5, 11.5 }, { 2.5, 11.5 }, { 2.5, 1.5 }, { 10.5, 1.5 }, { 10.5, 4.5 } };
        p.drawPolyline(back, 5);
        p.drawRoundedRect(QRectF(5.5, 4.5, 8, 10), 1.5, 1.5);
        break;
    }
    case Symbol::SquareArrowUp:
        // The box is left open at the top between x 5.5 and 10.5, where the shaft leaves it.
        stroke(p, { { 5.5, 6 }, { 3, 6 }, { 3, 14.5 }, { 13, 14.5 }, { 13, 6 }, { 10.5, 6 } });
        p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
        stroke(p, { { 5.25, 4.25 }, { 8, 1.5 }, { 10.75, 4.25 } });
        break;
    case Symbol::Trash:
        p.drawLine(QPointF(2, 4), QPointF(14, 4));
        stroke(p, { { 6, 4 }, { 6, 2 }, { 10, 2 }, { 10, 4 } });
        stroke(p, { { 3.5, 4 }, { 4.5, 14.25 }, { 11.5, 14.25 }, { 12.5, 4 } });
        // The slats lean slightly inwards towards the bottom, following the can's tapering sides.
        lines(p, { { 6.75, 6.5, 6.9, 11.75 }, { 9.25, 6.5, 9.1, 11.75 } });
        break;
    case Symbol::Pencil:
        p.drawPath(polygon({ { 11, 2 }, { 14, 5 }, { 5.5, 13.5 }, { 2, 14 }, { 2.5, 10.5 } }));
        p.drawLine(QPointF(9.25, 3.75), QPointF(12.25, 6.75));
        break;
    case Symbol::ArrowUturnLeft: {
        QPainterPath arrow = polyline({ { 3, 6 }, { 10, 6 } });
        // The control points at x 16 bend the line from (10, 6) round to (10, 14) in a half loop
        // on the right.
        arrow.cubicTo(16, 6, 16, 14, 10, 14);
        arrow.lineTo(6.5, 14);
        p.drawPath(arrow);
        stroke(p, { { 6, 2.5 }, { 2.5, 6 }, { 6, 9.5 } });
        break;
    }
    case Symbol::PlayFill:
        // The brush fills the triangle while the pen still outlines it, which rounds its corners.
        p.setBrush(color);
        p.drawPath(polygon({ { 4, 2.5 }, { 13, 8 }, { 4, 13.5 } }));
        break;
    case Symbol::StopFill:
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
        break;
    case Symbol::PlayCircle:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(color);
        p.drawPath(polygon({ { 6.5, 5.25 }, { 10.75, 8 }, { 6.5, 10.75 } }));
        break;
    case Symbol::ClockArrow:
        // An open circle with an arrow head at its start and clock hands.
        p.drawArc(QRectF(2, 2, 12, 12), 200 * 16, -320 * 16);
        stroke(p, { { 0.75, 5.5 }, { 2.4, 7.9 }, { 4.9, 6.4 } });
        lines(p, { { 8, 8, 8, 4.75 }, { 8, 8, 10.5, 9.5 } });
        break;
    case Symbol::Eye: {
        QPainterPath eye;
        eye.moveTo(1, 8);
        eye.quadTo(8, 0.5, 15, 8);
        eye.quadTo(8, 15.5, 1, 8);
        p.drawPath(eye);
        p.setBrush(color);
        // The brush set here fills only the pupil, because the outline of the eye was already
        // drawn.
        p.drawEllipse(QPointF(8, 8), 2.1, 2.1);
        break;
    }
    case Symbol::ListBulletRectangle:
        p.drawRoundedRect(QRectF(1.5, 2, 13, 12), 2, 2);
        for (qreal y : { 5.5, 8.0, 10.5 }) {
            // A point drawn with the round-capped pen is a dot 1.5 units across.
            p.drawPoint(QPointF(4.5, y));
            p.drawLine(QPointF(6.75, y), QPointF(11.75, y));
        }
        break;
    case Symbol::Key:
        p.drawEllipse(QRectF(1.5, 4.5, 7, 7));
        lines(p, { { 8.5, 8, 14.5, 8 }, { 12.5, 8, 12.5, 10.75 }, { 14.5, 8, 14.5, 10.25 } });
        break;
    case Symbol::KeyFill: {
        QPainterPath key;
        key.addEllipse(QRectF(1, 4, 7.5, 7.5));
        key.addRect(QRectF(7.5, 6.9, 7, 2.2));
        key.addRect(QRectF(11.6, 8, 1.8, 3.2));
        key.addRect(QRectF(13.4, 8, 1.6, 2.4));
        // Winding fill makes the overlapping ring and bars one solid region, and simplified()
        // merges them into a single outline. With odd-even fill, the overlaps would be holes.
        key.setFillRule(Qt::WindingFill);
        fillShape(p, key.simplified(), color);
        cutOut(p, [&] {
            // This replaces cutOut()'s stroke pen with a brush, so the whole round hole is erased,
            // not just its rim.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(4, 7.75), 1.3, 1.3);
        });
        break;
    }
    case Symbol::OneCircle:
        p.drawEllipse(kRing);
        // The figure's flag runs from (6.3, 5.6) up to the top of its stem, and the stem reaches
        // the base line at y 11.6.
        stroke(p, { { 6.3, 5.6 }, { 8.3, 4.4 }, { 8.3, 11.6 } });
        p.drawLine(QPointF(6.5, 11.6), QPointF(10, 11.6));
        break;
    case Symbol::Link:
        p.save();
        // Both pills are laid along the x axis around the centre and then turned by -45 degrees.
        // restore() undoes the turn for whatever is drawn later.
        p.translate(8, 8);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-7, -2.6, 7.6, 5.2), 2.6, 2.6);
        p.drawRoundedRect(QRectF(-0.6, -2.6, 7.6, 5.2), 2.6, 2.6);
        p.restore();
        break;
    case Symbol::CheckmarkShield: {
        QPainterPath shield = polyline({ { 8, 1.25 }, { 13.75, 3.25 } });
        shield.cubicTo(13.75, 9, 12, 12.5, 8, 14.75);
        shield.cubicTo(4, 12.5, 2.25, 9, 2.25, 3.25);
        shield.closeSubpath();
        p.drawPath(shield);
        stroke(p, { { 5.4, 8 }, { 7.3, 9.9 }, { 10.7, 5.9 } });
        break;
    }
    case Symbol::Sliders:
        // Each pair is a track's y and its knob's x. The brush is set only for each knob and
        // cleared after it, so it is clear again when the loop ends.
        for (const auto &[y, knob] : { std::pair { 3.5, 10.5 }, std::pair { 8.0, 5.0 }, std::pair { 12.5, 9.0 } }) {
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            p.setBrush(color);
            p.drawEllipse(QPointF(knob, y), 1.6, 1.6);
            p.setBrush(Qt::NoBrush);
        }
        break;
    case Symbol::FilterCircle:
        p.drawEllipse(QRectF(1.25, 1.25, 13.5, 13.5));
        lines(p, { { 4.5, 5.75, 11.5, 5.75 }, { 5.75, 8, 10.25, 8 }, { 7, 10.25, 9, 10.25 } });
        break;
    case Symbol::Bolt:
        p.setBrush(color);
        // A thin pen of the same colour rounds the fill's sharp corners without making the bolt
        // noticeably bigger.
        p.setPen(QPen(color, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(polygon({ { 9.5, 1 }, { 3.5, 9 }, { 7.5, 9 }, { 6.5, 15 }, { 12.5, 7 }, { 8.5, 7 } }));
        break;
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
    case Symbol::Lock: {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle = polyline({ { 5, 7 }, { 5, 5 } });
        // The circle of radius 3 centred at (8, 5) starts at its left point (5, 5). A sweep of
        // -180 runs clockwise over the top to (11, 5).
        shackle.arcTo(QRectF(5, 2, 6, 6), 180, -180);
        shackle.lineTo(11, 7);
        p.drawPath(shackle);
        break;
    }
    case Symbol::ExclamationTriangle:
        p.drawPath(polygon({ { 8, 1.75 }, { 14.75, 14 }, { 1.25, 14 } }));
        p.drawLine(QPointF(8, 6), QPointF(8, 9.5));
        // The dot is a filled circle with no pen, so its size does not depend on the line width.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 11.75), 0.9, 0.9);
        break;
    case Symbol::ExclamationTriangleFill:
        fillShape(p, polygon({ { 8, 1.5 }, { 15, 14 }, { 1, 14 } }), color);
        cutOut(p, [&] {
            p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
            // A point drawn with cutOut()'s round-capped 1.6 pen erases a round dot below the
            // stroke.
            p.drawPoint(QPointF(8, 11.9));
        });
        break;
    }
}

} // namespace SymbolGlyphs
