#pragma once

// What the tests of exports share: a fresh folder to write into, with named
// pipes on demand, rows to export, and reading back what was written.

#include "services/text/ExportJob.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

// The file's bytes; "<missing>" when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Puts bytes in the file at path, as an earlier file there.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Appends what a pipe's read end (opened non-blocking) holds now to into;
// true once the writer has closed its end and everything was read.
inline bool drainPipe(int fd, QByteArray &into)
{
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        into.append(buffer, n);
    return n == 0;
}

// An export of rowCount rows of an integer and a text into path, the second
// row's text not UTF-8.
inline ExportJob::Request exportRequest(const QString &path, qsizetype rowCount)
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

// A fresh folder for each test's exports.
class ExportFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // A named pipe of that name in the folder.
    QString makeFifo(const char *name) const
    {
        const QString fifo = path(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        return fifo;
    }
    // The entries in the folder, hidden ones and pipes included.
    int entries() const { return int(QDir(m_dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size()); }

    QTemporaryDir m_dir;
};

} // namespace test_support
