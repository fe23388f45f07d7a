#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The application icon, drawn in code: a light-blue rounded plate holding an
// elephant's head with a magnifying glass. Drawing needs no display; every call
// builds its paths afresh and keeps no state.
namespace AppIcon {

// The sizes written by export(), in order.
inline constexpr int exportSizes[] = {16, 32, 64, 128, 256, 512, 1024};

// Draws the icon fitted to rect (a square, normally). The plate is rect inset by
// 7.5 % of its width on every side; the rest of rect stays untouched.
void draw(QPainter &painter, const QRectF &rect);

// A size x size image with a transparent background and the icon drawn over it.
QImage image(int size);

// The icon at every export size, for the window and taskbar icon.
// Needs a QGuiApplication.
QIcon icon();

// Writes icon_<n>.png for every export size into directory (created with its
// parents first) and prints "exported icons to <absolute path>". A size that
// cannot be rendered or written is skipped; the line is printed in every case.
void exportTo(const QString &directory);

} // namespace AppIcon
