#pragma once

#include "services/stores/Preferences.h"

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

// The main window comes back where the user left it: its frame is kept in
// the preferences when it closes and applied before it is first shown.
// GUI thread only.
namespace WindowFramePlacement {

// Where a window saved at `saved` goes, given the available areas of the
// screens there are now: the saved rectangle (at least `minimum` in size)
// when enough of it to grab lies on one screen, its top edge included;
// otherwise centred on `fallback` (the primary screen's area) with the saved
// size, reduced to fit that area but never below `minimum`.
QRect placed(const QRect &saved, const QList<QRect> &screens, const QRect &fallback, QSize minimum);

// Applies the stored frame to a window not yet shown; without a stored frame
// the window keeps the size and place it has.
void restore(QWidget *window, const Preferences &preferences);
// Stores the window's frame: its normal geometry and whether it is maximised.
void save(const QWidget *window, Preferences &preferences);

} // namespace WindowFramePlacement
