/*
 * Paints the application icon with QPainter into any square and turns it into images, a multi-size
 * icon and PNG files. draw maps every shape through a Frame built from the plate, so the drawing's
 * coordinates are fractions of the plate width and scale with the target. Shapes are painted in a
 * fixed order, and each later one covers the earlier ones where they overlap. image renders draw
 * onto a transparent square, and both icon and exportTo call image once per size in exportSizes.
 */
#include "app/AppIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

#include <cstdio>

namespace AppIcon {
namespace {

// Each colour is a function-local static, built once on first use and shared by every later call;
// of these, only cheekPink is partly transparent.
const QColor &navy()
{
    static const QColor c = QColor::fromRgbF(0.13f, 0.18f, 0.38f, 1.0f);
    return c;
}
const QColor &body()
{
    static const QColor c = QColor::fromRgbF(0.76f, 0.85f, 1.0f, 1.0f);
    return c;
}
const QColor &bodyShade()
{
    static const QColor c = QColor::fromRgbF(0.63f, 0.75f, 0.97f, 1.0f);
    return c;
}
const QColor &earPink()
{
    static const QColor c = QColor::fromRgbF(0.97f, 0.72f, 0.80f, 1.0f);
    return c;
}
const QColor &cheekPink()
{
    static const QColor c = QColor::fromRgbF(1.0f, 0.62f, 0.70f, 0.65f);
    return c;
}
const QColor &amber()
{
    static const QColor c = QColor::fromRgbF(1.0f, 0.77f, 0.19f, 1.0f);
    return c;
}

// Maps the drawing's plate coordinates (fractions of the plate width, y up from
// the plate's bottom edge) onto the painter's y-down device coordinates.
class Frame
{
public:
    Frame(double x0, double bottom, double width) : m_x0(x0), m_bottom(bottom), m_w(width) {}

    // Fractions scale by the plate width on both axes, so shapes keep their proportions. y is
    // subtracted from the bottom edge because device y grows downward. For a 100-wide rect the
    // plate is 85 wide from x 7.5 with its bottom at 92.5, so pt(0.5, 0.4) is (50, 58.5).
    QPointF pt(double fx, double fy) const { return {m_x0 + fx * m_w, m_bottom - fy * m_w}; }
    double len(double f) const { return f * m_w; }
    // The box whose lower-left corner is (x, y) in plate coordinates.
    QRectF oval(double x, double y, double w, double h) const
    {
        // The device top edge is the plate-space top, y + h, measured down from the bottom. On the
        // 85-wide plate, oval(0, 0, 0.2, 0.2) spans x 7.5 to 24.5 and y 75.5 to 92.5.
        return {m_x0 + x * m_w, m_bottom - (y + h) * m_w, w * m_w, h * m_w};
    }

private:
    double m_x0;
    double m_bottom;
    double m_w;
};

struct Segment
{
    // One cubic Bézier in plate coordinates: start point, two control points, end point.
    double sx, sy, c1x, c1y, c2x, c2y, ex, ey;
};

// Each curve is its own path starting at its own start point, so stroking one segment never joins
// it to the others.
QPainterPath curve(const Frame &f, const Segment &s)
{
    QPainterPath p(f.pt(s.sx, s.sy));
    p.cubicTo(f.pt(s.c1x, s.c1y), f.pt(s.c2x, s.c2y), f.pt(s.ex, s.ey));
    return p;
}

QPen pen(const QColor &color, double width, Qt::PenCapStyle cap = Qt::FlatCap,
         Qt::PenJoinStyle join = Qt::MiterJoin)
{
    QPen p(color, width, Qt::SolidLine, cap, join);
    return p;
}

// Fills first with no pen, then strokes the same ellipse with no brush, so the rim is centred on
// the edge and lies over the fill. A null stroke leaves the fill without an outline.
void fillStrokeOval(QPainter &p, const QRectF &box, const QColor &fill, const QPen *stroke)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(box);
    if (stroke) {
        p.setPen(*stroke);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }
}

void strokePath(QPainter &p, const QPainterPath &path, const QPen &stroke)
{
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// x is the eye's left edge in plate units; the pupil and its highlight are offset from it, so both
// eyes share one shape.
void drawEye(QPainter &p, const Frame &f, double x)
{
    const QPen rim = pen(navy(), f.len(0.0176));
    fillStrokeOval(p, f.oval(x, 0.507, 0.136, 0.156), Qt::white, &rim);
    fillStrokeOval(p, f.oval(x + 0.046, 0.539, 0.068, 0.068), navy(), nullptr);
    fillStrokeOval(p, f.oval(x + 0.082, 0.576, 0.024, 0.024), Qt::white, nullptr);
}

} // namespace

void draw(QPainter &p, const QRectF &rect)
{
    const double inset = 0.075 * rect.width();
    const QRectF plate = rect.adjusted(inset, inset, -inset, -inset);
    const Frame f(plate.left(), plate.bottom(), plate.width());

    // Antialiasing and every pen and brush set below are undone by the restore at the end, leaving
    // the caller's painter as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);

    // 1. Plate.
    QLinearGradient gradient(plate.topLeft(), plate.bottomLeft());
    gradient.setColorAt(0.0, QColor::fromRgbF(0.56f, 0.77f, 1.0f, 1.0f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.20f, 0.45f, 0.93f, 1.0f));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(plate, f.len(0.225), f.len(0.225));

    const QPen outline = pen(navy(), f.len(0.022));

    // 2-5. Ears.
    fillStrokeOval(p, f.oval(0.005, 0.41, 0.29, 0.38), body(), &outline);
    fillStrokeOval(p, f.oval(0.10, 0.475, 0.17, 0.25), earPink(), nullptr);
    fillStrokeOval(p, f.oval(0.705, 0.41, 0.29, 0.38), body(), &outline);
    fillStrokeOval(p, f.oval(0.73, 0.475, 0.17, 0.25), earPink(), nullptr);

    // 6. Trunk: an outline pass in navy, then the body colour narrower on top.
    const QPainterPath trunk[3] = {
        curve(f, {0.5, 0.4, 0.478, 0.35, 0.455, 0.3, 0.465, 0.26}),
        curve(f, {0.465, 0.26, 0.475, 0.215, 0.5, 0.19, 0.545, 0.185}),
        curve(f, {0.545, 0.185, 0.6, 0.172, 0.65, 0.182, 0.675, 0.21}),
    };
    const double outerWidths[3] = {0.149, 0.126, 0.104};
    const double innerWidths[3] = {0.105, 0.082, 0.060};
    // All three outer strokes go down before any inner one, so the body colour covers the navy
    // where segments overlap at their round caps, and only the wider navy margin shows as one
    // outline. The trunk is drawn before the head, which covers the trunk's top end.
    for (int i = 0; i < 3; ++i)
        strokePath(p, trunk[i], pen(navy(), f.len(outerWidths[i]), Qt::RoundCap));
    for (int i = 0; i < 3; ++i)
        strokePath(p, trunk[i], pen(body(), f.len(innerWidths[i]), Qt::RoundCap));

    // 7. Head.
    QPainterPath head(f.pt(0.315, 0.46));
    // Nine cubics continue from the start point (0.315, 0.46), and the last one ends back there,
    // so closeSubpath adds no visible edge.
    const double headCurves[9][6] = {
        {0.25, 0.51, 0.225, 0.57, 0.225, 0.63},  {0.225, 0.71, 0.26, 0.76, 0.3, 0.79},
        {0.35, 0.845, 0.42, 0.865, 0.5, 0.865},  {0.58, 0.865, 0.65, 0.845, 0.7, 0.79},
        {0.74, 0.76, 0.775, 0.71, 0.775, 0.63},  {0.775, 0.57, 0.75, 0.51, 0.685, 0.46},
        {0.65, 0.42, 0.615, 0.39, 0.575, 0.375}, {0.52, 0.355, 0.48, 0.355, 0.425, 0.375},
        {0.385, 0.39, 0.345, 0.42, 0.315, 0.46},
    };
    for (const auto &c : headCurves)
        head.cubicTo(f.pt(c[0], c[1]), f.pt(c[2], c[3]), f.pt(c[4], c[5]));
    head.closeSubpath();
    // Round joins keep the outline from spiking where adjacent curves meet at an angle.
    p.setPen(pen(navy(), f.len(0.022), Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(body());
    p.drawPath(head);

    // 8. Trunk creases.
    const QPen crease = pen(bodyShade(), f.len(0.014), Qt::RoundCap);
    // The creases are drawn after the head, so nothing painted before can cover them.
    strokePath(p, curve(f, {0.428, 0.307, 0.468, 0.297, 0.468, 0.293, 0.508, 0.283}), crease);
    strokePath(p, curve(f, {0.444, 0.257, 0.478, 0.247, 0.478, 0.243, 0.512, 0.233}), crease);
    strokePath(p, curve(f, {0.498, 0.212, 0.525, 0.202, 0.525, 0.198, 0.552, 0.188}), crease);

    // 9-10. Tusks.
    const QPen tuskRim = pen(navy(), f.len(0.0154));
    fillStrokeOval(p, f.oval(0.355, 0.307, 0.06, 0.096), Qt::white, &tuskRim);
    fillStrokeOval(p, f.oval(0.56, 0.307, 0.06, 0.096), Qt::white, &tuskRim);

    // 11-12. Cheeks.
    fillStrokeOval(p, f.oval(0.29, 0.43, 0.09, 0.09), cheekPink(), nullptr);
    fillStrokeOval(p, f.oval(0.62, 0.43, 0.09, 0.09), cheekPink(), nullptr);

    // 13-14. Eyes.
    drawEye(p, f, 0.332);
    drawEye(p, f, 0.532);

    // 15. Magnifier handle.
    const QLineF handle(f.pt(0.69, 0.215), f.pt(0.74275, 0.27775));
    // A wide navy line with a narrower amber line over it gives an amber handle with a navy
    // outline, with both ends rounded by the caps.
    p.setPen(pen(navy(), f.len(0.055), Qt::RoundCap));
    p.drawLine(handle);
    p.setPen(pen(amber(), f.len(0.0198), Qt::RoundCap));
    p.drawLine(handle);

    // 16. Lens.
    const QRectF lens = f.oval(0.7, 0.235, 0.19, 0.19);
    // The lens is filled after the handle with a translucent colour, so the handle's inner end,
    // which lies inside the lens, shows through faintly.
    fillStrokeOval(p, lens, QColor::fromRgbF(0.87f, 0.96f, 1.0f, 0.65f), nullptr);

    // 17. Glint.
    p.setPen(pen(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.9f), f.len(0.02), Qt::RoundCap));
    p.drawLine(QLineF(f.pt(0.75225, 0.34425), f.pt(0.79025, 0.38225)));

    // 18. Lens rim.
    p.setBrush(Qt::NoBrush);
    // The rim comes last: its wide navy stroke, then a narrower amber stroke, covers the edge of
    // the lens fill.
    p.setPen(pen(navy(), f.len(0.0872)));
    p.drawEllipse(lens);
    p.setPen(pen(amber(), f.len(0.052)));
    p.drawEllipse(lens);

    p.restore();
}

QImage image(int size)
{
    // A size of zero or less gives a null image at once.
    if (size <= 0)
        return {};
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    // The null image from a failed allocation is returned unpainted.
    if (out.isNull())
        return out;
    // A new image's memory is not cleared, so it is filled transparent to keep the area outside
    // the plate clear.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    draw(painter, QRectF(0, 0, size, size));
    // Ending the painter before returning finishes all painting on out.
    painter.end();
    return out;
}

QIcon icon()
{
    QIcon out;
    // One pixmap per export size lets the icon choose the closest rendering for each use.
    for (int size : exportSizes)
        out.addPixmap(QPixmap::fromImage(image(size)));
    return out;
}

void exportTo(const QString &directory)
{
    // An empty operand names the current directory, as "." does.
    const QString given = directory.isEmpty() ? QStringLiteral(".") : directory;
    // A relative path resolves against the current directory, so the printed path is always
    // absolute.
    const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    QDir().mkpath(path);
    // A null image is skipped and a failed save is passed over; the line below is printed either
    // way.
    for (int size : exportSizes) {
        const QImage picture = image(size);
        if (picture.isNull())
            continue;
        picture.save(QDir(path).filePath(QStringLiteral("icon_%1.png").arg(size)), "PNG");
    }
    const QByteArray line = "exported icons to " + path.toLocal8Bit() + '\n';
    // The line is written with fwrite in the local 8-bit encoding and flushed at once, so it
    // reaches a piped stdout before the process goes on.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace AppIcon
