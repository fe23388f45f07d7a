#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// Small line icons of the main window, drawn with QPainter so that they look
// the same on every platform and can take any colour (accent, secondary,
// purple). Each symbol is named by its meaning.
namespace SymbolIcon {

enum class Symbol {
    Database, // a cylinder split in two: a database or saved connection
    Plus, // new item
    Globe, // language menu
    Checkmark, // the current choice of a menu
    UpdateArrow, // filled circle with a down arrow: an update is available
    EmptyTabs, // two squares, one dashed: nothing selected
    Terminal, // a query tab
    TableCells, // a table
    XMark, // close
    ChevronUpDown, // a menu that opens up or down
    MagnifyingGlass, // search
    XMarkCircleFill, // clear a field
    Tray, // empty list
    CircleFill, // status dot
    ArrowClockwise, // reload
    XMarkCircle, // disconnect
    ArrowRightCircle, // follow a reference (foreign-key jump)
    DocOnDoc, // copy
    Eye, // a view
    ListBulletRectangle, // the columns page
    Key, // the constraints page
    Bolt, // the indexes page
    CurlyBraces, // the DDL page
    SquareArrowUp, // export
    CheckmarkCircle, // succeeded
};

// The symbol in the given colour on a transparent square of size logical pixels,
// drawn at devicePixelRatio for sharp output on high-density screens.
QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio = 2.0);

// An icon holding the symbol at the given size (and for the disabled mode a
// faded copy).
QIcon icon(Symbol symbol, int size, const QColor &color);

// The platform's colours that the symbols and marks use.
QColor accentColor();
QColor secondaryColor();
QColor tertiaryColor();
QColor purpleColor();

} // namespace SymbolIcon
