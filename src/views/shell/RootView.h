#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class QVBoxLayout;

// The main window's content. Shows the saved-connection list and form while
// the application state's stage is connections or connecting, and the browser
// while it is browsing. The screen that is no longer shown is destroyed with
// its input and presentation state, so returning from the browser to the
// connection list starts the form afresh with a new default connection.
//
// The questions asked before a request ends or drops work (RequestPrompts)
// are shown over its window.
//
// GUI thread only. The application state is not owned and must outlive this
// view.
class RootView : public QWidget
{
    Q_OBJECT

public:
    explicit RootView(AppState *app, QWidget *parent = nullptr);
    ~RootView() override;

    // The screen shown now: a ConnectionListView or a BrowserView.
    QWidget *currentScreen() const { return m_screen; }

Q_SIGNALS:
    // Emitted each time this view is shown; the application's start-up hooks
    // (update check, automatic connection, delayed settings window) hang here.
    void shown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStage();

    QPointer<AppState> m_app;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_screen = nullptr;
    bool m_browsing = false;
};
