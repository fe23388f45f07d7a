#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The line icons of the structure pages and forms, drawn with QPainter in the
// manner of the main window's symbol icons (a 16 x 16 design box scaled to
// the requested size), so they take any colour and look the same everywhere.
namespace StructureSymbol {

enum class Symbol {
    KeyFill, // a primary key
    OneCircle, // a unique constraint
    Link, // a foreign key
    CheckmarkShield, // a check constraint
    Sliders, // any other constraint
    Bolt, // an index
    Trash, // drop
    Pencil, // edit
    UndoArrow, // take a staged drop back
    WarningTriangle, // a failed load
    CheckmarkCircleFill, // a chosen column
    Circle, // a column not chosen
    DocOnDoc, // copy
    XMarkCircleFill, // remove a staged change
    Plus, // add
    Tray, // empty list
    ChevronUpDown, // a menu of choices
};

QPixmap pixmap(Symbol symbol, int size, const QColor &color, qreal devicePixelRatio = 2.0);
QIcon icon(Symbol symbol, int size, const QColor &color);

} // namespace StructureSymbol
