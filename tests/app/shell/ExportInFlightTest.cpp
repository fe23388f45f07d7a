#include "ConnectedWindowFixture.h"

#include "support/ExportFiles.h"
#include "viewmodels/ExportJobs.h"
#include "viewmodels/RequestCoordinator.h"
#include "views/common/ExportMenu.h"
#include "views/common/QuestionDialog.h"
#include "views/shell/RequestWaitBar.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"
#include "views/tabletab/TableTabView.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Closing the window or quitting while an export writes into a pipe, driven
// through the real window: the question in both languages and each answer,
// and what the pipe's reader gets.
namespace {

class ExportInFlightTest : public ConnectedWindowTest
{
protected:
    // 500 loaded rows of about 300 bytes: more than a pipe holds.
    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE items (id integer PRIMARY KEY, name text);"
                              "INSERT INTO items SELECT g, 'item ' || g || ' ' || repeat('x', 300) "
                              "FROM generate_series(1, 2000) g;");
    }

    void SetUp() override
    {
        ConnectedWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_folder.isValid());
        m_fifo = m_folder.filePath(QStringLiteral("rows.csv"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
        m_readEnd = ::open(QFile::encodeName(m_fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(m_readEnd, 0);
    }
    void TearDown() override
    {
        if (m_readEnd >= 0)
            ::close(m_readEnd);
        ConnectedWindowTest::TearDown();
    }

    // Exports the table tab's rows as CSV into the pipe, whose reader reads
    // nothing yet: the export runs with the pipe full.
    void startExport()
    {
        auto *view = window()->findChild<TableTabView *>();
        ASSERT_TRUE(view);
        ExportMenu *menu = view->toolbar()->exportMenu();
        menu->chooseFile = [this](const QString &) { return m_fifo; };
        menu->csvAction()->trigger();
        ASSERT_TRUE(waitUntil(
            [&] {
                const QList<ExportJobs::Running> running = app()->exports()->running();
                return !running.isEmpty() && running.constFirst().progress.rowsWritten > 0
                    && running.constFirst().progress.idle.count() > 0;
            },
            20000));
    }

    // Reads what the pipe holds now; true once its writer has closed it.
    bool drain() { return test_support::drainPipe(m_readEnd, m_received); }

    QuestionDialog *prompt() const { return QuestionDialog::openOver(window(), QStringLiteral("exportRunningPrompt")); }
    QPushButton *button(const char *name) const
    {
        return prompt() ? prompt()->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }
    RequestWaitBar *waitBar() const
    {
        for (RequestWaitBar *bar : window()->findChildren<RequestWaitBar *>())
            if (bar->isVisible())
                return bar;
        return nullptr;
    }

    QTemporaryDir m_folder;
    QString m_fifo;
    int m_readEnd = -1;
    QByteArray m_received;
};

// Ctrl+Q asks, in the interface language; Cancel leaves the export running
// and the window open; Stop Export and Quit stops it at the end of a row and
// quits.
TEST_F(ExportInFlightTest, QuitAsksAndStopsTheExportAtARowsEnd)
{
    const struct
    {
        AppLanguage language;
        QString headline;
        QString message;
        QStringList buttons;
    } cases[] = {
        { AppLanguage::En, QStringLiteral("Let the export finish?"),
            QStringLiteral("An export is still being written. Quitting now would stop it: a file is left as it was, "
                           "and a program reading from a pipe gets only the rows written so far."),
            { QStringLiteral("Let It Finish"), QStringLiteral("Stop Export and Quit"), QStringLiteral("Cancel") } },
        { AppLanguage::Zh, QStringLiteral("等待导出完成吗？"),
            QStringLiteral("导出仍在写入。现在退出会停止导出：文件保持原样，从管道读取的程序只会收到已写入的行。"),
            { QStringLiteral("等待完成"), QStringLiteral("停止导出并退出"), QStringLiteral("取消") } },
    };
    startExport();
    for (const auto &c : cases) {
        SCOPED_TRACE(Language::storedText(c.language).toStdString());
        app()->setLanguage(c.language);
        QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(prompt());
        EXPECT_EQ(prompt()->headline(), c.headline);
        EXPECT_EQ(prompt()->message(), c.message);
        EXPECT_EQ(prompt()->details(), QStringLiteral("“%1”").arg(m_fifo));
        EXPECT_EQ(QStringList({ button("letFinishButton")->text(), button("stopExportButton")->text(),
                      button("cancelButton")->text() }),
            c.buttons);
        QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(app()->requests()->requests().isEmpty());
        EXPECT_TRUE(window()->isVisible());
        EXPECT_TRUE(app()->exports()->isExporting());
    }

    QSignalSpy ended(app()->exports(), &ExportJobs::fileEnded);
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(prompt());
    QTest::mouseClick(button("stopExportButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window()->isVisible(); }, 20000));
    EXPECT_FALSE(app()->exports()->isExporting());
    ASSERT_TRUE(drain());
    ASSERT_EQ(ended.count(), 1);
    const ExportJobs::Ended end = ended.at(0).at(0).value<ExportJobs::Ended>();
    EXPECT_EQ(end.outcome.state, ExportJob::State::Cancelled);
    // The header and the rows it counts, each whole.
    EXPECT_TRUE(m_received.endsWith('\n'));
    EXPECT_EQ(m_received.count('\n'), end.outcome.rowsWritten + 1);
    EXPECT_LT(end.outcome.rowsWritten, end.outcome.rowCount);
}

// Closing the window, Let It Finish: the wait bar says what is awaited, and
// the window closes once the reader has every row.
TEST_F(ExportInFlightTest, CloseLetsTheExportFinishThenCloses)
{
    app()->setLanguage(AppLanguage::Zh);
    window()->resize(window()->minimumSize());
    startExport();
    window()->close();
    ASSERT_TRUE(prompt());
    EXPECT_EQ(button("stopExportButton")->text(), QStringLiteral("停止导出并关闭"));
    QTest::mouseClick(button("letFinishButton"), Qt::LeftButton);

    ASSERT_TRUE(waitBar());
    EXPECT_EQ(waitBar()->textLabel()->text(), QStringLiteral("正在等待导出到“%1”完成，之后：关闭窗口。").arg(m_fifo));
    EXPECT_EQ(waitBar()->stopButton()->text(), QStringLiteral("不再等待"));
    EXPECT_TRUE(window()->isVisible());

    ASSERT_TRUE(waitUntil([&] { return drain(); }, 20000));
    EXPECT_EQ(m_received.count('\n'), m_table->rows().rowCount() + 1);
    EXPECT_TRUE(waitUntil([&] { return !window()->isVisible(); }, 20000));
}

// Let It Finish, then the reader goes away: quitting would hide the failure,
// so the window stays and says why.
TEST_F(ExportInFlightTest, AnExportThatFailsWhileWaitedForStopsTheQuit)
{
    startExport();
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(prompt());
    QTest::mouseClick(button("letFinishButton"), Qt::LeftButton);
    ASSERT_TRUE(app()->requests()->waitingFor().has_value());
    EXPECT_EQ(app()->requests()->waitingFor()->work, RequestCoordinator::Work::Export);

    ::close(m_readEnd);
    m_readEnd = -1;
    ASSERT_TRUE(waitUntil([&] { return !app()->exports()->isExporting(); }, 20000));
    auto *view = window()->findChild<TableTabView *>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->dataPage()->errorBanner() != nullptr; }, 20000));
    EXPECT_TRUE(view->dataPage()->errorBanner()->text().startsWith(QStringLiteral("Could not write ")));
    EXPECT_TRUE(app()->requests()->requests().isEmpty());
    EXPECT_FALSE(app()->requests()->waitingFor().has_value());
    EXPECT_TRUE(window()->isVisible());
}

} // namespace
