#pragma once

#include "models/AppSettings.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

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
//   directly, in place: each piece reaches its reader as it is written. A
//   stop leaves the reader at the end of a row, never inside one: rows go
//   into a pipe a few at a time in writes it takes whole or not at all
//   (PIPE_BUF bytes), and a row too long for that is finished before the
//   writer stops.
// - Anything else (a folder, a block device, a socket) is refused.
//
// No step blocks for long: while a pipe has no reader yet, or a pipe or a
// device takes nothing (its reader does not read), the writer waits in steps
// of about 100 ms and asks its Progress whether to go on. A reader that goes
// away is a failure, never SIGPIPE. A failure gives a readable reason in both
// languages and, when the system refused a step, the system's own text for
// the error (such as "No space left on device").
//
// Use a writer on one thread; the export runs it on a thread of its own.
class ExportFileWriter
{
public:
    // Told after each write the target took part of, and every ~100 ms of a
    // wait: the bytes the target has taken in all (for a regular file, those
    // in its temporary) and whether the writer waits for a program to open
    // the pipe for reading. Returning false asks the writer to stop; it stops
    // at once, or in place at the end of the row in hand, and goes on
    // stopping however later calls answer.
    using Progress = std::function<bool(qint64 bytesTaken, bool awaitingReader)>;
    enum class Status { Done, Stopped, Failed };

    // Why a step failed: a reason in both languages, and the system's own
    // words for the error when the system refused the step (empty otherwise).
    struct Failure
    {
        InterfaceText reason;
        QString systemText;
    };

    explicit ExportFileWriter(Progress progress = {});
    ~ExportFileWriter();
    ExportFileWriter(const ExportFileWriter &) = delete;
    ExportFileWriter &operator=(const ExportFileWriter &) = delete;

    Status open(const QString &path);
    // Writes bytes; rowEnds, ascending, are the ends of the rows within them
    // (exclusive). Written in place, a stop comes only at the start of bytes,
    // at one of rowEnds or at their end: without rowEnds, bytes go whole.
    Status write(QByteArrayView bytes, const std::vector<qsizetype> &rowEnds = {});
    // Renames a regular file's temporary over the file, once its bytes are on
    // the disk; closes a pipe or a device.
    Status finish();

    // Why the last step failed.
    const Failure &failure() const { return m_failure; }
    // True when the bytes go straight to a pipe or a device, so that a stop
    // leaves what was written with its reader.
    bool inPlace() const { return m_fd >= 0; }

    // The reason given for an error the system reported (errno), in both
    // languages.
    static InterfaceText reasonFor(int error);

private:
    Status fail(InterfaceText reason, QString systemText = {});
    Status fail(int error);
    Status openInPlace(const QByteArray &nativePath, bool pipe);
    Status writeInPlace(QByteArrayView bytes, const std::vector<qsizetype> &rowEnds);
    // Tells the progress; false once a stop has been asked for.
    bool goOn(bool awaitingReader = false);
    // Waits until the target may take bytes; false when a stop is asked for
    // and mayStop holds.
    bool waitUntilWritable(bool mayStop);

    Progress m_progress;
    std::unique_ptr<QSaveFile> m_file;
    int m_fd = -1;
    qint64 m_taken = 0;
    bool m_stopAsked = false;
    Failure m_failure;
};
