#include "services/text/ExportFileWriter.h"

#include "support/ExportFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using test_support::drainPipe;
using test_support::readFile;

namespace {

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

// The end of each line of bytes: where its rows end.
std::vector<qsizetype> rowEndsOf(const QByteArray &bytes)
{
    std::vector<qsizetype> ends;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            ends.push_back(i + 1);
    }
    return ends;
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

using Status = ExportFileWriter::Status;

// One export written whole: open, one write, finish.
struct Outcome
{
    Status status = Status::Done;
    QString reason;
    QString systemText;
};

Outcome writeWhole(const QString &path, QByteArrayView bytes, ExportFileWriter::Progress progress = {},
    const std::vector<qsizetype> &rowEnds = {})
{
    ExportFileWriter writer(std::move(progress));
    Status status = writer.open(path);
    if (status == Status::Done)
        status = writer.write(bytes, rowEnds);
    if (status == Status::Done)
        status = writer.finish();
    if (status != Status::Failed)
        return { status, {}, {} };
    return { status, writer.failure().reason.en, writer.failure().systemText };
}

class ExportFileWriterTest : public test_support::ExportFolderTest
{ };

TEST_F(ExportFileWriterTest, RegularFilesAreReplacedWholeAndLinksWrittenThrough)
{
    const QString file = path("out.csv");
    ASSERT_EQ(writeWhole(file, "old\n").status, Status::Done);
    ASSERT_EQ(writeWhole(file, "new\n").status, Status::Done);
    EXPECT_EQ(readFile(file), "new\n");

    // A link keeps pointing where it did; its target takes the bytes.
    const QString link = path("link.csv");
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_EQ(writeWhole(link, "through the link\n").status, Status::Done);
    EXPECT_EQ(kindAt(link), mode_t(S_IFLNK));
    EXPECT_EQ(readFile(file), "through the link\n");
    // No temporary file is left beside them.
    EXPECT_EQ(entries(), 2);
}

// A regular file is written whole or not at all: stopped half-way, or
// dropped before it is finished, it stays as it was and no temporary is left.
TEST_F(ExportFileWriterTest, AStoppedFileStaysAsItWas)
{
    const QString file = path("out.csv");
    ASSERT_EQ(writeWhole(file, "old\n").status, Status::Done);
    int calls = 0;
    {
        ExportFileWriter writer([&](qint64, bool) { return ++calls < 2; });
        ASSERT_EQ(writer.open(file), Status::Done);
        EXPECT_EQ(writer.write("new,"), Status::Done);
        EXPECT_EQ(writer.write("half"), Status::Stopped);
    }
    EXPECT_EQ(readFile(file), "old\n");
    EXPECT_EQ(entries(), 1);
}

// A regular file the system refuses, when it is opened or half-way through
// (a full disk, here a file size limit): the reason in both languages and
// the system's own words, never "Unknown error"; the old file stays, and no
// temporary is left.
TEST_F(ExportFileWriterTest, ARefusedFileSaysWhyInTheSystemsWords)
{
    const QString file = path("out.csv");
    ASSERT_EQ(writeWhole(file, "old\n").status, Status::Done);
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    const struct
    {
        QString target;
        QString reason;
        int error;
    } refused[] = {
        { path("missing/out.csv"), QStringLiteral("the folder does not exist"), ENOENT },
        { path("plain/out.csv"), QStringLiteral("a part of the path is not a folder"), ENOTDIR },
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.target.toStdString());
        const Outcome outcome = writeWhole(c.target, "a\n");
        EXPECT_EQ(outcome.status, Status::Failed);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.systemText, QString::fromLocal8Bit(std::strerror(c.error)));
    }

    // The disk takes the first part of a write and refuses the rest.
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small { 64 * 1024, limit.rlim_max };
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Outcome full = writeWhole(file, largeExport());
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(full.status, Status::Failed);
    EXPECT_EQ(full.reason, QStringLiteral("the file would be larger than the system allows"));
    EXPECT_EQ(full.systemText, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(readFile(file), "old\n");
    EXPECT_EQ(entries(), 2);
}

TEST_F(ExportFileWriterTest, APipeWithAReaderGetsEveryByteAndStaysAPipe)
{
    const QString fifo = makeFifo("pipe");
    const QByteArray bytes = largeExport();
    PipeReader reader(fifo, bytes.size());
    ASSERT_TRUE(reader.opened());

    EXPECT_EQ(writeWhole(fifo, bytes).status, Status::Done);
    EXPECT_EQ(reader.join(), bytes);
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));

    // A link to the pipe is the pipe.
    const QString link = path("link-to-pipe");
    ASSERT_TRUE(QFile::link(fifo, link));
    PipeReader second(fifo, 4);
    EXPECT_EQ(writeWhole(link, "a,b\n").status, Status::Done);
    EXPECT_EQ(second.join(), "a,b\n");
    EXPECT_EQ(kindAt(link), mode_t(S_IFLNK));
}

// Until a program opens the pipe, the writer waits in short steps, says what
// it waits for, and writes once a reader came.
TEST_F(ExportFileWriterTest, APipeIsWaitedOnUntilAProgramReadsIt)
{
    const QString fifo = makeFifo("pipe");
    int waits = 0;
    std::optional<PipeReader> reader;
    const Outcome outcome = writeWhole(fifo, "a,b\n", [&](qint64, bool awaitingReader) {
        if (awaitingReader && ++waits == 3)
            reader.emplace(fifo, 4);
        return true;
    });
    EXPECT_EQ(outcome.status, Status::Done) << outcome.reason.toStdString();
    EXPECT_EQ(waits, 3);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->join(), "a,b\n");

    // Told to stop while nobody reads: nothing is written, the pipe stays.
    EXPECT_EQ(writeWhole(fifo, "a\n", [](qint64, bool awaitingReader) { return !awaitingReader; }).status,
              Status::Stopped);
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));
}

// A reader that opens the pipe and does not read: the writer fills the pipe,
// then asks about every 100 ms whether to go on, with nothing more taken,
// and stops when told, leaving the pipe at the end of a row.
TEST_F(ExportFileWriterTest, AReaderThatDoesNotReadIsWaitedOnInStepsUntilStopped)
{
    const QString fifo = makeFifo("pipe");
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const QByteArray bytes = largeExport();
    std::vector<qint64> idle;
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = writeWhole(
        fifo, bytes,
        [&](qint64 taken, bool) {
            if (!idle.empty() && idle.back() == taken)
                idle.push_back(taken);
            else
                idle.assign(1, taken);
            return idle.size() < 4;
        },
        rowEndsOf(bytes));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    QByteArray received;
    EXPECT_TRUE(drainPipe(readEnd, received));
    ::close(readEnd);
    EXPECT_EQ(outcome.status, Status::Stopped);
    ASSERT_FALSE(idle.empty());
    EXPECT_GT(idle.back(), 0);
    EXPECT_LT(idle.back(), bytes.size());
    EXPECT_EQ(received, bytes.left(received.size()));
    EXPECT_TRUE(received.endsWith('\n'));
    // Three steps of a wait, well under the seconds a blocked write would take.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));
}

// A stop while a row longer than a pipe takes at once is half in the pipe:
// the writer finishes that row as its reader reads on, then stops. The
// reader, reading slowly, gets whole rows, the last with its line end.
TEST_F(ExportFileWriterTest, AStopInsideALongRowFinishesTheRowFirst)
{
    const QString fifo = makeFifo("pipe");
    QByteArray bytes;
    for (int i = 0; i < 40; ++i)
        bytes += QByteArray::number(i) + ',' + QByteArray(10000, char('a' + i % 26)) + '\n';
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);

    // The reader takes a little every few ms, once the writer has filled the
    // pipe and been told to stop, until the writer closes its end.
    std::atomic<bool> stopAsked { false };
    QByteArray received;
    std::thread reader([&] {
        while (!stopAsked)
            std::this_thread::yield();
        char buffer[1000];
        for (;;) {
            pollfd p { readEnd, POLLIN, 0 };
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n > 0)
                received.append(buffer, n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    qint64 takenAtStop = -1;
    qint64 lastTaken = -1;
    const Outcome outcome = writeWhole(
        fifo, bytes,
        [&](qint64 taken, bool) {
            // Told to stop at the first wait for room: the pipe is full.
            if (takenAtStop < 0 && taken == lastTaken) {
                takenAtStop = taken;
                stopAsked = true;
            }
            lastTaken = taken;
            return takenAtStop < 0;
        },
        rowEndsOf(bytes));
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(outcome.status, Status::Stopped);
    ASSERT_GT(takenAtStop, 0);
    ASSERT_NE(bytes[takenAtStop - 1], '\n') << "the stop came between rows";
    EXPECT_GT(received.size(), takenAtStop);
    EXPECT_LT(received.size(), bytes.size());
    EXPECT_EQ(received, bytes.left(received.size()));
    EXPECT_TRUE(received.endsWith('\n'));
}

// The reader goes away half-way: a failure that says so, not SIGPIPE ending
// the process.
TEST_F(ExportFileWriterTest, AReaderThatLeavesIsAFailureNotADeath)
{
    const QString fifo = makeFifo("pipe");
    PipeReader leaving(fifo, 1 << 30, 1000);
    ASSERT_TRUE(leaving.opened());
    const Outcome outcome = writeWhole(fifo, largeExport());
    leaving.join();
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.reason,
              QStringLiteral("the program reading from this pipe stopped before the export was written whole"));
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));
}

TEST_F(ExportFileWriterTest, AFullDeviceReportsTheSystemsErrorAndStaysADevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    // A copy of /dev/full: every write fails with ENOSPC.
    const QString full = path("full");
    ASSERT_EQ(::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0600, makedev(1, 7)), 0);

    const Outcome failure = writeWhole(full, "id\n1\n");
    EXPECT_EQ(failure.status, Status::Failed);
    EXPECT_EQ(failure.reason, QStringLiteral("the disk or device is full"));
    EXPECT_EQ(failure.systemText, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(kindAt(full), mode_t(S_IFCHR));

    // A copy of /dev/null takes the bytes in place, and stays a device.
    const QString null = path("null");
    ASSERT_EQ(::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    EXPECT_EQ(writeWhole(null, "id\n1\n").status, Status::Done);
    EXPECT_EQ(kindAt(null), mode_t(S_IFCHR));
}

TEST_F(ExportFileWriterTest, AnythingElseIsRefusedAndLeftAsItWas)
{
    const QString folder = path("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    Outcome failure = writeWhole(folder, "a\n");
    EXPECT_EQ(failure.status, Status::Failed);
    EXPECT_EQ(failure.reason, QStringLiteral("it is a folder"));

    const QString socketPath = path("socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    failure = writeWhole(socketPath, "a\n");
    ::close(fd);
    EXPECT_EQ(failure.status, Status::Failed);
    EXPECT_EQ(failure.reason, QStringLiteral("it is not a file, a pipe or a character device, so nothing was written"));
    EXPECT_EQ(kindAt(socketPath), mode_t(S_IFSOCK));
}

} // namespace
