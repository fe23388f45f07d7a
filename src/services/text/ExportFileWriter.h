#pragma once

#include "models/AppSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Writes an export's bytes where the user pointed, without ever putting a
// regular file in place of something else.
//
// - A regular file, or a path that does not exist yet, is written whole or
//   not at all: a temporary file beside it is renamed over it (QSaveFile).
// - A symbolic link is written through: its final target is written as above
//   and the link stays a link.
// - A named pipe or a character device already at the path is written
//   directly, in place; a pipe that no program reads from is refused rather
//   than waited on.
// - Anything else (a folder, a block device, a socket) is refused.
// A failure returns a readable reason in both languages: the system's own
// error text (such as "No space left on device") or why the target was
// refused; what was at the path is left as it was, apart from bytes already
// written into a pipe or a device.
//
// Blocking; call it where the export runs (the GUI thread).
class ExportFileWriter
{
public:
    static std::optional<InterfaceText> write(const QString &path, const QByteArray &bytes);
};
