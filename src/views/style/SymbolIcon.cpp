/*
 * Renders SymbolIcon symbols into pixmaps through SymbolGlyphs::draw and wraps them as icons with
 * a normal and a disabled mode. pixmap() keeps a process-wide cache keyed by symbol, size, colour
 * and device pixel ratio, so repeat requests get the image already drawn. The colour helpers
 * return ViewStyle tones under the application's palette.
 */
#include "views/style/SymbolIcon.h"

#include "views/style/SymbolGlyphs.h"
#include "views/style/ViewStyle.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>

namespace SymbolIcon {

QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // Drawn once per look: the sidebar asks for the same few icons thousands
    // of times. GUI thread only, like every pixmap.
    static QHash<QString, QPixmap> cache;
    // The key holds the full RGBA value, so the faded disabled copy made by icon() gets its own
    // entry.
    const QString key
        = QStringLiteral("%1/%2/%3/%4").arg(static_cast<int>(symbol)).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // Device pixels are rounded and never fall below 1. Size 16 at ratio 1.5 gives 24, and size 0
    // still gets a 1 x 1 pixmap.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the glyphs' 16 x 16 box onto size logical pixels, and the ratio set above supplies the
    // device density. Size 24 gives 1.5 units per glyph unit.
    p.scale(size / 16.0, size / 16.0);
    SymbolGlyphs::draw(p, symbol, color);
    p.end();
    cache.insert(key, out);
    return out;
}

QIcon icon(Symbol symbol, int size, const QColor &color)
{
    QIcon result;
    // Both modes are drawn at the default ratio of 2.0.
    result.addPixmap(pixmap(symbol, size, color), QIcon::Normal);
    QColor faded = color;
    faded.setAlphaF(color.alphaF() * 0.35);
    result.addPixmap(pixmap(symbol, size, faded), QIcon::Disabled);
    return result;
}

QColor accentColor()
{
    return ViewStyle::tone(ViewStyle::Tone::Accent);
}

QColor secondaryColor()
{
    return ViewStyle::tone(ViewStyle::Tone::Secondary);
}

QColor tertiaryColor()
{
    return ViewStyle::tone(ViewStyle::Tone::Tertiary);
}

QColor purpleColor()
{
    return ViewStyle::tone(ViewStyle::Tone::Purple);
}

QColor redColor()
{
    return ViewStyle::tone(ViewStyle::Tone::Red);
}

QColor greenColor()
{
    return ViewStyle::tone(ViewStyle::Tone::Green);
}

} // namespace SymbolIcon
