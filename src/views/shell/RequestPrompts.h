#pragma once

#include "models/AppSettings.h"
#include "viewmodels/RequestCoordinator.h"

#include <QObject>
#include <QPointer>

class AppState;
class QuestionDialog;
class QWidget;
class StagedRowEdits;

// Shows the questions of the application state's RequestCoordinator as
// window-modal QuestionDialogs over the window of host and hands the answers
// back (Escape is Cancel); reports a COMMIT or ROLLBACK that failed, or that
// found the connection gone. GUI thread only; a child of host.
class RequestPrompts : public QObject
{
    Q_OBJECT

public:
    RequestPrompts(AppState *app, QWidget *host);

    // The dialogs are named stagedWorkPrompt, openTransactionPrompt,
    // commitAgainPrompt and exportRunningPrompt (its list: the files being
    // written). The staged-work list names each table, its staged
    // row changes (rowChangesLine()) and, when the request drops the whole
    // work, each staged structure statement.

    // The rows a commit changes, then the edited cells of the rows it
    // updates, its deletions and new rows: "1 changed row (2 edited cells)".
    static QString rowChangesLine(const StagedRowEdits &edits, AppLanguage language);

private:
    void refresh();
    void ask(const RequestCoordinator::Question &question);
    void showTransactionFailure(const RequestCoordinator::TransactionEndFailure &failure);
    void showRolledBackWithConnection();

    QPointer<AppState> m_app;
    QPointer<QWidget> m_host;
    QPointer<QuestionDialog> m_dialog;
};
