#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class AppState;
class AutomationHooks;
class EditCommands;
class QtTranslation;
class QMessageBox;
class QAction;
class QMainWindow;
class QMenu;
class QWidget;
class SettingsView;
class SnapshotTimer;

// The window application: owns the one AppState for the life of the process,
// the main window (menu bar and the root view that shows the connection list
// or the browser) and the settings window, and carries the four menu commands
// "Settings…" (Ctrl+,), "New Query Tab" (Ctrl+T), "Search Tables" (Ctrl+K)
// and "Close Tab" (Ctrl+W), File > Quit (Ctrl+Q), the standard text-editing
// group before Search Tables (EditCommands) and Help > About. The main window
// comes back at the frame it was closed with. Menu texts follow the interface language at once
// and carry Alt mnemonics in both languages. Ctrl+Tab / Ctrl+PgDown and
// Ctrl+Shift+Tab / Ctrl+PgUp select the next and previous tab of the main window.
// Ctrl+, and Ctrl+W also work while the settings window is active.
//
// GUI thread only; needs a QApplication.
class TavruneApp : public QObject
{
    Q_OBJECT

public:
    // Creates the application state (AppState() when none is given), the
    // main window with its menus and hooks, and the hidden settings window.
    TavruneApp();
    explicit TavruneApp(std::unique_ptr<AppState> app, QObject *parent = nullptr);
    ~TavruneApp() override;

    // Shows the main window, then finishes launching on the next turn of the
    // event loop: window icon, activation and the snapshot timer if asked.
    void start();

    AppState *app() const { return m_app.get(); }
    QMainWindow *mainWindow() const;
    QWidget *rootView() const;
    SettingsView *settingsWindow() const;
    AutomationHooks *hooks() const { return m_hooks; }

    QAction *settingsAction() const { return m_settingsAction; }
    QAction *newQueryTabAction() const { return m_newQueryTabAction; }
    QAction *searchTablesAction() const { return m_searchTablesAction; }
    QAction *closeTabAction() const { return m_closeTabAction; }
    QAction *quitAction() const { return m_quitAction; }
    QAction *nextTabAction() const { return m_nextTabAction; }
    QAction *previousTabAction() const { return m_previousTabAction; }
    QAction *aboutAction() const { return m_aboutAction; }
    EditCommands *editCommands() const { return m_editCommands; }
    QList<QMenu *> menus() const { return {m_fileMenu, m_editMenu, m_helpMenu}; }

    // The windows in their snapshot order: main window, settings window,
    // then any other visible top-level window.
    QList<QWidget *> windowsInOrder() const;

    void openSettings();
    // The About box: the application's name and version, window-modal.
    void showAbout();
    // Closes the settings window when it is the active window; otherwise the
    // selected tab while browsing (asking first about its staged work), else
    // the active window as its close button would.
    void closeTab();

protected:
    // The main window's close asks about an open transaction, staged work and
    // a running export first.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void retranslate();
    void updateEnabled();
    void finishLaunching();
    // Selects the tab step places after (before, when negative) the selected
    // one, wrapping around; while browsing only.
    void selectNeighbourTab(int step);
    // The request to close the main window (quit false) or to quit may go
    // ahead.
    void closeApproved(bool quit);

    std::unique_ptr<AppState> m_app;
    // Qt's own texts (standard buttons, file dialogs, context menus) follow
    // the interface language.
    std::unique_ptr<QtTranslation> m_qtTranslation;
    QPointer<QMainWindow> m_mainWindow;
    QPointer<QWidget> m_rootView;
    QPointer<SettingsView> m_settings;
    AutomationHooks *m_hooks = nullptr;
    SnapshotTimer *m_snapshots = nullptr;

    QMenu *m_fileMenu = nullptr;
    QMenu *m_editMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    EditCommands *m_editCommands = nullptr;
    QAction *m_aboutAction = nullptr;
    QPointer<QMessageBox> m_about;
    QAction *m_settingsAction = nullptr;
    QAction *m_newQueryTabAction = nullptr;
    QAction *m_searchTablesAction = nullptr;
    QAction *m_quitAction = nullptr;
    QAction *m_closeTabAction = nullptr;
    // The main window may close: its next close event goes through.
    bool m_closeApproved = false;
    // A close event of the main window is being handled.
    bool m_inCloseEvent = false;
    QAction *m_nextTabAction = nullptr;
    QAction *m_previousTabAction = nullptr;
};
