#include "services/text/ExportJob.h"

#include "support/ExportFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using test_support::exportRequest;
using test_support::readFile;

namespace {

// The job's progress once it has ended (or the time is up).
ExportJob::Progress waitForEnd(const ExportJob &job)
{
    job.waitForEnd(std::chrono::seconds(120));
    return job.progress();
}

class ExportJobTest : public test_support::ExportFolderTest
{ };

TEST_F(ExportJobTest, WritesTheWholeTextAndCountsItsRows)
{
    const QString file = path("out.csv");
    const ExportJob::Request request = exportRequest(file, 50000);
    const QByteArray expected = Exporter::csvUtf8(request.columns, request.rows);
    const std::shared_ptr<ExportJob> job = ExportJob::start(request);
    const ExportJob::Progress end = waitForEnd(*job);
    EXPECT_EQ(end.state, ExportJob::State::Written);
    EXPECT_EQ(end.rowsWritten, 50000);
    EXPECT_EQ(end.rowCount, 50000);
    EXPECT_EQ(end.replacedValues, 1);
    EXPECT_FALSE(end.inPlace);
    EXPECT_EQ(readFile(file), expected);
}

// Cancelled half-way, a regular file is left as it was, with no temporary
// beside it; an export that has ended stays as it ended.
TEST_F(ExportJobTest, ACancelledFileIsLeftAsItWas)
{
    const QString file = path("out.csv");
    test_support::writeFile(file, "old\n");

    const std::shared_ptr<ExportJob> job = ExportJob::start(exportRequest(file, 1000000));
    // Some rows are in the temporary already.
    while (job->progress().state == ExportJob::State::Running && job->progress().rowsWritten == 0)
        std::this_thread::yield();
    job->cancel();
    const ExportJob::Progress end = waitForEnd(*job);
    EXPECT_EQ(end.state, ExportJob::State::Cancelled);
    EXPECT_GT(end.rowsWritten, 0);
    EXPECT_LT(end.rowsWritten, 1000000);
    EXPECT_EQ(readFile(file), "old\n");
    EXPECT_EQ(entries(), 1);

    job->cancel();
    EXPECT_EQ(job->progress().state, ExportJob::State::Cancelled);
}

} // namespace
