#include "services/text/ExportFileWriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

mode_t kindAt(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// More than a pipe holds (64 KiB), so the writer has to wait for its reader.
QByteArray largeExport()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300 * 1024; ++i)
        bytes += "row " + QByteArray::number(i) + ",\"text, with a comma\"\n";
    return bytes;
}

// The read end of a pipe, drained on its own thread until it has `expected`
// bytes (or a few seconds passed), or closed after `closeAfter` bytes.
class PipeReader
{
public:
    PipeReader(const QString &path, qsizetype expected, qsizetype closeAfter = -1)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK))
    {
        m_thread = std::thread([this, expected, closeAfter] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            char buffer[4096];
            while (m_received.size() < expected && std::chrono::steady_clock::now() < deadline) {
                pollfd p { m_fd, POLLIN, 0 };
                ::poll(&p, 1, 50);
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    m_received.append(buffer, n);
                if (closeAfter >= 0 && m_received.size() >= closeAfter)
                    break;
            }
            ::close(m_fd);
        });
    }
    ~PipeReader() { join(); }
    bool opened() const { return m_fd >= 0; }
    QByteArray join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    int m_fd;
    QByteArray m_received;
    std::thread m_thread;
};

class ExportFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

TEST_F(ExportFileWriterTest, RegularFilesAreReplacedWholeAndLinksWrittenThrough)
{
    const QString file = path("out.csv");
    ASSERT_FALSE(ExportFileWriter::write(file, "old\n"));
    ASSERT_FALSE(ExportFileWriter::write(file, "new\n"));
    EXPECT_EQ(readFile(file), "new\n");

    // A link keeps pointing where it did; its target takes the bytes.
    const QString link = path("link.csv");
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_FALSE(ExportFileWriter::write(link, "through the link\n"));
    EXPECT_EQ(kindAt(link), mode_t(S_IFLNK));
    EXPECT_EQ(readFile(file), "through the link\n");
    // No temporary file is left beside them.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}

TEST_F(ExportFileWriterTest, APipeWithAReaderGetsEveryByteAndStaysAPipe)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray bytes = largeExport();
    PipeReader reader(fifo, bytes.size());
    ASSERT_TRUE(reader.opened());

    EXPECT_FALSE(ExportFileWriter::write(fifo, bytes));
    EXPECT_EQ(reader.join(), bytes);
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));

    // A link to the pipe is the pipe.
    const QString link = path("link-to-pipe");
    ASSERT_TRUE(QFile::link(fifo, link));
    PipeReader second(fifo, 4);
    EXPECT_FALSE(ExportFileWriter::write(link, "a,b\n"));
    EXPECT_EQ(second.join(), "a,b\n");
    EXPECT_EQ(kindAt(link), mode_t(S_IFLNK));
}

TEST_F(ExportFileWriterTest, PipeFailuresAreReportedWithoutWaitingOrDying)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Nobody reads: refused at once instead of blocking the window.
    std::optional<InterfaceText> failure = ExportFileWriter::write(fifo, "a\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->en, QStringLiteral("no program is reading from this pipe, so nothing was written"));
    EXPECT_FALSE(failure->zh.isEmpty());
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));

    // The reader goes away half-way: a failure, not SIGPIPE ending the process.
    PipeReader leaving(fifo, 1 << 30, 1000);
    ASSERT_TRUE(leaving.opened());
    failure = ExportFileWriter::write(fifo, largeExport());
    leaving.join();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->en.contains(QStringLiteral("stopped"))) << failure->en.toStdString();
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));
}

TEST_F(ExportFileWriterTest, AFullDeviceReportsTheSystemsErrorAndStaysADevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    // A copy of /dev/full: every write fails with ENOSPC.
    const QString full = path("full");
    ASSERT_EQ(::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0600, makedev(1, 7)), 0);

    const std::optional<InterfaceText> failure = ExportFileWriter::write(full, "id\n1\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->en, QStringLiteral("No space left on device"));
    EXPECT_EQ(kindAt(full), mode_t(S_IFCHR));

    // A copy of /dev/null takes the bytes in place, and stays a device.
    const QString null = path("null");
    ASSERT_EQ(::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    EXPECT_FALSE(ExportFileWriter::write(null, "id\n1\n"));
    EXPECT_EQ(kindAt(null), mode_t(S_IFCHR));
}

TEST_F(ExportFileWriterTest, AnythingElseIsRefusedAndLeftAsItWas)
{
    const QString folder = path("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::optional<InterfaceText> failure = ExportFileWriter::write(folder, "a\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->en, QStringLiteral("it is a folder"));

    const QString socketPath = path("socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    failure = ExportFileWriter::write(socketPath, "a\n");
    ::close(fd);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->en, QStringLiteral("it is not a file, a pipe or a character device, so nothing was written"));
    EXPECT_EQ(kindAt(socketPath), mode_t(S_IFSOCK));
}

} // namespace
