#include "viewmodels/ExportJobs.h"

#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using test_support::waitUntil;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

ExportJob::Request requestFor(const QString &path, qsizetype rowCount)
{
    ResultRows rows(2);
    rows.reserve(rowCount, rowCount * 40);
    for (qsizetype i = 0; i < rowCount; ++i) {
        rows.appendCell(QByteArray::number(i));
        rows.appendCell("text of row " + QByteArray::number(i));
    }
    ExportJob::Request request;
    request.path = path;
    request.columns = { QStringLiteral("id"), QStringLiteral("note") };
    request.rows = rows;
    return request;
}

class ExportJobsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString makeFifo(const char *name) const
    {
        const QString fifo = path(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        return fifo;
    }

    QTemporaryDir m_dir;
};

// An export into a pipe that no program reads runs until it is stopped, and
// says so: the simplest export in flight.
TEST_F(ExportJobsTest, AnExportIntoAnUnreadPipeRunsUntilStopped)
{
    ExportJobs jobs;
    QSignalSpy changed(&jobs, &ExportJobs::runningChanged);
    QSignalSpy ended(&jobs, &ExportJobs::fileEnded);
    const ExportJobs::Id id = jobs.startFile(requestFor(makeFifo("pipe"), 10));
    EXPECT_TRUE(jobs.isExporting());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return jobs.progress(id) && jobs.progress(id)->awaitingReader; }));

    jobs.stop(id);
    EXPECT_TRUE(jobs.isStopping(id));
    ASSERT_TRUE(waitUntil([&] { return !jobs.isExporting(); }));
    ASSERT_EQ(ended.count(), 1);
    const ExportJobs::Ended end = ended.at(0).at(0).value<ExportJobs::Ended>();
    EXPECT_EQ(end.id, id);
    EXPECT_EQ(end.outcome.state, ExportJob::State::Cancelled);
    // Nothing reached anyone: nothing to tell.
    EXPECT_FALSE(end.notice || end.failure);
    EXPECT_FALSE(jobs.progress(id).has_value());
}

// The application's end takes the exports with it without cutting them short
// mid-write: a file is left as it was with no temporary beside it, and a
// pipe's reader gets whole rows.
TEST_F(ExportJobsTest, TheEndStopsEveryExportAndLeavesNothingHalfWritten)
{
    const QString file = path("out.csv");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    const QString fifo = makeFifo("pipe");
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);

    auto jobs = std::make_unique<ExportJobs>();
    const ExportJobs::Id toFile = jobs->startFile(requestFor(file, 1000000));
    const ExportJobs::Id toPipe = jobs->startFile(requestFor(fifo, 20000)); // more than the pipe holds
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ExportJob::Progress> pipe = jobs->progress(toPipe);
        const std::optional<ExportJob::Progress> written = jobs->progress(toFile);
        return pipe && pipe->rowsWritten > 0 && pipe->idle.count() > 0 && written && written->rowsWritten > 0;
    }));
    ASSERT_EQ(jobs->running().size(), 2);
    jobs.reset();

    EXPECT_EQ(readFile(file), "old\n");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    QByteArray received;
    char buffer[65536];
    for (ssize_t n = 0; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    ::close(readEnd);
    EXPECT_GT(received.count('\n'), 1);
    EXPECT_TRUE(received.endsWith('\n'));
}

} // namespace
