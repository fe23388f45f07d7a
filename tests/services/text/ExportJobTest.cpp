#include "services/text/ExportJob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// rowCount rows of an integer and a text, the second row's text not UTF-8.
ExportJob::Request requestFor(const QString &path, qsizetype rowCount)
{
    ResultRows rows(2);
    rows.reserve(rowCount, rowCount * 40);
    for (qsizetype i = 0; i < rowCount; ++i) {
        rows.appendCell(QByteArray::number(i));
        rows.appendCell(i == 1 ? QByteArray("caf\xe9") : "text of row " + QByteArray::number(i) + ", quoted");
    }
    ExportJob::Request request;
    request.path = path;
    request.columns = { QStringLiteral("id"), QStringLiteral("note") };
    request.rows = rows;
    return request;
}

// The job's progress once it has ended (or the time is up).
ExportJob::Progress waitForEnd(const ExportJob &job)
{
    job.waitForEnd(std::chrono::seconds(120));
    return job.progress();
}

class ExportJobTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    qsizetype entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(); }

    QTemporaryDir m_dir;
};

TEST_F(ExportJobTest, WritesTheWholeTextAndCountsItsRows)
{
    const QString file = path("out.csv");
    const ExportJob::Request request = requestFor(file, 50000);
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
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();

    const std::shared_ptr<ExportJob> job = ExportJob::start(requestFor(file, 1000000));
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
