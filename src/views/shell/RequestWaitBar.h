#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class ProgressSpinner;
class QLabel;
class QPushButton;

// A strip above the selected tab, or above the connection form, while
// requests wait for work on its way (a commit, a structure apply, a file
// export, or the commit or COMMIT an answer started):
// what is awaited and, in order, what follows once it ends; "Don't Wait"
// drops those requests (the work goes on). Follows the application state's
// RequestCoordinator and language; hidden while nothing waits.
// GUI thread only.
class RequestWaitBar : public QWidget
{
    Q_OBJECT

public:
    explicit RequestWaitBar(AppState *app, QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_text; }
    QPushButton *stopButton() const { return m_stop; }
    // The text shown while requests wait; empty while none does.
    QString waitingText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<AppState> m_app;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_stop = nullptr;
};
