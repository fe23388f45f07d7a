#include "views/shell/StagedWorkPrompt.h"
#include "app/TavruneApp.h"
#include "support/PgTestServer.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/shell/SidebarView.h"
#include "views/shell/TabChip.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabView.h"

#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <memory>

// The question asked before staged work would be dropped, driven through the
// real window: each way of dropping a table tab's work, with each answer.
namespace {

enum class Trigger { CloseButton, CtrlW, Disconnect, SwitchDatabase, CloseWindow, Quit };
enum class Answer { CommitSucceeds, CommitFails, Discard, Cancel, NothingStaged };

const char *triggerName(Trigger trigger)
{
    switch (trigger) {
    case Trigger::CloseButton:
        return "CloseButton";
    case Trigger::CtrlW:
        return "CtrlW";
    case Trigger::Disconnect:
        return "Disconnect";
    case Trigger::SwitchDatabase:
        return "SwitchDatabase";
    case Trigger::CloseWindow:
        return "CloseWindow";
    case Trigger::Quit:
        return "Quit";
    }
    return "";
}

const char *answerName(Answer answer)
{
    switch (answer) {
    case Answer::CommitSucceeds:
        return "CommitSucceeds";
    case Answer::CommitFails:
        return "CommitFails";
    case Answer::Discard:
        return "Discard";
    case Answer::Cancel:
        return "Cancel";
    case Answer::NothingStaged:
        return "NothingStaged";
    }
    return "";
}

class StagedWorkTest : public TemporaryHome
{
protected:
    void SetUp() override
    {
        if (!PgTestServer::available())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set: no test server";
        TemporaryHome::SetUp();
        m_database = std::make_unique<ScratchDatabase>(
            QStringLiteral("CREATE TABLE items (id int PRIMARY KEY, qty int);"
                           "INSERT INTO items SELECT g, g FROM generate_series(1, 20) g;"));
        m_shell = std::make_unique<TavruneApp>();
        // Keep the test process alive when a test closes the last window.
        qApp->setQuitOnLastWindowClosed(false);
        m_shell->start();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));

        app()->connect(m_database->config(), QString());
        ASSERT_TRUE(
            waitUntil([&] { return app()->stage() == AppState::Stage::Browsing && !app()->schemaLoading(); }, 20000))
            << app()->connectionError().value_or(QString()).toStdString();
        for (const SchemaGroup &group : app()->schema()) {
            for (const TableInfo &table : group.tables) {
                if (table.ref.name == QStringLiteral("items"))
                    app()->openTable(table, TablePage::Data);
            }
        }
        ASSERT_TRUE(app()->selectedTab() && app()->selectedTab()->isTable());
        m_model = app()->selectedTab()->sharedTableModel();
        ASSERT_TRUE(waitUntil([&] { return m_model->rows().rowCount() == 20 && !m_model->isLoading(); }, 20000));
        ASSERT_TRUE(m_model->isEditable());
    }

    void TearDown() override
    {
        m_model.reset();
        m_shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_database.reset();
        TemporaryHome::TearDown();
    }

    AppState *app() const { return m_shell->app(); }
    QMainWindow *window() const { return m_shell->mainWindow(); }
    QMessageBox *prompt() const { return StagedWorkPrompt::openPrompt(window()); }
    bool tabOpen() const
    {
        for (const BrowserTab &tab : app()->tabs()) {
            if (tab.id() == m_model->id())
                return true;
        }
        return false;
    }
    QString qtyOfFirstRow() const { return m_database->scalar(QStringLiteral("SELECT qty FROM items WHERE id = 1")); }

    void trigger(Trigger how)
    {
        switch (how) {
        case Trigger::CloseButton:
            for (TabChip *chip : window()->findChildren<TabChip *>()) {
                if (chip->tab().id() == m_model->id())
                    QTest::mouseClick(chip->findChild<QToolButton *>(QStringLiteral("chipClose")), Qt::LeftButton);
            }
            break;
        case Trigger::CtrlW:
            QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
            break;
        case Trigger::Disconnect:
            QTest::mouseClick(window()->findChild<QToolButton *>(QStringLiteral("disconnectButton")), Qt::LeftButton);
            break;
        case Trigger::SwitchDatabase:
            for (QAction *entry : window()->findChild<SidebarView *>()->databaseMenu()->actions()) {
                if (entry->data().toString() == QStringLiteral("postgres"))
                    entry->trigger();
            }
            break;
        case Trigger::CloseWindow:
            window()->close();
            break;
        case Trigger::Quit:
            m_shell->quitAction()->trigger();
            break;
        }
    }

    // Whether what the trigger asked for has happened.
    bool done(Trigger how) const
    {
        switch (how) {
        case Trigger::CloseButton:
        case Trigger::CtrlW:
            return !tabOpen();
        case Trigger::Disconnect:
            return app()->stage() == AppState::Stage::Connections;
        case Trigger::SwitchDatabase:
            return app()->activeConfig() && app()->activeConfig()->database == QStringLiteral("postgres")
                && !app()->schemaLoading();
        case Trigger::CloseWindow:
        case Trigger::Quit:
            return !window()->isVisible();
        }
        return false;
    }

    std::unique_ptr<ScratchDatabase> m_database;
    std::unique_ptr<TavruneApp> m_shell;
    std::shared_ptr<TableTabModel> m_model;
};

class StagedWorkPromptTest : public StagedWorkTest, public ::testing::WithParamInterface<std::tuple<Trigger, Answer>>
{ };

TEST_P(StagedWorkPromptTest, AsksBeforeDroppingStagedWork)
{
    const auto [how, answer] = GetParam();
    if (answer == Answer::CommitFails)
        m_model->setCell(0, 1, QStringLiteral("not a number"));
    else if (answer != Answer::NothingStaged)
        m_model->setCell(0, 1, QStringLiteral("500"));

    trigger(how);
    if (answer == Answer::NothingStaged) {
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return done(how); }, 20000));
        return;
    }

    // The question, over the window, changes nothing by itself.
    QMessageBox *box = prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Commit the staged changes?"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("“items”")));
    EXPECT_FALSE(done(how));
    EXPECT_TRUE(m_model->hasPending());

    const char *button = answer == Answer::Discard ? "discardButton"
        : answer == Answer::Cancel                 ? "cancelButton"
                                                   : "commitButton";
    QTest::mouseClick(box->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
    EXPECT_EQ(prompt(), nullptr);

    switch (answer) {
    case Answer::CommitSucceeds:
        ASSERT_TRUE(waitUntil([&] { return done(how); }, 20000));
        EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("500"));
        break;
    case Answer::CommitFails: {
        ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting() && m_model->error().has_value(); }, 20000));
        QTest::qWait(50);
        EXPECT_FALSE(done(how));
        EXPECT_TRUE(window()->isVisible());
        EXPECT_TRUE(tabOpen());
        EXPECT_EQ(app()->selectedTabID(), m_model->id());
        EXPECT_TRUE(m_model->hasPending());
        // The tab on screen shows why.
        auto *view = window()->findChild<TableTabView *>();
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->dataPage()->errorBanner());
        EXPECT_TRUE(view->dataPage()->errorBanner()->isVisible());
        EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("1"));
        break;
    }
    case Answer::Discard:
        ASSERT_TRUE(waitUntil([&] { return done(how); }, 20000));
        EXPECT_FALSE(m_model->hasPending());
        EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("1"));
        break;
    case Answer::Cancel:
        QTest::qWait(50);
        EXPECT_FALSE(done(how));
        EXPECT_TRUE(tabOpen());
        EXPECT_TRUE(m_model->hasPending());
        EXPECT_EQ(app()->stage(), AppState::Stage::Browsing);
        break;
    case Answer::NothingStaged:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayAndAnswer, StagedWorkPromptTest,
    ::testing::Combine(::testing::Values(Trigger::CloseButton, Trigger::CtrlW, Trigger::Disconnect,
                           Trigger::SwitchDatabase, Trigger::CloseWindow, Trigger::Quit),
        ::testing::Values(
            Answer::CommitSucceeds, Answer::CommitFails, Answer::Discard, Answer::Cancel, Answer::NothingStaged)),
    [](const ::testing::TestParamInfo<std::tuple<Trigger, Answer>> &info) {
        return std::string(triggerName(std::get<0>(info.param))) + answerName(std::get<1>(info.param));
    });

// Staged structure changes count as staged work too, and the question is
// asked in the interface language.
TEST_F(StagedWorkTest, StructureChangesAreAskedAboutInChinese)
{
    app()->setLanguage(AppLanguage::Zh);
    m_model->structure()->stageStructureChange(
        QStringLiteral("add extra"), QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "extra" int)"));
    ASSERT_FALSE(m_model->hasPending());

    QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
    QMessageBox *box = prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("提交待提交的修改吗？"));
    EXPECT_EQ(box->findChild<QPushButton *>(QStringLiteral("commitButton"))->text(), QStringLiteral("提交"));
    EXPECT_EQ(box->findChild<QPushButton *>(QStringLiteral("discardButton"))->text(), QStringLiteral("放弃"));
    EXPECT_EQ(box->findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(), QStringLiteral("取消"));
    EXPECT_TRUE(tabOpen());

    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("commitButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tabOpen(); }, 20000));
    EXPECT_EQ(m_database->scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                                "WHERE table_name = 'items' AND column_name = 'extra'")),
        QStringLiteral("1"));
}

} // namespace
