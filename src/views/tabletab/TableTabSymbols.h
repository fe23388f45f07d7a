#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The few line icons only the table tab draws (run, copy, lock, warning,
// filter, minus), in the same 16 x 16 drawing box and stroke as the window's
// shared symbols, so they sit beside them unnoticed. GUI thread only.
namespace TableTabSymbols {

enum class Symbol {
    PlayFill, // run the SQL bar's statement
    DocOnDoc, // copy
    Lock, // read-only table
    ExclamationTriangle, // an error
    FilterCircle, // add a filter
    Minus, // mark rows for deletion
};

QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio = 2.0);
// The symbol for normal use and a faded copy for the disabled mode.
QIcon icon(Symbol symbol, int size, const QColor &color);

} // namespace TableTabSymbols
