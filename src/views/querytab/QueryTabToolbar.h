#pragma once

#include "models/AppSettings.h"

#include <QWidget>

class ProgressSpinner;
class QLabel;
class QToolButton;

// The strip above a query tab's editor: Run (Stop while a run is under way),
// History, a spinner while running, a slot for the export menu and the
// status text. It holds no state of the run; the tab view sets what it
// shows and listens to its buttons. No control has a shortcut and none is
// ever disabled. GUI thread only.
class QueryTabToolbar : public QWidget
{
    Q_OBJECT

public:
    explicit QueryTabToolbar(QWidget *parent = nullptr);

    void setLanguage(AppLanguage language);
    // Stop and the spinner while running, Run otherwise.
    void setRunning(bool running);
    void setStatusText(const QString &text);
    // Places a widget (the export menu) between the spinner and the status
    // text; the toolbar takes it over.
    void addTrailingWidget(QWidget *widget);

    QToolButton *historyButton() const { return m_history; }

Q_SIGNALS:
    void runClicked();
    void stopClicked();
    void historyClicked();

private:
    QToolButton *m_run = nullptr;
    QToolButton *m_stop = nullptr;
    QToolButton *m_history = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
};
