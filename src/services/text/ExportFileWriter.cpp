#include "services/text/ExportFileWriter.h"

#include <QFile>
#include <QSaveFile>

#include <utility>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

InterfaceText systemReason(int error)
{
    // The system's own words, as every other file error here shows them.
    const QString text = QString::fromLocal8Bit(std::strerror(error));
    return { text, text };
}

// A reader that goes away mid-write raises SIGPIPE, which would end the whole
// application. For the length of a write the signal is blocked on this
// thread, and one it raised is taken off again, so the write just fails with
// EPIPE.
class SigpipeBlock
{
public:
    SigpipeBlock()
    {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        m_blocked = pthread_sigmask(SIG_BLOCK, &block, &m_previous) == 0;
    }
    ~SigpipeBlock()
    {
        if (!m_blocked)
            return;
        if (m_raised && !m_wasPending) {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, SIGPIPE);
            const timespec none { 0, 0 };
            while (sigtimedwait(&only, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    void raised() { m_raised = true; }

private:
    sigset_t m_previous;
    bool m_blocked = false;
    bool m_wasPending = false;
    bool m_raised = false;
};

} // namespace

ExportFileWriter::ExportFileWriter(Progress progress)
    : m_progress(std::move(progress))
{
}

ExportFileWriter::~ExportFileWriter()
{
    // An unfinished regular file: QSaveFile removes its temporary.
    if (m_file)
        m_file->cancelWriting();
    if (m_fd >= 0)
        ::close(m_fd);
}

ExportFileWriter::Status ExportFileWriter::fail(InterfaceText reason)
{
    m_failure = std::move(reason);
    return Status::Failed;
}

ExportFileWriter::Status ExportFileWriter::fail(int error)
{
    if (error == EPIPE)
        return fail({ QStringLiteral("the program reading from this pipe stopped before the export was written whole"),
            QStringLiteral("读取这个管道的程序在导出内容写完之前就停止了") });
    return fail(systemReason(error));
}

ExportFileWriter::Status ExportFileWriter::open(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat target {};
    // stat() looks through symbolic links: a link to a pipe is the pipe.
    if (::stat(nativePath.constData(), &target) == 0 && !S_ISREG(target.st_mode)) {
        if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))
            return openInPlace(nativePath, S_ISFIFO(target.st_mode));
        if (S_ISDIR(target.st_mode))
            return fail({ QStringLiteral("it is a folder"), QStringLiteral("它是一个文件夹") });
        // A block device is a disk: an export never goes there, nor replaces it.
        return fail({ QStringLiteral("it is not a file, a pipe or a character device, so nothing was written"),
            QStringLiteral("它不是文件、管道或字符设备，因此未写入任何内容") });
    }
    // QSaveFile follows a symbolic link and renames over its final target, so
    // the link itself stays.
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString reason = m_file->errorString();
        m_file.reset();
        return fail({ reason, reason });
    }
    return Status::Done;
}

// Opens the pipe or device at path as it is: nothing is truncated, renamed or
// created.
ExportFileWriter::Status ExportFileWriter::openInPlace(const QByteArray &nativePath, bool pipe)
{
    // Without O_NONBLOCK, opening a pipe that no program reads would wait for
    // one, and a write into a full pipe for its reader: neither could be
    // stopped. Non-blocking, the open fails (ENXIO) and is tried again, and a
    // full pipe is waited on in steps.
    int fd = -1;
    while ((fd = ::open(nativePath.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0) {
        if (errno == EINTR)
            continue;
        if (!pipe || errno != ENXIO)
            return fail(errno);
        if (m_progress && !m_progress(0, true))
            return Status::Stopped;
        const timespec step { 0, 100'000'000 };
        ::nanosleep(&step, nullptr);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
        // Something else took the path's place since it was looked at.
        ::close(fd);
        return fail({ QStringLiteral("the file changed while it was being opened, so nothing was written"),
            QStringLiteral("文件在打开时发生了变化，因此未写入任何内容") });
    }
    m_fd = fd;
    return Status::Done;
}

bool ExportFileWriter::waitUntilWritable()
{
    pollfd ready { m_fd, POLLOUT, 0 };
    for (;;) {
        const int n = ::poll(&ready, 1, 100);
        // Room, a reader gone or an error: the write that follows tells which.
        if (n > 0 || (n < 0 && errno != EINTR))
            return true;
        if (n == 0 && m_progress && !m_progress(m_taken, false))
            return false;
    }
}

ExportFileWriter::Status ExportFileWriter::write(QByteArrayView bytes)
{
    if (m_file) {
        if (m_file->write(bytes.data(), bytes.size()) != bytes.size()) {
            const QString reason = m_file->errorString();
            return fail({ reason, reason });
        }
        m_taken += bytes.size();
        return !m_progress || m_progress(m_taken, false) ? Status::Done : Status::Stopped;
    }
    if (m_fd < 0)
        return fail(EBADF);

    SigpipeBlock sigpipe;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            m_taken += n;
            if (m_progress && !m_progress(m_taken, false))
                return Status::Stopped;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitUntilWritable())
                return Status::Stopped;
            continue;
        }
        const int error = n < 0 ? errno : EIO;
        if (error == EPIPE)
            sigpipe.raised();
        return fail(error);
    }
    return Status::Done;
}

ExportFileWriter::Status ExportFileWriter::finish()
{
    if (m_file) {
        const bool committed = m_file->commit();
        const QString reason = m_file->errorString();
        m_file.reset();
        return committed ? Status::Done : fail({ reason, reason });
    }
    if (m_fd < 0)
        return fail(EBADF);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    return Status::Done;
}
