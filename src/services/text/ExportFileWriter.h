#pragma once

#include "models/AppSettings.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

class QSaveFile;

// Writes an export's bytes where the user pointed, piece by piece, without
// ever putting a regular file in place of something else.
//
// - A regular file, or a path that does not exist yet, is written whole or
//   not at all: the pieces go to a temporary file beside it, which finish()
//   renames over it (QSaveFile). A writer destroyed before finish() removes
//   the temporary and leaves the old file as it was.
// - A symbolic link is written through: its final target is written as above
//   and the link stays a link.
// - A named pipe or a character device already at the path is written
//   directly, in place: each piece reaches its reader as it is written.
// - Anything else (a folder, a block device, a socket) is refused.
//
// No step blocks for long: while a pipe has no reader yet, or a pipe or a
// device takes nothing (its reader does not read), the writer waits in steps
// of about 100 ms and asks its Progress whether to go on. A reader that goes
// away is a failure, never SIGPIPE. A failure gives a readable reason in both
// languages: the system's own error text (such as "No space left on device")
// or why the target was refused or not written whole.
//
// Use a writer on one thread; the export runs it on a thread of its own.
class ExportFileWriter
{
public:
    // Told after each write the target took part of, and every ~100 ms of a
    // wait: the bytes the target has taken in all (for a regular file, those
    // in its temporary) and whether the writer waits for a program to open
    // the pipe for reading. Returning false stops the writer.
    using Progress = std::function<bool(qint64 bytesTaken, bool awaitingReader)>;
    enum class Status { Done, Stopped, Failed };

    explicit ExportFileWriter(Progress progress = {});
    ~ExportFileWriter();
    ExportFileWriter(const ExportFileWriter &) = delete;
    ExportFileWriter &operator=(const ExportFileWriter &) = delete;

    Status open(const QString &path);
    Status write(QByteArrayView bytes);
    // Renames a regular file's temporary over the file; closes a pipe or a
    // device.
    Status finish();

    // Why the last step failed.
    const InterfaceText &failure() const { return m_failure; }
    // True when the bytes go straight to a pipe or a device, so that a stop
    // leaves what was written with its reader.
    bool inPlace() const { return m_fd >= 0; }

private:
    Status fail(InterfaceText reason);
    Status fail(int error);
    Status openInPlace(const QByteArray &nativePath, bool pipe);
    // Waits until the target may take bytes; false when told to stop.
    bool waitUntilWritable();

    Progress m_progress;
    std::unique_ptr<QSaveFile> m_file;
    int m_fd = -1;
    qint64 m_taken = 0;
    InterfaceText m_failure;
};
