#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The line symbols of the query tab, drawn with QPainter like the main
// window's own (views/SymbolIcon) so they read the same on every platform
// and take any colour.
namespace QueryTabSymbols {

enum class Symbol {
    PlayFill, // run
    StopFill, // stop the running statement
    ClockArrow, // the history
    CheckmarkCircle, // a statement without rows ran
    WarningTriangle, // the error row
    PlayCircle, // the empty state
};

// The symbol in color on a transparent square of size logical pixels.
QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio = 2.0);
QIcon icon(Symbol symbol, int size, const QColor &color);

// The fixed accents of the tab, chosen to read on light and dark palettes.
QColor red();
QColor green();

} // namespace QueryTabSymbols
