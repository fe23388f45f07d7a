#include "viewmodels/ExportJobs.h"

#include "support/ExportFiles.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>

using test_support::drainPipe;
using test_support::exportRequest;
using test_support::readFile;
using test_support::waitUntil;

namespace {

class ExportJobsTest : public test_support::ExportFolderTest
{ };

// An export into a pipe that no program reads runs until it is stopped, and
// says so: the simplest export in flight.
TEST_F(ExportJobsTest, AnExportIntoAnUnreadPipeRunsUntilStopped)
{
    ExportJobs jobs;
    QSignalSpy changed(&jobs, &ExportJobs::runningChanged);
    QSignalSpy ended(&jobs, &ExportJobs::fileEnded);
    const QString fifo = makeFifo("pipe");
    const ExportJobs::Id id = jobs.startFile(exportRequest(fifo, 10));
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
    // Nothing reached anyone, and it says so.
    EXPECT_FALSE(end.failure);
    ASSERT_TRUE(end.notice);
    EXPECT_EQ(*end.notice, (InterfaceText{QStringLiteral("Export cancelled: nothing was written to %1."),
                                          QStringLiteral("导出已取消：未向 %1 写入任何内容。")}
                                .arg(fifo)));
    EXPECT_FALSE(jobs.progress(id).has_value());
}

// The application's end takes the exports with it without cutting them short
// mid-write: a file is left as it was with no temporary beside it, and a
// pipe's reader gets whole rows.
TEST_F(ExportJobsTest, TheEndStopsEveryExportAndLeavesNothingHalfWritten)
{
    const QString file = path("out.csv");
    test_support::writeFile(file, "old\n");
    const QString fifo = makeFifo("pipe");
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);

    auto jobs = std::make_unique<ExportJobs>();
    const ExportJobs::Id toFile = jobs->startFile(exportRequest(file, 1000000));
    const ExportJobs::Id toPipe = jobs->startFile(exportRequest(fifo, 20000)); // more than the pipe holds
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ExportJob::Progress> pipe = jobs->progress(toPipe);
        const std::optional<ExportJob::Progress> written = jobs->progress(toFile);
        return pipe && pipe->rowsWritten > 0 && pipe->idle.count() > 0 && written && written->rowsWritten > 0;
    }));
    ASSERT_EQ(jobs->running().size(), 2);
    jobs.reset();

    EXPECT_EQ(readFile(file), "old\n");
    EXPECT_EQ(entries(), 2);
    QByteArray received;
    EXPECT_TRUE(drainPipe(readEnd, received));
    ::close(readEnd);
    EXPECT_GT(received.count('\n'), 1);
    EXPECT_TRUE(received.endsWith('\n'));
}

} // namespace
