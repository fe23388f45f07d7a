#pragma once

#include "models/AppSettings.h"
#include "viewmodels/RequestCoordinator.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class AppState;
class QuestionDialog;
class QWidget;
class StagedRowEdits;
class TableTabModel;

// Shows the questions of the application state's RequestCoordinator as
// window-modal QuestionDialogs over the window of host and hands the answers
// back (Escape is Cancel); reports a COMMIT or ROLLBACK that failed, or that
// found the connection gone. GUI thread only; a child of host.
class RequestPrompts : public QObject
{
    Q_OBJECT

public:
    RequestPrompts(AppState *app, QWidget *host);

    // The question open over window, if any.
    static QuestionDialog *openPrompt(const QWidget *window);
    // The dialog's object names, one per kind of question.
    static QString promptName(RequestCoordinator::QuestionKind kind);

    // What Commit would run, one block per table: its name, its staged row
    // changes (counted as rows, then their cells, deletions and new rows)
    // and, for the whole work, each staged structure statement.
    static QString stagedWorkList(const QList<std::shared_ptr<TableTabModel>> &tabs, AppLanguage language,
        RequestCoordinator::Scope scope = RequestCoordinator::Scope::AllWork);
    // "1 changed row (2 edited cells)".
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
