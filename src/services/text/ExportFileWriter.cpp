#include "services/text/ExportFileWriter.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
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

std::optional<InterfaceText> writeWhole(const QString &path, const QByteArray &bytes)
{
    // QSaveFile follows a symbolic link and renames over its final target, so
    // the link itself stays.
    QSaveFile file(path);
    QString reason;
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else if (file.write(bytes) != bytes.size()) {
        reason = file.errorString();
        file.cancelWriting();
    } else if (!file.commit()) {
        reason = file.errorString();
    }
    if (reason.isEmpty())
        return std::nullopt;
    return InterfaceText { reason, reason };
}

// Writes into the pipe or device at path, as it is: nothing is truncated,
// renamed or created.
std::optional<InterfaceText> writeInPlace(const QByteArray &nativePath, bool pipe, const QByteArray &bytes)
{
    // A pipe without a reader would block the open for as long as nobody
    // reads; O_NONBLOCK makes that an error (ENXIO) instead.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
    if (fd < 0) {
        if (pipe && errno == ENXIO)
            return InterfaceText { QStringLiteral("no program is reading from this pipe, so nothing was written"),
                QStringLiteral("没有程序在读取这个管道，因此未写入任何内容") };
        return systemReason(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
        // Something else took the path's place since it was looked at.
        ::close(fd);
        return InterfaceText { QStringLiteral("the file changed while it was being opened, so nothing was written"),
            QStringLiteral("文件在打开时发生了变化，因此未写入任何内容") };
    }
    if (pipe) {
        // The reader is there: from now on a full pipe waits for it.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    int error = 0;
    {
        SigpipeBlock sigpipe;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                if (error == EPIPE)
                    sigpipe.raised();
                break;
            }
            if (n == 0) {
                error = EIO;
                break;
            }
            done += n;
        }
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == EPIPE)
        return InterfaceText { QStringLiteral("the program reading from this pipe stopped before the export was "
                                              "written whole"),
            QStringLiteral("读取这个管道的程序在导出内容写完之前就停止了") };
    if (error != 0)
        return systemReason(error);
    return std::nullopt;
}

} // namespace

std::optional<InterfaceText> ExportFileWriter::write(const QString &path, const QByteArray &bytes)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat target {};
    // stat() looks through symbolic links: a link to a pipe is the pipe.
    if (::stat(nativePath.constData(), &target) == 0 && !S_ISREG(target.st_mode)) {
        if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))
            return writeInPlace(nativePath, S_ISFIFO(target.st_mode), bytes);
        if (S_ISDIR(target.st_mode))
            return InterfaceText { QStringLiteral("it is a folder"), QStringLiteral("它是一个文件夹") };
        // A block device is a disk: an export never goes there, nor replaces it.
        return InterfaceText { QStringLiteral("it is not a file, a pipe or a character device, so nothing was "
                                              "written"),
            QStringLiteral("它不是文件、管道或字符设备，因此未写入任何内容") };
    }
    return writeWhole(path, bytes);
}
