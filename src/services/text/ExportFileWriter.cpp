#include "services/text/ExportFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a regular file could not be opened at path, as the system tells it:
// the error of the first step QSaveFile needs that the system refuses (a
// temporary beside the final target, then writing over it), 0 when none is.
int openError(const QString &path)
{
    const QFileInfo info(path);
    const QString target = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    // "/." makes a plain file where a folder should be fail as not a folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/."));
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno;
    if (info.exists() && ::access(QFile::encodeName(target).constData(), W_OK) != 0)
        return errno;
    return 0;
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

ExportFileWriter::Status ExportFileWriter::fail(InterfaceText reason, QString systemText)
{
    m_failure = { std::move(reason), std::move(systemText) };
    return Status::Failed;
}

ExportFileWriter::Status ExportFileWriter::fail(int error)
{
    if (error == EPIPE)
        return fail({ QStringLiteral("the program reading from this pipe stopped before the export was written whole"),
            QStringLiteral("读取这个管道的程序在导出内容写完之前就停止了") });
    return fail(reasonFor(error), systemText(error));
}

InterfaceText ExportFileWriter::reasonFor(int error)
{
    switch (error) {
    case ENOSPC:
        return { QStringLiteral("the disk or device is full"), QStringLiteral("磁盘或设备已满") };
    case EDQUOT:
        return { QStringLiteral("the disk quota is used up"), QStringLiteral("磁盘配额已用完") };
    case EFBIG:
        return { QStringLiteral("the file would be larger than the system allows"),
            QStringLiteral("文件将超出系统允许的大小") };
    case EACCES:
    case EPERM:
        return { QStringLiteral("there is no permission to write there"), QStringLiteral("没有在此处写入的权限") };
    case EROFS:
        return { QStringLiteral("the file system is read-only"), QStringLiteral("文件系统是只读的") };
    case ENOENT:
        return { QStringLiteral("the folder does not exist"), QStringLiteral("文件夹不存在") };
    case ENOTDIR:
        return { QStringLiteral("a part of the path is not a folder"), QStringLiteral("路径中有一部分不是文件夹") };
    case ENAMETOOLONG:
        return { QStringLiteral("the name is too long"), QStringLiteral("名称过长") };
    case EIO:
        return { QStringLiteral("the device reported an input/output error"),
            QStringLiteral("设备报告了输入/输出错误") };
    default:
        return { QStringLiteral("the system reported an error"), QStringLiteral("系统报告了错误") };
    }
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
        if (const int error = openError(path))
            return fail(error);
        return fail(reasonFor(0), reason);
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
        if (!goOn(true))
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

bool ExportFileWriter::goOn(bool awaitingReader)
{
    if (m_progress && !m_progress(m_taken, awaitingReader))
        m_stopAsked = true;
    return !m_stopAsked;
}

bool ExportFileWriter::waitUntilWritable(bool mayStop)
{
    pollfd ready { m_fd, POLLOUT, 0 };
    for (;;) {
        const int n = ::poll(&ready, 1, 100);
        // Room, a reader gone or an error: the write that follows tells which.
        if (n > 0 || (n < 0 && errno != EINTR))
            return true;
        if (n == 0 && !goOn() && mayStop)
            return false;
    }
}

ExportFileWriter::Status ExportFileWriter::write(QByteArrayView bytes, const std::vector<qsizetype> &rowEnds)
{
    if (m_fd >= 0)
        return writeInPlace(bytes, rowEnds);
    if (!m_file)
        return fail(EBADF);
    // Straight to the temporary's descriptor: the system's error for a step
    // it refuses (a full disk) is known exactly, where QSaveFile::write()
    // reports a short write without one.
    const int fd = m_file->handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            m_taken += n;
        } else if (n < 0 && errno != EINTR) {
            return fail(errno);
        } else if (n == 0) {
            return fail(EIO);
        }
    }
    return goOn() ? Status::Done : Status::Stopped;
}

ExportFileWriter::Status ExportFileWriter::writeInPlace(QByteArrayView bytes, const std::vector<qsizetype> &rowEnds)
{
    // The end of the unit (a row, or what follows the last one) that starts
    // at rowEnds[i - 1].
    const auto unitEnd = [&](size_t i) { return i < rowEnds.size() ? rowEnds[i] : bytes.size(); };
    SigpipeBlock sigpipe;
    qsizetype done = 0;
    size_t unit = 0; // the unit that holds done
    while (done < bytes.size()) {
        while (unitEnd(unit) <= done && unit < rowEnds.size())
            ++unit;
        const bool betweenRows = done == 0 || (unit > 0 && rowEnds[unit - 1] == done);
        if (betweenRows && m_stopAsked)
            return Status::Stopped;
        // Whole rows, up to PIPE_BUF bytes of them, go in one write, which a
        // pipe takes whole or not at all; a longer row goes in as many writes
        // as it takes, and is finished before a stop.
        qsizetype end = unitEnd(unit);
        for (size_t next = unit + 1; next <= rowEnds.size() && unitEnd(next) - done <= PIPE_BUF; ++next)
            end = unitEnd(next);
        const ssize_t n = ::write(m_fd, bytes.data() + done, size_t(end - done));
        if (n > 0) {
            done += n;
            m_taken += n;
            goOn();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitUntilWritable(betweenRows))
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
        // On the disk first, with the system's word for a disk that cannot
        // take them; then renamed over the file.
        if (::fsync(m_file->handle()) != 0 && errno != EINVAL)
            return fail(errno);
        const bool committed = m_file->commit();
        const QString reason = m_file->errorString();
        m_file.reset();
        return committed ? Status::Done : fail(reasonFor(0), reason);
    }
    if (m_fd < 0)
        return fail(EBADF);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    return Status::Done;
}
