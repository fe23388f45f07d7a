/*
 * Draws the named symbols into cached pixmaps and icons, and supplies the colours they are painted
 * in. On a miss, pixmap paints a transparent square by scaling a 16-unit canvas and handing the
 * painter to SymbolGlyphs, then keeps the result in a function-static cache. icon builds on pixmap
 * and adds a faded disabled copy.
 */
#include "views/SymbolIcon.h"

#include "views/SymbolGlyphs.h"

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
    // rgba in the key keeps different alphas apart, so the faded disabled copy gets its own entry.
    const QString key
        = QStringLiteral("%1/%2/%3/%4").arg(static_cast<int>(symbol)).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // Size 16 at ratio 2 gives 32×32 device pixels; qMax keeps a size of 0 at one pixel.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Glyphs are laid out on a 16-unit grid, so size 24 scales by 1.5; the pixmap's ratio covers
    // the device pixels.
    p.scale(size / 16.0, size / 16.0);
    SymbolGlyphs::draw(p, symbol, color);
    p.end();
    cache.insert(key, out);
    return out;
}

QIcon icon(Symbol symbol, int size, const QColor &color)
{
    QIcon result;
    result.addPixmap(pixmap(symbol, size, color), QIcon::Normal);
    QColor faded = color;
    // Alpha 1.0 becomes 0.35 and alpha 0.5 becomes 0.175, so an already translucent colour fades
    // further.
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
    // Read from the palette on each call, so it follows a palette change.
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

QColor redColor()
{
    return QColor(0xD7, 0x26, 0x1E);
}

QColor greenColor()
{
    return QColor(0x2F, 0xA8, 0x4F);
}

} // namespace SymbolIcon
