#pragma once

#include "models/AppSettings.h"
#include "views/style/SymbolIcon.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

// Fonts, colours and small text helpers shared by the structure pages and the
// structure forms. Sizes are logical pixels. GUI thread only (the palette is
// read from the running application).
namespace StructureStyle {

// The fixed-pitch system font at a pixel size.
QFont mono(int pixelSize, QFont::Weight weight = QFont::Normal);
// The application font at a pixel size.
QFont plain(int pixelSize, QFont::Weight weight = QFont::Normal);

// The window's tones (ViewStyle::tone) by the names the structure pages use.
QColor yellow();
QColor orange();
QColor red();
QColor blue();
QColor green();
QColor purple();
QColor accent();
// The text colour at the given opacity (backgrounds, borders, stripes).
QColor primaryTint(qreal alpha);
QColor primary();
QColor secondary();
QColor tertiary();

// Gives a push button the filled accent look of a primary action (when
// enabled; a disabled one keeps the plain look).
void makeProminent(QPushButton *button);

// The small borderless symbol button at the end of a structure row (edit,
// drop, undo).
QToolButton *rowButton(SymbolIcon::Symbol symbol, const QString &toolTip, QWidget *parent);
// Gives a control that stages structure changes its own tooltip, which
// setRefusal() brings back.
void setOwnToolTip(QToolButton *button, const QString &toolTip);
// Turns such a control off with the reason the model refuses its change as
// its tooltip, or back on with its own tooltip when reason is empty.
void setRefusal(QToolButton *button, const QString &reason);
// A row's name struck through in red once its drop is staged.
void markDropped(QLabel *name, bool dropped);

// Removes spaces (every Unicode space separator) and tabs at both ends; line
// breaks stay.
QString trimSpaces(const QString &text);

inline QString pick(AppLanguage language, const char *en, const char *zh)
{
    return Language::pick(language, QString::fromUtf8(en), QString::fromUtf8(zh));
}

} // namespace StructureStyle
