#include "app/TavruneApp.h"
#include "services/db/DatabaseService.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"
#include "support/StagedWorkTables.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "viewmodels/RequestCoordinator.h"
#include "viewmodels/TableTabModel.h"
#include "views/common/QuestionDialog.h"
#include "views/grid/DataGridView.h"
#include "views/shell/RequestPrompts.h"
#include "views/shell/RequestWaitBar.h"
#include "views/shell/SidebarView.h"
#include "views/shell/TabChip.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabView.h"

#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <memory>

// The questions asked before staged work or an open transaction would be
// dropped, driven through the real window: each way of dropping a table tab's
// work or of ending the session, with each answer.
namespace {

// KeyJump follows a key from another table's tab to the staged tab; SelfKeyJump
// follows the staged table's key to its own rows; SqlBar runs a statement in
// the staged tab's SQL bar.
enum class Trigger { CloseButton, CtrlW, Disconnect, SwitchDatabase, CloseWindow, Quit, KeyJump, SelfKeyJump, SqlBar };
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
    case Trigger::KeyJump:
        return "KeyJump";
    case Trigger::SelfKeyJump:
        return "SelfKeyJump";
    case Trigger::SqlBar:
        return "SqlBar";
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
        m_database = std::make_unique<ScratchDatabase>(stagedWorkTablesSql());
        m_shell = std::make_unique<TavruneApp>();
        // Keep the test process alive when a test closes the last window.
        qApp->setQuitOnLastWindowClosed(false);
        m_shell->start();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));

        app()->connect(m_database->config(), QString());
        ASSERT_TRUE(
            waitUntil([&] { return app()->stage() == AppState::Stage::Browsing && !app()->schemaLoading(); }, 20000))
            << app()->connectionError().value_or(InterfaceText{}).en.toStdString();
        m_model = openTable(QStringLiteral("items"));
        ASSERT_TRUE(m_model);
        ASSERT_TRUE(waitUntil([&] { return m_model->rows().rowCount() == 20 && !m_model->isLoading(); }, 20000));
        ASSERT_TRUE(m_model->isEditable());
    }

    std::shared_ptr<TableTabModel> openTable(const QString &name)
    {
        for (const SchemaGroup &group : app()->schema()) {
            for (const TableInfo &table : group.tables) {
                if (table.ref.name == name)
                    app()->openTable(table, TablePage::Data);
            }
        }
        if (!app()->selectedTab() || !app()->selectedTab()->isTable())
            return nullptr;
        return app()->selectedTab()->sharedTableModel();
    }

    // The view of the selected table tab.
    TableTabView *tableView() const
    {
        for (TableTabView *view : window()->findChildren<TableTabView *>()) {
            if (view->isVisible() && view->model()->id() == app()->selectedTabID())
                return view;
        }
        return nullptr;
    }

    // Right-clicks a cell of the selected table tab and picks the jump from
    // its menu.
    void jumpFrom(int row, int column)
    {
        TableTabView *view = tableView();
        ASSERT_TRUE(view);
        DataGridView *grid = view->dataPage()->grid();
        QTableView *table = grid->findChild<QTableView *>();
        ASSERT_TRUE(table);
        qDeleteAll(grid->findChildren<QMenu *>());
        const QPoint at = table->visualRect(table->model()->index(row, column)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
        auto *menu = grid->findChild<QMenu *>();
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Jump to items")) {
                action->trigger();
                menu->close();
                return;
            }
        }
        FAIL() << "no jump in the cell's menu";
    }

    // Runs sql in the query tab that the connection opened, as Run would.
    void runInQueryTab(const QString &sql)
    {
        std::shared_ptr<QueryTabModel> query;
        for (const BrowserTab &tab : app()->tabs()) {
            if (!tab.isTable())
                query = tab.sharedQueryModel();
        }
        ASSERT_TRUE(query);
        query->setSql(sql);
        query->run();
        ASSERT_TRUE(waitUntil([&] { return !query->isRunning(); }, 20000));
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
    QuestionDialog *prompt() const { return QuestionDialog::openOver(window(), QStringLiteral("stagedWorkPrompt")); }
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
        case Trigger::KeyJump: {
            const std::shared_ptr<TableTabModel> orders = openTable(QStringLiteral("orders"));
            ASSERT_TRUE(orders);
            ASSERT_TRUE(waitUntil([&] { return orders->rows().rowCount() == 1 && !orders->isLoading(); }, 20000));
            jumpFrom(0, 1);
            break;
        }
        case Trigger::SelfKeyJump:
            jumpFrom(1, 2);
            break;
        case Trigger::SqlBar: {
            TableTabView *view = tableView();
            ASSERT_TRUE(view);
            m_model->setSqlText(QStringLiteral("SELECT id, qty FROM items WHERE id < 5"));
            QTest::mouseClick(view->dataPage()->runButton(), Qt::LeftButton);
            break;
        }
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
        case Trigger::KeyJump:
        case Trigger::SelfKeyJump:
            return app()->selectedTabID() == m_model->id() && m_model->filters().size() == 1
                && m_model->filters().constFirst().value == QStringLiteral("1") && !m_model->isLoading()
                && m_model->rows().rowCount() == 1;
        case Trigger::SqlBar:
            return m_model->isCustomResult() && !m_model->isLoading() && m_model->rows().rowCount() == 4;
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
    QuestionDialog *box = prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->headline(), QStringLiteral("Commit the staged changes?"));
    EXPECT_TRUE(box->message().contains(QStringLiteral("“items”")));
    EXPECT_EQ(box->details(), QStringLiteral("“items”\n    1 changed row (1 edited cell)"));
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
        ASSERT_TRUE(waitUntil([&] { return !app()->requests()->isActing(); }, 20000));
        EXPECT_TRUE(m_model->error().has_value());
        EXPECT_FALSE(done(how));
        EXPECT_TRUE(window()->isVisible());
        EXPECT_TRUE(tabOpen());
        EXPECT_EQ(app()->selectedTabID(), m_model->id());
        EXPECT_TRUE(m_model->hasPending());
        // The tab on screen shows why.
        TableTabView *view = tableView();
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
        // Cancel acts at once: nothing is left to come.
        EXPECT_TRUE(app()->requests()->requests().isEmpty());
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
                           Trigger::SwitchDatabase, Trigger::CloseWindow, Trigger::Quit, Trigger::KeyJump,
                           Trigger::SelfKeyJump, Trigger::SqlBar),
        ::testing::Values(
            Answer::CommitSucceeds, Answer::CommitFails, Answer::Discard, Answer::Cancel, Answer::NothingStaged)),
    [](const ::testing::TestParamInfo<std::tuple<Trigger, Answer>> &info) {
        return std::string(triggerName(std::get<0>(info.param))) + answerName(std::get<1>(info.param));
    });

// A request made while the tab's commit runs waits for it: what the commit
// carries is on its way, so no question may offer to discard it. Once the
// commit has ended nothing is staged, and the request goes through once,
// however often it was made meanwhile.
TEST_F(StagedWorkTest, ARequestDuringACommitWaitsForTheCommit)
{
    for (Trigger how : { Trigger::SqlBar, Trigger::SelfKeyJump, Trigger::Disconnect }) {
        SCOPED_TRACE(triggerName(how));
        // The bar goes with the browser that Disconnect closes.
        QPointer<RequestWaitBar> bar = window()->findChild<RequestWaitBar *>();
        ASSERT_TRUE(bar);
        // Back from the SQL bar's result to the table's rows (the jump then
        // leaves them filtered to the first row, which Disconnect edits).
        if (how == Trigger::SelfKeyJump) {
            m_model->refresh();
            ASSERT_TRUE(waitUntil([&] {
                return !m_model->isCustomResult() && m_model->rows().rowCount() == 20 && !m_model->isLoading();
            }, 20000));
        }
        const QString qty = QString::number(600 + int(how));
        m_model->setCell(0, 1, qty);
        // A second session holds the row, so the commit waits for it.
        DatabaseService holder;
        TestTask::run(holder.connect(m_database->config(), QString()));
        TestTask::run(holder.execute(QStringLiteral("BEGIN")));
        TestTask::run(holder.execute(QStringLiteral("SELECT 1 FROM items WHERE id = 1 FOR UPDATE")));
        m_model->commit();
        ASSERT_TRUE(m_model->isCommitting());
        trigger(how);
        if (how == Trigger::SqlBar)
            trigger(how);
        // The window says what the request waits for, and asks nothing.
        ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }, 20000));
        EXPECT_TRUE(bar->textLabel()->text().startsWith(QStringLiteral("Waiting for the commit of “items” to end")))
            << bar->textLabel()->text().toStdString();
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_FALSE(done(how));

        TestTask::run(holder.execute(QStringLiteral("ROLLBACK")));
        ASSERT_TRUE(waitUntil([&] { return done(how); }, 20000));
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(!bar || !bar->isVisible());
        EXPECT_EQ(qtyOfFirstRow(), qty);
        if (how == Trigger::SqlBar) {
            int runs = 0;
            for (const HistoryStore::Entry &entry : app()->history().search(QString(), 100))
                runs += entry.sql == QStringLiteral("SELECT id, qty FROM items WHERE id < 5") ? 1 : 0;
            EXPECT_EQ(runs, 1);
        }
    }
}

// A structure apply on its way is waited for like a commit, and requests
// made meanwhile are kept, in order: the window lists them in the interface
// language, readable at the smallest size, and carries out every one once
// the work has ended.
TEST_F(StagedWorkTest, WaitingRequestsAreListedAndAllCarriedOut)
{
    RequestWaitBar *bar = window()->findChild<RequestWaitBar *>();
    ASSERT_TRUE(bar);
    struct Case
    {
        const char *name;
        AppLanguage language;
        QSize size;
        bool apply;
        QString waiting;
    };
    const Case cases[] = {
        { "apply, English", AppLanguage::En, QSize(1100, 700), true,
            QStringLiteral("Waiting for the structure changes of “items” to be applied, then: close the tab “items”, "
                           "close the tab “orders”.") },
        { "commit, Chinese", AppLanguage::Zh, QSize(800, 500), false,
            QStringLiteral("正在等待“items”的提交结束，之后：关闭标签“items”、退出。") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app()->setLanguage(c.language);
        window()->resize(c.size);
        ASSERT_TRUE(waitUntil([&] { return window()->size() == c.size; }, 2000));
        if (!tabOpen()) {
            // The tree knows the column the last case added.
            app()->refreshSchema();
            ASSERT_TRUE(waitUntil([&] { return !app()->schemaLoading(); }, 20000));
            m_model = openTable(QStringLiteral("items"));
        }
        ASSERT_TRUE(m_model);
        ASSERT_TRUE(waitUntil([&] { return !m_model->isLoading() && m_model->isEditable(); }, 20000));
        DatabaseService holder;
        TestTask::run(holder.connect(m_database->config(), QString()));
        TestTask::run(holder.execute(QStringLiteral("BEGIN")));
        if (c.apply) {
            m_model->structure()->stageStructureChange(
                QStringLiteral("add extra"), QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "extra" int)"));
            TestTask::run(holder.execute(QStringLiteral("LOCK TABLE items IN ACCESS SHARE MODE")));
            m_model->structure()->applyStructureChanges();
        } else {
            m_model->setCell(0, 1, QStringLiteral("700"));
            TestTask::run(holder.execute(QStringLiteral("SELECT 1 FROM items WHERE id = 1 FOR UPDATE")));
            m_model->commit();
        }
        QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        if (c.apply) {
            const std::shared_ptr<TableTabModel> orders = openTable(QStringLiteral("orders"));
            ASSERT_TRUE(orders);
            app()->requests()->closeTab(orders->id());
        } else {
            m_shell->quitAction()->trigger();
        }

        ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }, 2000));
        EXPECT_EQ(bar->textLabel()->text(), c.waiting);
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(tabOpen());
        // Whole, wrapped within the bar, with its button inside the window.
        QLabel *text = bar->textLabel();
        const QRect needed
            = QFontMetrics(text->font()).boundingRect(text->contentsRect(), Qt::TextWordWrap, text->text());
        EXPECT_LE(needed.height(), text->contentsRect().height());
        const QRect button(bar->stopButton()->mapTo(window(), QPoint(0, 0)), bar->stopButton()->size());
        EXPECT_TRUE(window()->rect().contains(button));
        EXPECT_EQ(bar->stopButton()->text(),
            Language::pick(c.language, QStringLiteral("Don't Wait"), QStringLiteral("不再等待")));

        TestTask::run(holder.execute(QStringLiteral("ROLLBACK")));
        ASSERT_TRUE(waitUntil([&] { return !tabOpen(); }, 20000));
        if (c.apply) {
            EXPECT_EQ(m_database->scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                                        "WHERE table_name = 'items' AND column_name = 'extra'")),
                QStringLiteral("1"));
            ASSERT_TRUE(waitUntil([&] { return app()->tabs().size() == 1; }, 20000));
        } else {
            EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("700"));
            ASSERT_TRUE(waitUntil([&] { return !window()->isVisible(); }, 20000));
        }
        EXPECT_EQ(prompt(), nullptr);
    }
}

// "Don't Wait" drops what waits, not the work on its way; the focus stays in
// the tab rather than passing to the next stop (a tab's close button).
TEST_F(StagedWorkTest, DontWaitDropsTheRequestsAndKeepsTheFocusInTheTab)
{
    RequestWaitBar *bar = window()->findChild<RequestWaitBar *>();
    ASSERT_TRUE(bar);
    QApplication::setActiveWindow(window());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
    m_model->setCell(0, 1, QStringLiteral("800"));
    DatabaseService holder;
    TestTask::run(holder.connect(m_database->config(), QString()));
    TestTask::run(holder.execute(QStringLiteral("BEGIN")));
    TestTask::run(holder.execute(QStringLiteral("SELECT 1 FROM items WHERE id = 1 FOR UPDATE")));
    m_model->commit();
    QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }, 2000));

    bar->stopButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->stopButton(), Qt::Key_Space);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(app()->requests()->requests().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), tableView()->dataPage()->grid()->tableView());

    TestTask::run(holder.execute(QStringLiteral("ROLLBACK")));
    ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }, 20000));
    EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("800"));
    EXPECT_TRUE(tabOpen());
}

// A value typed into the grid and not yet entered is staged work: every
// request that would drop it ends the editor as Return would and asks.
TEST_F(StagedWorkTest, ATypedValueIsAskedAboutByEveryRequest)
{
    for (Trigger how : { Trigger::CloseButton, Trigger::CtrlW, Trigger::Disconnect, Trigger::SwitchDatabase,
             Trigger::CloseWindow, Trigger::Quit, Trigger::SelfKeyJump, Trigger::SqlBar }) {
        SCOPED_TRACE(triggerName(how));
        // Active again after the last question, as the window manager makes it.
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
        TableTabView *view = tableView();
        ASSERT_TRUE(view);
        QTableView *table = view->dataPage()->grid()->tableView();
        table->setFocus(Qt::MouseFocusReason);
        table->setCurrentIndex(table->model()->index(0, 1));
        table->edit(table->currentIndex());
        auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->currentIndex()));
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("777"));
        ASSERT_FALSE(m_model->hasPending());

        trigger(how);
        QuestionDialog *box = prompt();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->details(), QStringLiteral("“items”\n    1 changed row (1 edited cell)"));
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        EXPECT_EQ(m_model->displayValue(0, 1), OptionalText(QStringLiteral("777")));
        EXPECT_TRUE(tabOpen());
        EXPECT_TRUE(window()->isVisible());
        m_model->discardPending();
    }
    EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("1"));
}

// The focus goes back to where the user was once a request has ended: the
// grid after Escape on the question; the referenced table's grid after a
// key jump, also one whose commit failed. What is checked is where the focus
// is once the window is active again, as the window manager makes it after
// a dialog over it closed.
TEST_F(StagedWorkTest, FocusReturnsToTheGridAfterAQuestionOrAJump)
{
    const auto grid = [&]() -> QTableView * {
        TableTabView *view = tableView();
        return view ? view->dataPage()->grid()->tableView() : nullptr;
    };
    const auto focusAfterActivation = [&]() -> QWidget * {
        QApplication::setActiveWindow(window());
        waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000);
        return QApplication::focusWidget();
    };
    const auto focusCell = [&](int row, int column) {
        focusAfterActivation();
        QTableView *table = grid();
        ASSERT_TRUE(table);
        table->setFocus(Qt::MouseFocusReason);
        table->setCurrentIndex(table->model()->index(row, column));
        ASSERT_EQ(QApplication::focusWidget(), table);
    };

    // Escape on the close question.
    focusCell(2, 1);
    m_model->setCell(0, 1, QStringLiteral("500"));
    QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
    QuestionDialog *box = prompt();
    ASSERT_TRUE(box);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return prompt() == nullptr; }, 2000));
    EXPECT_EQ(focusAfterActivation(), grid());
    m_model->discardPending();

    // A jump to another table, nothing staged there.
    const std::shared_ptr<TableTabModel> orders = openTable(QStringLiteral("orders"));
    ASSERT_TRUE(orders);
    ASSERT_TRUE(waitUntil([&] { return orders->rows().rowCount() == 1 && !orders->isLoading(); }, 20000));
    focusCell(0, 1);
    jumpFrom(0, 1);
    ASSERT_TRUE(waitUntil([&] { return done(Trigger::KeyJump); }, 20000));
    ASSERT_TRUE(grid());
    EXPECT_EQ(focusAfterActivation(), grid());

    // A jump whose commit of the referenced table's edits fails: that tab
    // shows why, with the focus on its grid.
    m_model->setCell(0, 1, QStringLiteral("not a number"));
    app()->setSelectedTabID(orders->id());
    focusCell(0, 1);
    jumpFrom(0, 1);
    box = prompt();
    ASSERT_TRUE(box);
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("commitButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app()->requests()->isActing(); }, 20000));
    EXPECT_EQ(app()->selectedTabID(), m_model->id());
    ASSERT_TRUE(grid());
    EXPECT_EQ(focusAfterActivation(), grid());
}

// Staged structure changes count as staged work too, and the question is
// asked in the interface language.
TEST_F(StagedWorkTest, StructureChangesAreAskedAboutInChinese)
{
    app()->setLanguage(AppLanguage::Zh);
    m_model->structure()->stageStructureChange(
        QStringLiteral("add extra"), QStringLiteral(R"(ALTER TABLE "public"."items" ADD COLUMN "extra" int)"));
    ASSERT_FALSE(m_model->hasPending());

    QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
    QuestionDialog *box = prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->headline(), QStringLiteral("提交待提交的修改吗？"));
    EXPECT_EQ(box->details(), QStringLiteral("“items”\n    ALTER TABLE \"public\".\"items\" ADD COLUMN \"extra\" int;"));
    // A short list shows whole, without a scroll bar.
    EXPECT_EQ(box->detailsView()->verticalScrollBar()->maximum(), 0);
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

// A question over a window of the given size: inside it with every button,
// wide enough to read, the headline on one line and the message in at most
// three, neither cut.
void expectReadable(QuestionDialog *box, QSize window)
{
    EXPECT_LE(box->width(), window.width());
    EXPECT_LE(box->height(), window.height());
    for (QAbstractButton *button : box->buttonBox()->buttons()) {
        const QRect shown(button->mapTo(box, QPoint(0, 0)), button->size());
        EXPECT_TRUE(box->rect().contains(shown)) << button->text().toStdString();
        EXPECT_TRUE(button->isVisible());
    }
    QLabel *headline = box->headlineLabel();
    EXPECT_LE(QFontMetrics(headline->font()).horizontalAdvance(headline->text()), headline->contentsRect().width());
    QLabel *message = box->messageLabel();
    const QFontMetrics metrics(message->font());
    const QRect needed = metrics.boundingRect(message->contentsRect(), Qt::TextWordWrap, message->text());
    EXPECT_LE(needed.height(), message->contentsRect().height());
    // A line of the message as laid out: quote marks and Chinese come from a
    // fallback font that makes it taller than the label font's own lines.
    const QString text = message->text();
    const int line = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextWordWrap, text).height()
        / int(text.count(QLatin1Char('\n')) + 1);
    EXPECT_LE(needed.height(), 3 * line);
    EXPECT_GE(box->width(), 560);
}

// What Commit would run is listed per table, in both languages: the count of
// staged row changes and every staged structure statement, the destructive
// ones included. A long list scrolls inside the question, which stays on the
// window with its buttons reachable, from the smallest window up.
TEST_F(StagedWorkTest, PromptListsWhatCommitRunsAndFitsTheWindow)
{
    m_model->setCell(0, 1, QStringLiteral("500"));
    m_model->setCell(1, 1, QStringLiteral("600"));
    m_model->markDelete({2});
    m_model->addInsertRow();
    const QString drop = QStringLiteral(R"(ALTER TABLE "public"."items" DROP COLUMN "qty")");
    m_model->structure()->stageStructureChange(QStringLiteral("drop qty"), drop);
    for (int i = 0; i < 30; ++i)
        m_model->structure()->stageStructureChange(QStringLiteral("index"),
            QStringLiteral(R"(CREATE INDEX "items_qty_%1" ON "public"."items" USING btree ("qty"))").arg(i));

    struct Case
    {
        AppLanguage language;
        QSize window;
        QString rowLine;
    };
    const Case cases[] = {
        { AppLanguage::En, QSize(800, 500),
            QStringLiteral("    4 changed rows (2 edited cells, 1 deleted row, 1 new row)") },
        { AppLanguage::Zh, QSize(800, 500), QStringLiteral("    4 行有修改（修改 2 个单元格，删除 1 行，新增 1 行）") },
        { AppLanguage::En, QSize(1100, 700),
            QStringLiteral("    4 changed rows (2 edited cells, 1 deleted row, 1 new row)") },
        { AppLanguage::Zh, QSize(1100, 700),
            QStringLiteral("    4 行有修改（修改 2 个单元格，删除 1 行，新增 1 行）") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << Language::storedText(c.language).toStdString() << " "
                                        << c.window.width() << "x" << c.window.height());
        app()->setLanguage(c.language);
        window()->resize(c.window);
        ASSERT_TRUE(waitUntil([&] { return window()->size() == c.window; }, 2000));
        QTest::mouseClick(window()->findChild<QToolButton *>(QStringLiteral("disconnectButton")), Qt::LeftButton);
        QuestionDialog *box = prompt();
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));

        const QStringList lines = box->details().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.at(0), QStringLiteral("“items”"));
        EXPECT_EQ(lines.at(1), c.rowLine);
        EXPECT_EQ(lines.at(2), QStringLiteral("    ") + drop + QLatin1Char(';'));
        EXPECT_EQ(lines.size(), 33);

        expectReadable(box, c.window);
        // The list scrolls to its last statement.
        QPlainTextEdit *list = box->detailsView();
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
        EXPECT_GE(list->viewport()->height(), 3 * QFontMetrics(list->font()).lineSpacing());

        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return prompt() == nullptr; }, 2000));
    }
    EXPECT_EQ(app()->stage(), AppState::Stage::Browsing);
    EXPECT_EQ(m_model->pendingCount(), 4);
}

// Each table commits in a transaction of its own, one after the other, and
// the question says so: when a later one fails, the earlier one stays
// committed, the failed one and what follows stay staged, and the request
// is not carried out.
TEST_F(StagedWorkTest, TheQuestionSaysEachTableCommitsOnItsOwn)
{
    m_model->setCell(0, 1, QStringLiteral("500"));
    const std::shared_ptr<TableTabModel> orders = openTable(QStringLiteral("orders"));
    ASSERT_TRUE(orders);
    ASSERT_TRUE(waitUntil([&] { return orders->rows().rowCount() == 1 && !orders->isLoading(); }, 20000));
    // No item 999: the key check refuses the UPDATE.
    orders->setCell(0, 1, QStringLiteral("999"));

    trigger(Trigger::Disconnect);
    QuestionDialog *box = prompt();
    ASSERT_TRUE(box);
    EXPECT_TRUE(
        box->message().startsWith(QStringLiteral("Commit runs the changes staged in “items”, “orders” in turn")))
        << box->message().toStdString();
    EXPECT_TRUE(box->message().contains(
        QStringLiteral("if one fails, those before it stay committed and the rest stay staged")));
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("commitButton")), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return !app()->requests()->isActing(); }, 20000));
    EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("500"));
    EXPECT_FALSE(m_model->hasPending());
    EXPECT_TRUE(orders->hasPending());
    EXPECT_TRUE(orders->error().has_value());
    EXPECT_EQ(app()->selectedTabID(), orders->id());
    EXPECT_EQ(app()->stage(), AppState::Stage::Browsing);
    EXPECT_EQ(m_database->scalar(QStringLiteral("SELECT item_id FROM orders WHERE id = 1")), QStringLiteral("1"));
}

// ---- A transaction the user left open ------------------------------------

enum class TxAnswer { Commit, CommitFails, RollBack, Cancel, FailedRollBack, NoTransaction };

const char *txAnswerName(TxAnswer answer)
{
    switch (answer) {
    case TxAnswer::Commit:
        return "Commit";
    case TxAnswer::CommitFails:
        return "CommitFails";
    case TxAnswer::RollBack:
        return "RollBack";
    case TxAnswer::Cancel:
        return "Cancel";
    case TxAnswer::FailedRollBack:
        return "FailedRollBack";
    case TxAnswer::NoTransaction:
        return "NoTransaction";
    }
    return "";
}

class TransactionTest : public StagedWorkTest
{
protected:
    QuestionDialog *transactionPrompt() const
    {
        return QuestionDialog::openOver(window(), QStringLiteral("openTransactionPrompt"));
    }
    // The session's state as the server reports it ("" once it is gone).
    QString serverState(qint32 pid) const
    {
        return m_database->scalar(QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = %1").arg(pid));
    }
    QString qtyOfSecondRow() const { return m_database->scalar(QStringLiteral("SELECT qty FROM items WHERE id = 2")); }
};

class OpenTransactionPromptTest : public TransactionTest,
                                  public ::testing::WithParamInterface<std::tuple<Trigger, TxAnswer>>
{ };

TEST_P(OpenTransactionPromptTest, AsksBeforeEndingTheSession)
{
    const auto [how, answer] = GetParam();
    const qint32 pid = app()->db().backendPID().value_or(0);
    ASSERT_GT(pid, 0);
    switch (answer) {
    case TxAnswer::NoTransaction:
        runInQueryTab(QStringLiteral("UPDATE items SET qty = 999 WHERE id = 2;"));
        break;
    case TxAnswer::CommitFails:
        // The deferred key check fails at COMMIT.
        runInQueryTab(QStringLiteral("BEGIN; UPDATE items SET qty = 999, parent = 12345 WHERE id = 2;"));
        break;
    case TxAnswer::FailedRollBack:
        runInQueryTab(QStringLiteral("BEGIN; UPDATE items SET qty = 999 WHERE id = 2; SELECT 1 / 0;"));
        break;
    default:
        runInQueryTab(QStringLiteral("BEGIN; UPDATE items SET qty = 999 WHERE id = 2;"));
        break;
    }
    const QString openState = answer == TxAnswer::NoTransaction ? QStringLiteral("idle")
        : answer == TxAnswer::FailedRollBack                    ? QStringLiteral("idle in transaction (aborted)")
                                                                : QStringLiteral("idle in transaction");
    ASSERT_EQ(serverState(pid), openState);

    trigger(how);
    if (answer == TxAnswer::NoTransaction) {
        EXPECT_EQ(transactionPrompt(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return done(how); }, 20000));
        EXPECT_EQ(qtyOfSecondRow(), QStringLiteral("999"));
        return;
    }

    // The question changes nothing by itself.
    QuestionDialog *box = transactionPrompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->headline(), answer == TxAnswer::FailedRollBack ? QStringLiteral("Roll back the failed transaction?")
                                                                  : QStringLiteral("Commit the open transaction?"));
    auto *commit = box->findChild<QPushButton *>(QStringLiteral("commitButton"));
    auto *rollback = box->findChild<QPushButton *>(QStringLiteral("rollbackButton"));
    auto *cancel = box->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    ASSERT_TRUE(commit && rollback && cancel);
    EXPECT_EQ(commit->isEnabled(), answer != TxAnswer::FailedRollBack);
    EXPECT_FALSE(done(how));
    EXPECT_EQ(serverState(pid), openState);

    QPushButton *button = answer == TxAnswer::Cancel ? cancel
        : answer == TxAnswer::RollBack || answer == TxAnswer::FailedRollBack ? rollback
                                                                              : commit;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(transactionPrompt(), nullptr);

    const auto transactionEnded = [&] { return !serverState(pid).startsWith(QStringLiteral("idle in transaction")); };
    switch (answer) {
    case TxAnswer::Commit:
        ASSERT_TRUE(waitUntil([&] { return done(how); }, 20000));
        EXPECT_EQ(qtyOfSecondRow(), QStringLiteral("999"));
        EXPECT_TRUE(waitUntil(transactionEnded, 5000));
        break;
    case TxAnswer::RollBack:
    case TxAnswer::FailedRollBack:
        ASSERT_TRUE(waitUntil([&] { return done(how); }, 20000));
        EXPECT_EQ(qtyOfSecondRow(), QStringLiteral("2"));
        EXPECT_TRUE(waitUntil(transactionEnded, 5000));
        break;
    case TxAnswer::CommitFails: {
        // The server's reason shows over the window; the connection stays,
        // outside any transaction now, and nothing was changed.
        QMessageBox *failure = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                failure = window()->findChild<QMessageBox *>(QStringLiteral("transactionFailure"));
                return failure && failure->isVisible();
            },
            20000));
        EXPECT_TRUE(failure->informativeText().contains(QStringLiteral("foreign key")))
            << failure->informativeText().toStdString();
        EXPECT_FALSE(done(how));
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(app()->stage(), AppState::Stage::Browsing);
        EXPECT_EQ(serverState(pid), QStringLiteral("idle"));
        EXPECT_EQ(qtyOfSecondRow(), QStringLiteral("2"));
        failure->close();
        break;
    }
    case TxAnswer::Cancel:
        // Cancel acts at once: nothing is left to come.
        EXPECT_TRUE(app()->requests()->requests().isEmpty());
        EXPECT_FALSE(done(how));
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(app()->stage(), AppState::Stage::Browsing);
        EXPECT_EQ(app()->openTransaction(), SessionTransaction::Open);
        EXPECT_EQ(serverState(pid), QStringLiteral("idle in transaction"));
        EXPECT_EQ(qtyOfSecondRow(), QStringLiteral("2"));
        break;
    case TxAnswer::NoTransaction:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayAndAnswer, OpenTransactionPromptTest,
    ::testing::Combine(
        ::testing::Values(Trigger::Disconnect, Trigger::SwitchDatabase, Trigger::CloseWindow, Trigger::Quit),
        ::testing::Values(TxAnswer::Commit, TxAnswer::CommitFails, TxAnswer::RollBack, TxAnswer::Cancel,
            TxAnswer::FailedRollBack, TxAnswer::NoTransaction)),
    [](const ::testing::TestParamInfo<std::tuple<Trigger, TxAnswer>> &info) {
        return std::string(triggerName(std::get<0>(info.param))) + txAnswerName(std::get<1>(info.param));
    });

// With both open, the transaction is asked about first: a tab's commit could
// not run inside it. Then the staged work, in Chinese here, at the smallest
// window.
TEST_F(TransactionTest, AsksAboutTheTransactionBeforeStagedWork)
{
    app()->setLanguage(AppLanguage::Zh);
    const QSize smallest(800, 500);
    window()->resize(smallest);
    ASSERT_TRUE(waitUntil([&] { return window()->size() == smallest; }, 2000));
    runInQueryTab(QStringLiteral("BEGIN; UPDATE items SET qty = 999 WHERE id = 2;"));
    m_model->setCell(0, 1, QStringLiteral("500"));
    trigger(Trigger::Disconnect);

    QuestionDialog *box = transactionPrompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(box->headline(), QStringLiteral("提交未结束的事务吗？"));
    EXPECT_EQ(box->findChild<QPushButton *>(QStringLiteral("commitButton"))->text(), QStringLiteral("提交"));
    EXPECT_EQ(box->findChild<QPushButton *>(QStringLiteral("rollbackButton"))->text(), QStringLiteral("回滚"));
    EXPECT_EQ(box->findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(), QStringLiteral("取消"));
    expectReadable(box, smallest);
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("commitButton")), Qt::LeftButton);

    QuestionDialog *staged = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (staged = prompt()) != nullptr; }, 20000));
    EXPECT_EQ(qtyOfSecondRow(), QStringLiteral("999"));
    EXPECT_EQ(app()->stage(), AppState::Stage::Browsing);
    QTest::mouseClick(staged->findChild<QPushButton *>(QStringLiteral("commitButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done(Trigger::Disconnect); }, 20000));
    EXPECT_EQ(qtyOfFirstRow(), QStringLiteral("500"));
}

// Roll Back after the server has ended the session: the transaction went
// with it, which is what was asked. The window says so once, and the
// Disconnect goes on.
TEST_F(TransactionTest, RollBackOnAConnectionAlreadyGoneSaysSoAndGoesOn)
{
    const qint32 pid = app()->db().backendPID().value_or(0);
    runInQueryTab(QStringLiteral("BEGIN; UPDATE items SET qty = 999 WHERE id = 2;"));
    m_database->exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    ASSERT_TRUE(waitUntil([&] { return serverState(pid).isEmpty(); }, 20000));
    trigger(Trigger::Disconnect);
    QuestionDialog *box = transactionPrompt();
    ASSERT_TRUE(box);
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("rollbackButton")), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return done(Trigger::Disconnect); }, 20000));
    QMessageBox *notice = window()->findChild<QMessageBox *>(QStringLiteral("transactionRolledBack"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("The transaction was rolled back."));
    EXPECT_EQ(window()->findChild<QMessageBox *>(QStringLiteral("transactionFailure")), nullptr);
    EXPECT_EQ(qtyOfSecondRow(), QStringLiteral("2"));
    notice->close();
}

} // namespace
