#include "app/TavruneApp.h"

#include "app/AppIcon.h"
#include "app/AutomationHooks.h"
#include "app/SnapshotTimer.h"
#include "app/WindowFramePlacement.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "viewmodels/RequestCoordinator.h"
#include "views/shell/RootView.h"
#include "views/common/EditCommands.h"
#include "views/common/QtTranslation.h"
#include "views/style/SelectionColors.h"
#include "views/settings/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int initialWidth = 1100;
constexpr int initialHeight = 700;
// Small enough for a 1366 × 768 laptop with a panel or half of a tiled screen;
// every screen lays out without overlap at this size.
constexpr int minimumWidth = 800;
constexpr int minimumHeight = 500;

// A menu label with its Alt mnemonic: "&File" in English; Chinese labels
// carry the Latin letter after the text, "文件(&F)", as desktop menus there do.
// An "&" of the label itself is shown literally.
QString menuText(AppLanguage language, const char *en, const char *zh, QChar mnemonic)
{
    QString text = Language::pick(language, QString::fromUtf8(en), QString::fromUtf8(zh));
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (language == AppLanguage::Zh) {
        // The mnemonic goes before a trailing ellipsis: "设置(&S)…".
        const bool ellipsis = text.endsWith(QChar(0x2026));
        if (ellipsis)
            text.chop(1);
        return text + QStringLiteral("(&") + mnemonic.toUpper() + QLatin1Char(')')
            + (ellipsis ? QString(QChar(0x2026)) : QString());
    }
    const qsizetype at = text.indexOf(mnemonic, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.insert(at, QLatin1Char('&'));
    return text;
}

} // namespace

TavruneApp::TavruneApp() : TavruneApp(nullptr) {}

TavruneApp::TavruneApp(std::unique_ptr<AppState> app, QObject *parent)
    : QObject(parent)
    , m_app(app ? std::move(app) : std::make_unique<AppState>())
    , m_qtTranslation(std::make_unique<QtTranslation>())
{
    // Selected rows, menu entries and segments must read well focused or not.
    QApplication::setPalette(SelectionColors::legible(QApplication::palette()));

    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("Tavrune"));
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(initialWidth, initialHeight);
    // Where the user left it last time, if it was closed before.
    WindowFramePlacement::restore(window, m_app->preferences());
    m_mainWindow = window;

    auto *root = new RootView(m_app.get());
    window->setCentralWidget(root);
    m_rootView = root;
    m_hooks = new AutomationHooks(m_app.get(), root, [this] { openSettings(); });

    auto *settings = new SettingsView(m_app.get());
    settings->setObjectName(QStringLiteral("settingsWindow"));
    // A fixed-size window: title, close and minimise, no maximise.
    settings->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    m_settings = settings;
    // Closing it hands the keyboard back to the main window.
    settings->installEventFilter(this);

    buildMenus();
    // Closing the window asks about an open transaction, staged work and a
    // running export first.
    window->installEventFilter(this);
    connect(m_app->requests(), &RequestCoordinator::windowCloseApproved, this, &TavruneApp::closeApproved);

    connect(m_app.get(), &AppState::languageChanged, this, &TavruneApp::retranslate);
    connect(m_app.get(), &AppState::stageChanged, this, &TavruneApp::updateEnabled);
    retranslate();
    updateEnabled();
}

TavruneApp::~TavruneApp()
{
    // The windows go before the state they observe, unwatched: a window
    // being taken apart is no longer the type this filter knows it as.
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    if (m_settings)
        m_settings->removeEventFilter(this);
    delete m_settings.data();
    delete m_mainWindow.data();
}

QMainWindow *TavruneApp::mainWindow() const
{
    return m_mainWindow;
}

QWidget *TavruneApp::rootView() const
{
    return m_rootView;
}

SettingsView *TavruneApp::settingsWindow() const
{
    return m_settings;
}

void TavruneApp::buildMenus()
{
    QMenuBar *bar = m_mainWindow->menuBar();
    m_fileMenu = bar->addMenu(QString());
    m_editMenu = bar->addMenu(QString());
    m_helpMenu = bar->addMenu(QString());

    m_newQueryTabAction = m_fileMenu->addAction(QString());
    m_newQueryTabAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(m_newQueryTabAction, &QAction::triggered, this, [this] {
        if (m_app->stage() == AppState::Stage::Browsing)
            m_app->newQueryTab(std::nullopt);
    });

    m_closeTabAction = m_fileMenu->addAction(QString());
    m_closeTabAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(m_closeTabAction, &QAction::triggered, this, &TavruneApp::closeTab);

    m_fileMenu->addSeparator();
    m_settingsAction = m_fileMenu->addAction(QString());
    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settingsAction->setMenuRole(QAction::PreferencesRole);
    connect(m_settingsAction, &QAction::triggered, this, &TavruneApp::openSettings);

    m_fileMenu->addSeparator();
    m_quitAction = m_fileMenu->addAction(QString());
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setMenuRole(QAction::QuitRole);
    // An open transaction, staged work and a running export are asked about
    // first; the windows then close and the application ends.
    connect(m_quitAction, &QAction::triggered, m_app->requests(), &RequestCoordinator::quit);

    m_searchTablesAction = m_editMenu->addAction(QString());
    m_searchTablesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    connect(m_searchTablesAction, &QAction::triggered, this, [this] {
        if (m_app->stage() == AppState::Stage::Browsing)
            m_app->setSidebarSearchPresented(true);
    });
    // The standard text-editing group comes first, acting on the focused
    // field or editor.
    m_editCommands = new EditCommands(m_mainWindow);
    m_editCommands->addTo(m_editMenu, m_searchTablesAction);

    m_aboutAction = m_helpMenu->addAction(QString());
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, &TavruneApp::showAbout);

    // Moving between tabs, as browsers and editors do; the selection wraps
    // around at either end. Window actions without a menu entry.
    m_nextTabAction = new QAction(m_mainWindow);
    m_nextTabAction->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown) });
    connect(m_nextTabAction, &QAction::triggered, this, [this] { selectNeighbourTab(1); });
    m_mainWindow->addAction(m_nextTabAction);
    m_previousTabAction = new QAction(m_mainWindow);
    m_previousTabAction->setShortcuts({ QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp) });
    connect(m_previousTabAction, &QAction::triggered, this, [this] { selectNeighbourTab(-1); });
    m_mainWindow->addAction(m_previousTabAction);

    // Window shortcuts fire in every window that carries the action: these
    // two also belong to the settings window.
    m_settings->addAction(m_settingsAction);
    m_settings->addAction(m_closeTabAction);
    m_settings->addAction(m_quitAction);
    auto *escape = new QAction(m_settings);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(escape, &QAction::triggered, m_settings.data(), &QWidget::close);
    m_settings->addAction(escape);
}

void TavruneApp::retranslate()
{
    const AppLanguage language = m_app->language();
    m_qtTranslation->setLanguage(language);
    auto pick = [language](const char *en, const char *zh, char mnemonic) {
        return menuText(language, en, zh, QLatin1Char(mnemonic));
    };
    m_fileMenu->setTitle(pick("File", "文件", 'F'));
    m_editMenu->setTitle(pick("Edit", "编辑", 'E'));
    m_helpMenu->setTitle(pick("Help", "帮助", 'H'));
    m_aboutAction->setText(pick("About Tavrune", "关于 Tavrune", 'A'));
    using Command = EditCommands::Command;
    m_editCommands->action(Command::Undo)->setText(pick("Undo", "撤销", 'U'));
    m_editCommands->action(Command::Redo)->setText(pick("Redo", "重做", 'R'));
    m_editCommands->action(Command::Cut)->setText(pick("Cut", "剪切", 'T'));
    m_editCommands->action(Command::Copy)->setText(pick("Copy", "复制", 'C'));
    m_editCommands->action(Command::Paste)->setText(pick("Paste", "粘贴", 'P'));
    m_editCommands->action(Command::SelectAll)->setText(pick("Select All", "全选", 'A'));
    m_settingsAction->setText(pick("Settings…", "设置…", 'S'));
    m_newQueryTabAction->setText(pick("New Query Tab", "新建查询标签", 'N'));
    m_searchTablesAction->setText(pick("Search Tables", "搜索表", 'S'));
    m_closeTabAction->setText(pick("Close Tab", "关闭标签", 'C'));
    m_quitAction->setText(pick("Quit", "退出", 'Q'));
}

void TavruneApp::updateEnabled()
{
    const bool browsing = m_app->stage() == AppState::Stage::Browsing;
    m_newQueryTabAction->setEnabled(browsing);
    m_searchTablesAction->setEnabled(browsing);
}

void TavruneApp::start()
{
    m_mainWindow->show();
    QTimer::singleShot(0, this, &TavruneApp::finishLaunching);
}

void TavruneApp::finishLaunching()
{
    // The drawn icon at every size, for the window frame, the task switcher
    // and the dock or taskbar.
    if (qApp->windowIcon().isNull())
        qApp->setWindowIcon(AppIcon::icon());
    if (m_mainWindow) {
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    if (!m_snapshots)
        m_snapshots = SnapshotTimer::startIfRequested([this] { return windowsInOrder(); }, this);
}

QList<QWidget *> TavruneApp::windowsInOrder() const
{
    QList<QWidget *> out;
    if (m_mainWindow)
        out << m_mainWindow;
    if (m_settings)
        out << m_settings;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (out.contains(widget) || !widget->isWindow())
            continue;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)
            out << widget;
    }
    return out;
}

void TavruneApp::openSettings()
{
    if (!m_settings)
        return;
    if (!m_settings->isVisible() && m_mainWindow) {
        // Opens over the main window, centred, and stays with it.
        m_settings->winId();
        m_mainWindow->winId();
        if (QWindow *handle = m_settings->windowHandle())
            handle->setTransientParent(m_mainWindow->windowHandle());
        m_settings->adjustSize();
        QRect frame = m_settings->frameGeometry();
        frame.moveCenter(m_mainWindow->frameGeometry().center());
        m_settings->move(frame.topLeft());
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void TavruneApp::showAbout()
{
    if (!m_mainWindow)
        return;
    if (!m_about) {
        auto *box = new QMessageBox(m_mainWindow);
        box->setObjectName(QStringLiteral("aboutBox"));
        box->setWindowModality(Qt::WindowModal);
        box->setIconPixmap(AppIcon::icon().pixmap(64, 64));
        box->setStandardButtons(QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        m_about = box;
    }
    const AppLanguage language = m_app->language();
    m_about->setWindowTitle(Language::pick(language, QStringLiteral("About Tavrune"), QStringLiteral("关于 Tavrune")));
    m_about->setText(QStringLiteral("Tavrune v" TAVRUNE_VERSION));
    m_about->setInformativeText(Language::pick(language, QStringLiteral("A desktop client for PostgreSQL."),
        QStringLiteral("PostgreSQL 桌面客户端。")));
    m_about->open();
    m_about->raise();
    m_about->activateWindow();
}

bool TavruneApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_settings.data() && event->type() == QEvent::Hide) {
        // Not every window manager activates the window below a closing
        // one; the main window's focus widget, where the user worked, gets
        // the keyboard back with it.
        QWidget *active = QApplication::activeWindow();
        if (m_mainWindow && m_mainWindow->isVisible() && (!active || active == m_settings))
            m_mainWindow->activateWindow();
        return false;
    }
    if (event->type() != QEvent::Close || watched != m_mainWindow.data())
        return QObject::eventFilter(watched, event);
    if (!m_closeApproved) {
        // Approved at once when nothing stands in the way; otherwise the
        // window closes once the request has been answered and carried out.
        m_inCloseEvent = true;
        m_app->requests()->closeWindow();
        m_inCloseEvent = false;
    }
    if (!m_closeApproved) {
        event->ignore();
        return true;
    }
    m_closeApproved = false;
    // The window closes: it comes back here next time.
    WindowFramePlacement::save(m_mainWindow, m_app->preferences());
    event->accept();
    return QObject::eventFilter(watched, event);
}

void TavruneApp::closeApproved(bool quit)
{
    m_closeApproved = true;
    if (quit) {
        // Every window closes as its close button would, then the
        // application ends.
        QApplication::closeAllWindows();
        m_closeApproved = false;
        QApplication::quit();
    } else if (!m_inCloseEvent && m_mainWindow) {
        m_mainWindow->close();
    }
}

void TavruneApp::selectNeighbourTab(int step)
{
    if (m_app->stage() != AppState::Stage::Browsing)
        return;
    const QList<BrowserTab> &tabs = m_app->tabs();
    if (tabs.isEmpty())
        return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id() == m_app->selectedTabID())
            at = i;
    }
    const qsizetype count = tabs.size();
    const qsizetype next = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
    m_app->setSelectedTabID(tabs.at(next).id());
}

void TavruneApp::closeTab()
{
    // The settings window carries the command too: there it closes the
    // settings window, never a tab of the main window behind it.
    if (m_settings && QApplication::activeWindow() == m_settings) {
        m_settings->close();
        return;
    }
    if (m_app->stage() == AppState::Stage::Browsing && !m_app->selectedTabID().isNull()) {
        m_app->requests()->closeTab(m_app->selectedTabID());
        return;
    }
    if (QWidget *active = QApplication::activeWindow())
        active->close();
}
