/*
 * Drives the whole application shell through TavruneApp: each test builds a fresh shell in a
 * temporary home, starts it and checks the main and settings windows, the menus and their
 * shortcuts, the edit commands, the About box, Qt's own dialog texts and the restored window
 * frame. Tests that need a database read the server's host, port and user from TVR_TEST_*
 * environment variables and skip when the host is unset. Checks that depend on the active window,
 * focus or geometry the window system applies later first wait for that state with waitUntil.
 * Language switches go through AppState::setLanguage, and the tests expect widgets already shown
 * to be relabelled in place.
 */
#include "app/TavruneApp.h"
#include "services/stores/Preferences.h"
#include "views/common/EditCommands.h"
#include "views/common/ExportMenu.h"
#include "views/shell/ConnectionListView.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "views/settings/SettingsView.h"

#include "ShellTestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>

namespace {

// The shell is created after the base's setup and destroyed before its teardown, so its whole life
// lies inside the temporary home.
class TavruneAppTest : public TemporaryHome
{
protected:
    void SetUp() override
    {
        TemporaryHome::SetUp();
        // The shell is only constructed here; each test calls start() itself, and one test reads
        // the menus without starting it.
        m_shell = std::make_unique<TavruneApp>();
        // Keep the test process alive when a test closes the last window.
        qApp->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        // Destroying the shell first means its windows are gone before the base tears the home
        // down.
        m_shell.reset();
        TemporaryHome::TearDown();
    }

    // Starts the shell and its connection to the test server's postgres
    // database; the connection is still being made when this returns.
    AppState *startConnecting()
    {
        // Starts the shell before app() is used. The connection then goes to the postgres
        // database.
        m_shell->start();
        AppState *app = m_shell->app();
        ConnectionConfig config;
        config.host = qEnvironmentVariable("TVR_TEST_PGHOST");
        // If TVR_TEST_PGPORT is unset or not a number, toLongLong gives 0.
        config.port = qEnvironmentVariable("TVR_TEST_PGPORT").toLongLong();
        config.username = qEnvironmentVariable("TVR_TEST_PGUSER");
        config.database = QStringLiteral("postgres");
        // The second argument is passed empty.
        app->connect(config, QString());
        return app;
    }

    // Flattens the menu bar into one list: each top-level menu's title followed by its items'
    // texts, with separators left out. A relabel can then be compared in one check.
    QStringList menuTexts() const
    {
        QStringList out;
        for (QAction *entry : m_shell->mainWindow()->menuBar()->actions()) {
            out << entry->text();
            if (entry->menu()) {
                for (QAction *item : entry->menu()->actions()) {
                    if (!item->isSeparator())
                        out << item->text();
                }
            }
        }
        return out;
    }

    // restart() in TheMainWindowComesBackWhereItWasLeft replaces this pointer, which destroys the
    // earlier shell.
    std::unique_ptr<TavruneApp> m_shell;
};

// With no connection, New Query Tab and Search Tables are disabled while Close Tab and Settings
// stay enabled.
TEST_F(TavruneAppTest, MenusBeforeConnectingAndTheirShortcuts)
{
    m_shell->start();
    EXPECT_TRUE(m_shell->mainWindow()->isVisible());
    EXPECT_FALSE(m_shell->settingsWindow()->isVisible());
    EXPECT_EQ(m_shell->mainWindow()->windowTitle(), QStringLiteral("Tavrune"));
    EXPECT_EQ(m_shell->mainWindow()->centralWidget(), m_shell->rootView());

    EXPECT_FALSE(m_shell->newQueryTabAction()->isEnabled());
    EXPECT_FALSE(m_shell->searchTablesAction()->isEnabled());
    EXPECT_TRUE(m_shell->closeTabAction()->isEnabled());
    EXPECT_TRUE(m_shell->settingsAction()->isEnabled());

    EXPECT_EQ(m_shell->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(m_shell->newQueryTabAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    EXPECT_EQ(m_shell->searchTablesAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_EQ(m_shell->closeTabAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_EQ(m_shell->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // Disabled commands do nothing even when triggered directly.
    m_shell->newQueryTabAction()->trigger();
    m_shell->searchTablesAction()->trigger();
    // Neither command has any effect: there are still no tabs and no sidebar search.
    EXPECT_TRUE(m_shell->app()->tabs().isEmpty());
    EXPECT_FALSE(m_shell->app()->sidebarSearchPresented());
}

// Runs without start(); the menus and the settings window's title are read from the constructed
// shell.
TEST_F(TavruneAppTest, LanguageSwitchRelabelsTheMenusAtOnce)
{
    EXPECT_EQ(menuTexts(),
        QStringList({ "&File", "&New Query Tab", "&Close Tab", "&Settings…", "&Quit", "&Edit", "&Undo", "&Redo",
            "Cu&t", "&Copy", "&Paste", "Select &All", "&Search Tables", "&Help", "&About Tavrune" }));
    // The menus must read in Chinese right after the call, with no event processing in between.
    m_shell->app()->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(menuTexts(),
        QStringList({ "文件(&F)", "新建查询标签(&N)", "关闭标签(&C)", "设置(&S)…", "退出(&Q)", "编辑(&E)", "撤销(&U)",
            "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "全选(&A)", "搜索表(&S)", "帮助(&H)", "关于 Tavrune(&A)" }));
    // The settings window's title follows the switch too, although it was never shown.
    EXPECT_EQ(m_shell->settingsWindow()->windowTitle(), QStringLiteral("设置"));
    m_shell->app()->setLanguage(AppLanguage::En);
    EXPECT_EQ(menuTexts().first(), QStringLiteral("&File"));
}

TEST_F(TavruneAppTest, SettingsShortcutsWorkFromTheSettingsWindow)
{
    m_shell->start();
    // Lets pending start-up events run before the settings window is opened.
    QCoreApplication::processEvents();
    m_shell->settingsAction()->trigger();
    SettingsView *settings = m_shell->settingsWindow();
    ASSERT_TRUE(settings->isVisible());
    EXPECT_TRUE(settings->isWindow());

    // Ctrl+W typed into the active settings window closes it, not the main window.
    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == settings; }, 2000));
    // The key goes to the settings window, which must hide while the main window stays visible.
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(m_shell->mainWindow()->isVisible());

    // Ctrl+, from the main window opens it again.
    QApplication::setActiveWindow(m_shell->mainWindow());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == m_shell->mainWindow(); }, 2000));
    // Ctrl+, sent to the main window must show the same settings window again.
    QTest::keyClick(m_shell->mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(settings->isVisible());
}

// With no tab open, Close Tab hides the main window. SetUp's setQuitOnLastWindowClosed(false)
// keeps the test process running afterwards.
TEST_F(TavruneAppTest, CloseTabWithoutATabClosesTheMainWindow)
{
    m_shell->start();
    QApplication::setActiveWindow(m_shell->mainWindow());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == m_shell->mainWindow(); }, 2000));
    m_shell->closeTabAction()->trigger();
    EXPECT_FALSE(m_shell->mainWindow()->isVisible());
}

TEST_F(TavruneAppTest, BrowsingCommandsWorkOnTheTabs)
{
    // These tests need the test server; without TVR_TEST_PGHOST they are skipped rather than
    // failed.
    if (qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST"))
        GTEST_SKIP() << "TVR_TEST_PGHOST is not set: no test server";
    AppState *app = startConnecting();
    // This is checked straight after startConnecting, while the connection is still being made.
    EXPECT_FALSE(m_shell->newQueryTabAction()->isEnabled()); // still connecting
    // If the connection fails instead, the message carries its English error; value_or gives empty
    // text when there is none.
    ASSERT_TRUE(waitUntil([&] { return app->stage() == AppState::Stage::Browsing; }, 20000))
        << app->connectionError().value_or(InterfaceText{}).en.toStdString();
    EXPECT_TRUE(m_shell->newQueryTabAction()->isEnabled());
    EXPECT_TRUE(m_shell->searchTablesAction()->isEnabled());

    // The browsing stage may already have tabs, so the counts below are relative to this one.
    const qsizetype before = app->tabs().size();
    m_shell->newQueryTabAction()->trigger();
    ASSERT_EQ(app->tabs().size(), before + 1);

    // The spy is made before the trigger so it catches the change signal.
    QSignalSpy search(app, &AppState::sidebarSearchPresentedChanged);
    m_shell->searchTablesAction()->trigger();
    EXPECT_GE(search.count(), 1);

    // Ctrl+W in the active settings window closes that window, never the
    // selected tab of the main window behind it.
    m_shell->openSettings();
    SettingsView *settings = m_shell->settingsWindow();
    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == settings; }, 2000));
    // A tab is selected, so if Ctrl+W went to the main window by mistake the count would drop by
    // one.
    ASSERT_FALSE(app->selectedTabID().isNull());
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(app->tabs().size(), before + 1);
    EXPECT_TRUE(m_shell->mainWindow()->isVisible());
    QApplication::setActiveWindow(m_shell->mainWindow());
    // The main window must be active again before Close Tab, so the command acts on it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == m_shell->mainWindow(); }, 2000));

    // Close Tab closes only the selected tab and keeps the window open.
    const QUuid selected = app->selectedTabID();
    ASSERT_FALSE(selected.isNull());
    m_shell->closeTabAction()->trigger();
    EXPECT_EQ(app->tabs().size(), before);
    for (const BrowserTab &tab : app->tabs())
        EXPECT_NE(tab.id(), selected);
    EXPECT_TRUE(m_shell->mainWindow()->isVisible());
}

// Ctrl+T in the main window opens a query tab with the focus in its editor.
TEST_F(TavruneAppTest, CtrlTOpensAQueryTabReadyForTyping)
{
    // Like the test above, this needs the test server and is skipped without it.
    if (qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST"))
        GTEST_SKIP() << "TVR_TEST_PGHOST is not set: no test server";
    AppState *app = startConnecting();
    ASSERT_TRUE(waitUntil([&] { return app->stage() == AppState::Stage::Browsing; }, 20000))
        << app->connectionError().value_or(InterfaceText{}).en.toStdString();
    QMainWindow *window = m_shell->mainWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }, 2000));
    // Away from the editor first: the sidebar's search field.
    if (auto *search = window->findChild<QLineEdit *>())
        search->setFocus();

    const qsizetype before = app->tabs().size();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(app->tabs().size(), before + 1);
    // Focus must already be in the new tab's editor when keyClick returns; the test does not wait
    // for it.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QStringLiteral("sqlEditor"));
    // Typed text must reach the tab's query model at once.
    QTest::keyClicks(focus, QStringLiteral("select 1"));
    EXPECT_EQ(app->selectedTab()->queryModel()->sql(), QStringLiteral("select 1"));
}

// ASSERT_GE allows more windows after the first two; only the first two positions are checked.
TEST_F(TavruneAppTest, SnapshotOrderPutsMainThenSettings)
{
    m_shell->start();
    m_shell->openSettings();
    const QList<QWidget *> windows = m_shell->windowsInOrder();
    ASSERT_GE(windows.size(), 2);
    EXPECT_EQ(windows[0], m_shell->mainWindow());
    EXPECT_EQ(windows[1], m_shell->settingsWindow());
}

} // namespace

namespace {

// Works on the connection form's name field, shown before any connection. The wait requires that
// field to have the focus after start.
TEST_F(TavruneAppTest, TheEditGroupActsOnTheFocusedFieldOfTheWindow)
{
    m_shell->start();
    QMainWindow *window = m_shell->mainWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }, 2000));
    auto *name = window->findChild<QLineEdit *>(QStringLiteral("nameField"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }, 2000));
    QTest::keyClicks(name, QStringLiteral("Local"));

    using Command = EditCommands::Command;
    QAction *selectAll = m_shell->editCommands()->action(Command::SelectAll);
    QAction *cut = m_shell->editCommands()->action(Command::Cut);
    // Select All and Cut from the menu, then Ctrl+V typed into the window.
    selectAll->trigger();
    // Select All from the edit commands acts on the focused field of the active window.
    EXPECT_EQ(name->selectedText(), QStringLiteral("Local"));
    ASSERT_TRUE(cut->isEnabled());
    cut->trigger();
    EXPECT_TRUE(name->text().isEmpty());
    // After Cut the clipboard holds "Local", so the two pastes give "LocalLocal".
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(name->text(), QStringLiteral("LocalLocal"));
    EXPECT_EQ(QApplication::focusWidget(), name);
    // One Undo reverts only the last paste, taking "LocalLocal" back to "Local".
    m_shell->editCommands()->action(Command::Undo)->trigger();
    EXPECT_EQ(name->text(), QStringLiteral("Local"));
    // The form took each change as the user's edit.
    auto *form = window->findChild<ConnectionListView *>();
    ASSERT_NE(form, nullptr);
    // The draft matches the field's final text, so the form followed every change made by actions,
    // shortcuts and undo.
    EXPECT_EQ(form->draft().name, QStringLiteral("Local"));
}

TEST_F(TavruneAppTest, AboutShowsTheNameAndVersionInEitherLanguage)
{
    m_shell->start();
    m_shell->app()->setLanguage(AppLanguage::Zh);
    m_shell->aboutAction()->trigger();
    // The box is found by object name among the main window's children. The second trigger below
    // is expected to reuse this same object, since box is read again after it.
    auto *box = m_shell->mainWindow()->findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("关于 Tavrune"));
    // The text must be exactly the name, then "v", then three dot-separated numbers.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tavrune v\\d+\\.\\d+\\.\\d+$")).match(box->text()).hasMatch())
        << box->text().toStdString();
    EXPECT_EQ(box->informativeText(), QStringLiteral("PostgreSQL 桌面客户端。"));
    box->accept();
    m_shell->app()->setLanguage(AppLanguage::En);
    m_shell->aboutAction()->trigger();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Tavrune"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("A desktop client for PostgreSQL."));
    box->accept();
}

// Qt's own texts follow the interface language, and switch with it while
// they are shown: a message box's button, a field's context menu and the
// export's Save dialog with its replace question.
TEST_F(TavruneAppTest, QtsOwnTextsFollowTheInterfaceLanguage)
{
    m_shell->start();
    AppState *app = m_shell->app();
    app->setLanguage(AppLanguage::Zh);

    m_shell->aboutAction()->trigger();
    auto *box = m_shell->mainWindow()->findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    app->setLanguage(AppLanguage::En);
    // Polled rather than checked at once, so Qt's own button may be relabelled on a later event.
    EXPECT_TRUE(waitUntil([&] { return box->button(QMessageBox::Ok)->text() == QStringLiteral("OK"); }, 2000))
        << box->button(QMessageBox::Ok)->text().toStdString();
    box->accept();

    auto *name = m_shell->mainWindow()->findChild<QLineEdit *>(QStringLiteral("nameField"));
    ASSERT_NE(name, nullptr);
    // For each language, builds a fresh standard context menu and compares its first action.
    // section cuts the text at the tab, which drops the shortcut part.
    for (const auto &[language, undo] : {std::pair{AppLanguage::Zh, QStringLiteral("撤消(&U)")},
                                         std::pair{AppLanguage::En, QStringLiteral("&Undo")}}) {
        app->setLanguage(language);
        // createStandardContextMenu hands ownership to the caller, so unique_ptr deletes each
        // menu.
        std::unique_ptr<QMenu> menu(name->createStandardContextMenu());
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions().first()->text().section(QLatin1Char('\t'), 0, 0), undo);
    }

    // The Save dialog, opened as an export opens it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // An empty file under the name the dialog will select, so saving raises the replace question.
    const QString existing = folder.filePath(QStringLiteral("taken.csv"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Parented to the central widget, so Qt deletes it with the window.
    auto *exportMenu = new ExportMenu(app->exports(), m_shell->mainWindow()->centralWidget());
    // A minimal source with one column and one row, enough for the CSV export to open its Save
    // dialog.
    exportMenu->setSource([] {
        ExportSource source;
        source.columns = {QStringLiteral("a")};
        source.rowCount = [] { return qsizetype(1); };
        source.rows = [] { return Exporter::Rows(ResultRows{{QStringLiteral("1")}}); };
        source.fileBaseName = QStringLiteral("t");
        return source;
    });
    // Chinese is set before the export, so the dialog opens in Chinese.
    app->setLanguage(AppLanguage::Zh);

    // What the dialog showed, in each language: its title, the "Look in"
    // label, its two buttons, then the replace question and its buttons.
    struct Seen
    {
        QStringList dialog;
        QStringList question;
    };
    Seen chinese, english;
    // Advances 0 through 5. Steps 0–1 record the Chinese dialog and question, step 2 switches to
    // English, steps 3–4 record the English ones, and step 5 cancels the dialog.
    int step = 0;
    // The "Look in" label is read only if present. Buttons come from the first QDialogButtonBox
    // found, in its order: Save, then Cancel.
    const auto dialogTexts = [](QFileDialog *dialog) {
        QStringList texts{dialog->windowTitle()};
        if (auto *lookIn = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel")))
            texts << lookIn->text();
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        for (QAbstractButton *button : buttons ? buttons->buttons() : QList<QAbstractButton *>())
            texts << button->text();
        return texts;
    };
    const auto messageTexts = [](QMessageBox *question) {
        QStringList texts{question->text()};
        for (QAbstractButton *button : question->buttons())
            texts << button->text();
        // Sorting makes the list independent of button order; the checks below use contains and
        // filter anyway.
        texts.sort();
        return texts;
    };
    // The dialog runs its own event loop: a timer reads it and answers.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        auto *question = qobject_cast<QMessageBox *>(modal);
        // Steps below 2 fill chinese and the rest fill english; step 2 records nothing.
        Seen &seen = step < 2 ? chinese : english;
        if (dialog && (step == 0 || step == 3)) {
            if (step == 3 && dialog->windowTitle() != QStringLiteral("Save As"))
                return; // the switch reaches it on a later turn
            seen.dialog = dialogTexts(dialog);
            dialog->selectFile(existing);
            ++step;
            // Queued, so accept runs on a later turn of the dialog's loop, after this slot has
            // returned. Accepting with the existing file raises the replace question.
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        } else if (question && (step == 1 || step == 4)) {
            seen.question = messageTexts(question);
            ++step;
            // No keeps the Save dialog open, which step 2 and step 5 need.
            question->button(QMessageBox::No)->click();
        } else if (dialog && step == 2) {
            // Switches language while the dialog is still open. Step 3 then polls until its title
            // reads "Save As".
            app->setLanguage(AppLanguage::En);
            ++step;
        } else if (dialog && step == 5) {
            ++step;
            dialog->reject();
        }
    });
    // Started before the trigger, because trigger does not return until the dialog is closed. The
    // 20 ms ticks run inside the dialog's loop.
    driver.start(20);
    exportMenu->csvAction()->trigger();
    driver.stop();
    // 6 shows that every step ran, including the final reject.
    EXPECT_EQ(step, 6);

    EXPECT_EQ(chinese.dialog, (QStringList{QStringLiteral("另存为"), QStringLiteral("查找范围："),
                                           QStringLiteral("保存"), QStringLiteral("取消")}))
        << chinese.dialog.join(u'|').toStdString();
    // The question text plus its two buttons.
    ASSERT_EQ(chinese.question.size(), 3);
    EXPECT_TRUE(chinese.question.contains(QStringLiteral("是(&Y)"))) << chinese.question.join(u'|').toStdString();
    EXPECT_TRUE(chinese.question.contains(QStringLiteral("否(&N)")));
    // filter keeps the entries that contain the phrase, so exactly one text may hold it.
    EXPECT_TRUE(chinese.question.filter(QStringLiteral("您想要替换它吗？")).size() == 1)
        << chinese.question.join(u'|').toStdString();
    EXPECT_EQ(english.dialog, (QStringList{QStringLiteral("Save As"), QStringLiteral("Look in:"),
                                           QStringLiteral("Save"), QStringLiteral("Cancel")}))
        << english.dialog.join(u'|').toStdString();
    EXPECT_TRUE(english.question.contains(QStringLiteral("&Yes"))) << english.question.join(u'|').toStdString();
    EXPECT_TRUE(english.question.filter(QStringLiteral("Do you want to replace it?")).size() == 1);
}

TEST_F(TavruneAppTest, TheMainWindowComesBackWhereItWasLeft)
{
    m_shell->start();
    // A frame inside the screen that restart() must give back exactly.
    const QRect left(40, 30, 900, 560);
    m_shell->mainWindow()->setGeometry(left);
    ASSERT_TRUE(waitUntil([&] { return m_shell->mainWindow()->geometry() == left; }, 2000));
    // close() must succeed; the restarted shell is expected to reopen at this frame.
    ASSERT_TRUE(m_shell->mainWindow()->close());

    // Replacing m_shell destroys the old shell. processEvents lets the new window's placement
    // apply before its geometry is read.
    const auto restart = [this] {
        m_shell = std::make_unique<TavruneApp>();
        m_shell->start();
        QCoreApplication::processEvents();
        return m_shell->mainWindow()->geometry();
    };
    EXPECT_EQ(restart(), left);

    // Off every screen: centred on the primary screen at the size it had
    // (as far as the screen holds it). Smaller than the window allows: the
    // smallest size, where it was.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A frame 2000 px past the right edge of the primary screen's available area, so it lies off
    // that screen.
    m_shell->app()->preferences().setWindowFrame({ QRect(screen.right() + 2000, 40, 900, 560), false });
    QRect placed = restart();
    // The centres may differ by up to 4 px summed over x and y.
    EXPECT_LE((placed.center() - screen.center()).manhattanLength(), 4);
    // With a 1920x1040 available area, 900x560 stays 900x560. With a 700x400 area it is bounded to
    // 700x400, then raised to 800x500.
    EXPECT_EQ(placed.size(), QSize(900, 560).boundedTo(screen.size()).expandedTo(QSize(800, 500)));
    m_shell->app()->preferences().setWindowFrame({ QRect(20, 20, 300, 200), false });
    // 300x200 is below the smallest size: the position is kept and the size is raised to 800x500.
    EXPECT_EQ(restart(), QRect(20, 20, 800, 500));
}

TEST_F(TavruneAppTest, SettingsWindowOpensCentredOverTheMainWindowAndEscapeClosesIt)
{
    m_shell->start();
    QCoreApplication::processEvents();
    m_shell->settingsAction()->trigger();
    SettingsView *settings = m_shell->settingsWindow();
    ASSERT_TRUE(settings->isVisible());
    // The settings window offers no maximize button.
    EXPECT_FALSE(settings->windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_NE(settings->windowHandle(), nullptr);
    // The window must be transient for the main window, not a free-standing top-level.
    EXPECT_EQ(settings->windowHandle()->transientParent(), m_shell->mainWindow()->windowHandle());
    const QPoint offset = settings->frameGeometry().center() - m_shell->mainWindow()->frameGeometry().center();
    // The frame centres may differ by up to 2 px summed over x and y.
    EXPECT_LE(offset.manhattanLength(), 2);

    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == settings; }, 2000));
    // Escape must hide the settings window and leave the main window visible.
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(m_shell->mainWindow()->isVisible());
}

} // namespace
