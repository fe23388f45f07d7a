#pragma once

#include <QIcon>
#include <QString>

// Icons of the free icon theme installed with the application (Adwaita), by
// their freedesktop names. Falls back to Adwaita when the desktop names no
// theme of its own (for instance under a bare X server).
namespace Icons {

// The themed icon, tried as the "-symbolic" variant first; an empty icon when
// the theme has neither.
QIcon themed(const QString &name);

} // namespace Icons
