#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The application's small line icons, drawn with QPainter so that they look
// the same on every platform and can take any colour (accent, secondary,
// purple). Each symbol is named by what it shows. GUI thread only.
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
    CheckmarkCircleFill, // a chosen item
    Circle, // an item not chosen
    KeyFill, // a primary key
    OneCircle, // a unique constraint
    Link, // a foreign key
    CheckmarkShield, // a check constraint
    Sliders, // any other constraint
    Trash, // drop
    Pencil, // edit
    ArrowUturnLeft, // take a staged drop back
    ExclamationTriangle, // an error line or banner
    ExclamationTriangleFill, // a failed load, shown large
    PlayFill, // run
    StopFill, // stop the running statement
    ClockArrow, // the history
    PlayCircle, // nothing has run yet
    Lock, // a read-only table
    FilterCircle, // add a filter
    Minus, // mark rows for deletion
};

// The symbol in the given colour on a transparent square of size logical pixels,
// drawn at devicePixelRatio for sharp output on high-density screens.
QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio = 2.0);

// An icon holding the symbol at the given size (and for the disabled mode a
// faded copy).
QIcon icon(Symbol symbol, int size, const QColor &color);

// The colours that the symbols and marks use, under the application's
// palette: the tones of ViewStyle::tone(), which text may use as well.
QColor accentColor();
QColor secondaryColor();
QColor tertiaryColor();
QColor purpleColor();
QColor redColor();
QColor greenColor();

} // namespace SymbolIcon
