#include "support/ExportFiles.h"
#include "support/ExportRun.h"
#include "views/common/ExportMenu.h"
#include "views/common/ExportProgress.h"
#include "views/common/QtTranslation.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using test_support::waitUntil;

namespace {

// The longest the event loop went without running a 5 ms timer, from its
// creation on.
class LoopGaps
{
public:
    LoopGaps()
    {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    qint64 longestMS() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// An event loop that stalls this long holds up the window; a blocking write
// would hold it up for as long as the pipe's reader does not read.
constexpr qint64 kLongestGapMS = 250;

// rowCount rows of an integer, a 32-letter hex text and a timestamptz, the
// columns of a typical wide export.
ResultRows rowsOf(qsizetype rowCount)
{
    ResultRows rows(3);
    rows.reserve(rowCount, rowCount * 70);
    for (qsizetype i = 0; i < rowCount; ++i) {
        rows.appendCell(QByteArray::number(i + 1));
        rows.appendCell(QByteArray::number(i * 2654435761u, 16).rightJustified(32, '0'));
        rows.appendCell("2024-05-01 12:34:56." + QByteArray::number(100000 + i % 900000) + "+00");
    }
    return rows;
}

ExportSource sourceOf(const ResultRows &rows)
{
    ExportSource source;
    source.columns = { QStringLiteral("id"), QStringLiteral("t"), QStringLiteral("ts") };
    source.typeOids = { 23, 25, 1184 };
    source.rowCount = [rows] { return rows.rowCount(); };
    source.rows = [rows] { return Exporter::Rows(rows); };
    source.fileBaseName = QStringLiteral("big");
    return source;
}

mode_t kindAt(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

QByteArray drain(int fd)
{
    QByteArray all;
    test_support::drainPipe(fd, all);
    return all;
}

// A window holding a field where the user works and an export menu.
class ExportProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        auto *layout = new QVBoxLayout(&m_window);
        m_field = new QLineEdit(&m_window);
        m_menu = new ExportMenu(&m_jobs, &m_window);
        layout->addWidget(m_field);
        layout->addWidget(m_menu);
        m_window.resize(600, 300);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_field->setFocus();
    }

    QString makeFifo(const char *name) const
    {
        const QString fifo = m_dir.filePath(QString::fromLatin1(name));
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        return fifo;
    }
    QProgressDialog *shownProgress() const
    {
        QProgressDialog *dialog = m_menu->progress() ? m_menu->progress()->dialog() : nullptr;
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    QTemporaryDir m_dir;
    ExportJobs m_jobs;
    QWidget m_window;
    QLineEdit *m_field = nullptr;
    ExportMenu *m_menu = nullptr;
};

// A reader that opens the pipe and does not read (a pager waiting for the
// user to scroll): the window goes on, the progress says that the reader
// reads nothing, Cancel ends it and tells how many rows the reader was given,
// and the focus is back in the field, in both languages.
TEST_F(ExportProgressTest, AReaderThatDoesNotReadNeverHoldsUpTheWindow)
{
    const QString fifo = makeFifo("pipe");
    const ResultRows rows = rowsOf(20000); // well over what a pipe holds
    m_menu->setSource([rows] { return sourceOf(rows); });
    m_menu->chooseFile = [&](const QString &) { return fifo; };
    const struct
    {
        AppLanguage language;
        QString stalled;
        QString cancel;
        QString notice;
        QString ok;
    } cases[] = {
        { AppLanguage::En, QStringLiteral("Waiting for the program reading from %1: it has read nothing for "),
            QStringLiteral("Cancel"), QStringLiteral("Export cancelled: %1 of 20000 rows were written into %2."),
            QStringLiteral("OK") },
        { AppLanguage::Zh, QStringLiteral("正在等待读取 %1 的程序：它已有 "), QStringLiteral("取消"),
            QStringLiteral("导出已取消：已向 %2 写入 %1 行，共 20000 行。"), QStringLiteral("确定") },
    };
    // The notice's standard button reads as Qt's catalogue says, as in the app.
    QtTranslation qtTexts;
    for (const auto &c : cases) {
        SCOPED_TRACE(Language::storedText(c.language).toStdString());
        m_menu->setLanguage(c.language);
        qtTexts.setLanguage(c.language);
        const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(readEnd, 0);
        const LoopGaps gaps;
        m_menu->csvAction()->trigger();
        ASSERT_TRUE(waitUntil([&] {
            return shownProgress() && shownProgress()->labelText().startsWith(c.stalled.arg(fifo));
        })) << (shownProgress() ? shownProgress()->labelText().toStdString() : std::string("no progress shown"));
        EXPECT_LT(gaps.longestMS(), kLongestGapMS);

        auto *cancel = shownProgress()->findChild<QPushButton *>();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->text(), c.cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return m_menu->progress() == nullptr; }));

        // The reader has the header and the rows the notice counts, the last
        // one whole.
        const QByteArray received = drain(readEnd);
        ::close(readEnd);
        const qsizetype rowsReceived = received.count('\n') - 1;
        EXPECT_GT(rowsReceived, 0);
        EXPECT_TRUE(received.endsWith('\n'));
        auto *notice = m_menu->findChild<QMessageBox *>(QStringLiteral("exportNotice"));
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->text(), c.notice.arg(rowsReceived).arg(fifo));
        QTest::mouseClick(notice->button(QMessageBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_field; }));
        EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Until a program opens the pipe the export waits, and says so; once one
// does, it gets every row.
TEST_F(ExportProgressTest, APipeWithoutAReaderIsWaitedOnUntilOneComes)
{
    const QString fifo = makeFifo("pipe");
    const ResultRows rows = rowsOf(3);
    m_menu->setSource([rows] { return sourceOf(rows); });
    m_menu->chooseFile = [&](const QString &) { return fifo; };
    QSignalSpy exported(m_menu, &ExportMenu::exported);
    m_menu->csvAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return shownProgress() != nullptr; }));
    EXPECT_EQ(shownProgress()->labelText(), QStringLiteral("Waiting for a program to read from %1…").arg(fifo));

    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    ASSERT_TRUE(waitUntil([&] { return m_menu->progress() == nullptr; }));
    EXPECT_EQ(exported.count(), 1);
    EXPECT_EQ(drain(readEnd).count('\n'), 4);
    ::close(readEnd);
}

// The reader goes away half-way: a failure that says so and how far it got.
TEST_F(ExportProgressTest, AReaderThatLeavesIsReported)
{
    const QString fifo = makeFifo("pipe");
    const ResultRows rows = rowsOf(20000);
    m_menu->setSource([rows] { return sourceOf(rows); });
    m_menu->chooseFile = [&](const QString &) { return fifo; };
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    QSignalSpy failed(m_menu, &ExportMenu::exportFailed);
    m_menu->csvAction()->trigger();
    // It reads a little, then leaves.
    ASSERT_TRUE(waitUntil([&] {
        char head[1000];
        return ::read(readEnd, head, sizeof head) > 0;
    }));
    ::close(readEnd);
    ASSERT_TRUE(waitUntil([&] { return m_menu->progress() == nullptr; }));
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.at(0).at(0).value<InterfaceText>().en;
    const QRegularExpression expected(
        QStringLiteral("^Could not write %1: the program reading from this pipe stopped before the export was "
                       "written whole \\((\\d+) of 20000 rows were written\\)$")
            .arg(QRegularExpression::escape(fifo)));
    const QRegularExpressionMatch match = expected.match(message);
    ASSERT_TRUE(match.hasMatch()) << message.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 20000);
    EXPECT_EQ(kindAt(fifo), mode_t(S_IFIFO));
}

// A million rows into a plain file: the window goes on while they are made
// and written, and the file holds every one of them.
TEST_F(ExportProgressTest, AMillionRowsIntoAFileNeverHoldUpTheWindow)
{
    const ResultRows rows = rowsOf(1000000);
    m_menu->setSource([rows] { return sourceOf(rows); });
    const QString path = m_dir.filePath(QStringLiteral("big.csv"));
    m_menu->chooseFile = [&](const QString &) { return path; };
    QSignalSpy exported(m_menu, &ExportMenu::exported);
    const LoopGaps gaps;
    m_menu->csvAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_menu->progress() == nullptr; }, 120000));
    EXPECT_LT(gaps.longestMS(), kLongestGapMS);
    EXPECT_EQ(exported.count(), 1);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count('\n'), 1000001);
    EXPECT_TRUE(text.startsWith("id,t,ts\n1,00000000000000000000000000000000,2024-05-01T12:34:56.100000Z\n"));
    EXPECT_TRUE(text.endsWith(",2024-05-01T12:34:56.199999Z\n"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

// The menu belongs to a tab's screen, which goes when another tab is
// selected or the tab closes; the export it started runs on, its progress
// still shown, and ends as it would have: a reader that reads gets every
// row, one that leaves is told of over the window, INSERT text still reaches
// the clipboard.
TEST_F(ExportProgressTest, AnExportOutlivesTheScreenThatStartedIt)
{
    const ResultRows rows = rowsOf(20000); // well over what a pipe holds
    for (const bool readerLeaves : { false, true }) {
        SCOPED_TRACE(readerLeaves ? "the reader leaves" : "the reader reads to the end");
        m_menu = new ExportMenu(&m_jobs, &m_window);
        m_window.layout()->addWidget(m_menu);
        const QString fifo = makeFifo(readerLeaves ? "leaves" : "reads");
        m_menu->setSource([rows] { return sourceOf(rows); });
        m_menu->chooseFile = [&](const QString &) { return fifo; };
        const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(readEnd, 0);
        m_menu->csvAction()->trigger();
        ASSERT_TRUE(waitUntil([&] { return shownProgress() != nullptr; }));
        delete m_menu;
        m_menu = nullptr;
        auto shownDialog = [&] {
            auto *dialog = m_window.findChild<QProgressDialog *>(QStringLiteral("exportProgress"));
            return dialog && dialog->isVisible() ? dialog : nullptr;
        };
        EXPECT_TRUE(shownDialog());

        QByteArray received;
        char buffer[65536];
        if (readerLeaves) {
            ASSERT_TRUE(waitUntil([&] { return ::read(readEnd, buffer, 1000) > 0; }));
            ::close(readEnd);
        } else {
            // Read until the writer closes its end.
            ASSERT_TRUE(waitUntil(
                [&] {
                    ssize_t n = 0;
                    while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0)
                        received.append(buffer, n);
                    return n == 0;
                },
                60000));
            ::close(readEnd);
            EXPECT_EQ(received.count('\n'), 20001);
        }
        ASSERT_TRUE(waitUntil([&] { return !shownDialog(); }, 60000));
        // Told over the window as the export ends, with its progress going:
        // where it wrote and how many rows, or why it stopped.
        auto *told = m_window.findChild<QMessageBox *>(QStringLiteral("exportNotice"));
        EXPECT_TRUE(told);
        if (told) {
            if (readerLeaves) {
                EXPECT_TRUE(told->text().startsWith(QStringLiteral("Could not write %1: ").arg(fifo)))
                    << told->text().toStdString();
            } else {
                EXPECT_EQ(told->text(), QStringLiteral("Saved 20000 rows to %1.").arg(fifo));
            }
            QTest::mouseClick(told->button(QMessageBox::Ok), Qt::LeftButton);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QGuiApplication::clipboard()->clear();
    m_menu = new ExportMenu(&m_jobs, &m_window);
    m_menu->setSource([rows] { return sourceOf(rows); });
    m_menu->insertAction()->trigger();
    delete m_menu;
    m_menu = nullptr;
    EXPECT_TRUE(waitUntil(
        [] { return QGuiApplication::clipboard()->text().contains(QStringLiteral("VALUES ('20000', '")); }, 60000));
}

// INSERT text for the clipboard is made away from the window as well.
TEST_F(ExportProgressTest, InsertTextOfManyRowsNeverHoldsUpTheWindow)
{
    const ResultRows rows = rowsOf(300000);
    m_menu->setSource([rows] { return sourceOf(rows); });
    const LoopGaps gaps;
    ASSERT_TRUE(test_support::runExport(m_menu, m_menu->insertAction()));
    EXPECT_LT(gaps.longestMS(), kLongestGapMS);
    const QString inserts = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(inserts.startsWith(QStringLiteral("INSERT INTO  (\"id\", \"t\", \"ts\") VALUES ('1', ")))
        << inserts.left(80).toStdString();
    EXPECT_TRUE(inserts.contains(QStringLiteral("VALUES ('300000', '")));
}

} // namespace
