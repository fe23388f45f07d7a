/*
 * Asks whether to commit or roll back an open transaction before the session ends. ask() runs the
 * action at once when no transaction is open; otherwise it opens a QuestionDialog whose Commit or
 * Roll Back answer starts the endThenAct coroutine. The coroutine awaits
 * AppState::endTransaction(), then either shows a failure box or runs the action. The file-level
 * endingTransaction flag makes ask() drop requests while an answer is being carried out.
 * askBeforeEndingSession() chains the staged-work question behind this one.
 */
#include "views/shell/OpenTransactionPrompt.h"

#include "viewmodels/AppState.h"
#include "views/common/QuestionDialog.h"
#include "views/shell/StagedWorkPrompt.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <QCoro/QCoroTask>

namespace {

// openPrompt() uses this object name to find a question already open over a window.
const auto promptName = QStringLiteral("openTransactionPrompt");

// A COMMIT or ROLLBACK chosen in the question is on its way: the state still
// reads the transaction as open until it is answered, and a second question
// meanwhile would send a second one and act twice.
bool endingTransaction = false;

// The unknown-outcome heading wins over commit or rollback; the "connection stays open" line is
// added only when the outcome is known.
void showFailure(QWidget *window, AppLanguage language, bool commit, const AppState::TransactionEndFailure &failure)
{
    // A COMMIT cut off with the connection may have committed: the session
    // is gone, and only the data can tell.
    const QString heading = failure.outcomeUnknown
        ? Language::pick(language, QStringLiteral("The outcome of the commit is unknown."), QStringLiteral("提交结果未知。"))
        : commit ? Language::pick(language, QStringLiteral("The transaction could not be committed."),
                       QStringLiteral("无法提交事务。"))
                 : Language::pick(language, QStringLiteral("The transaction could not be rolled back."),
                       QStringLiteral("无法回滚事务。"));
    auto *box = new QMessageBox(QMessageBox::Warning, window ? window->windowTitle() : QString(), heading,
        QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("transactionFailure"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(failure.outcomeUnknown ? failure.message
                                                   : failure.message + QStringLiteral("\n\n")
            + Language::pick(language, QStringLiteral("The connection stays open."), QStringLiteral("连接保持打开。")));
    // Non-blocking: open() returns at once and the box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Takes QPointers by value because the coroutine resumes after the caller has returned, and the
// state or window may be gone by then.
QCoro::Task<> endThenAct(QPointer<AppState> app, QPointer<QWidget> window, bool commit, std::function<void()> action)
{
    endingTransaction = true;
    const std::optional<AppState::TransactionEndFailure> failure = co_await app->endTransaction(commit);
    // Cleared whatever the result, so the next ask() is not blocked.
    endingTransaction = false;
    if (!app)
        co_return;
    if (failure) {
        showFailure(window, app->language(), commit, *failure);
        co_return;
    }
    // Reached only after the COMMIT or ROLLBACK succeeded.
    action();
}

} // namespace

QuestionDialog *OpenTransactionPrompt::openPrompt(const QWidget *window)
{
    return QuestionDialog::openOver(window, promptName);
}

bool OpenTransactionPrompt::sessionHasOpenWork(const AppState &app)
{
    // A failed transaction also counts, since any state other than None is open work.
    return app.openTransaction() != SessionTransaction::None || !StagedWorkPrompt::stagedTabs(app).isEmpty();
}

void OpenTransactionPrompt::askBeforeEndingSession(AppState *app, QWidget *window, std::function<void()> action)
{
    const QPointer<AppState> state(app);
    const QPointer<QWidget> over(window);
    // The staged-work question comes only once the transaction question has run the action, either
    // at once or after a successful end.
    ask(app, window, [state, over, action] {
        if (state)
            StagedWorkPrompt::ask(state, {}, over, action);
    });
}

void OpenTransactionPrompt::ask(AppState *app, QWidget *window, std::function<void()> action)
{
    // During a pending COMMIT or ROLLBACK the request is dropped and its action never runs.
    if (!app || endingTransaction)
        return;
    const SessionTransaction transaction = app->openTransaction();
    if (transaction == SessionTransaction::None) {
        action();
        return;
    }
    // One question at a time: the open one answers for this request too.
    if (openPrompt(window) || StagedWorkPrompt::openPrompt(window))
        return;

    const AppLanguage language = app->language();
    // For a failed transaction Commit is disabled and Cancel is the default, so Enter cannot roll
    // anything back.
    const bool failed = transaction == SessionTransaction::Failed;
    auto *box = new QuestionDialog(window, promptName);
    box->setHeadline(failed ? Language::pick(language, QStringLiteral("Roll back the failed transaction?"),
                                  QStringLiteral("回滚出错的事务吗？"))
                            : Language::pick(language, QStringLiteral("Commit the open transaction?"),
                                  QStringLiteral("提交未结束的事务吗？")));
    box->setMessage(failed
            ? Language::pick(language,
                  QStringLiteral("A transaction begun with BEGIN failed and is still open on this connection. Its "
                                 "changes cannot be committed, only rolled back; ending the connection rolls it back."),
                  QStringLiteral("此连接上用 BEGIN 开始的事务已出错且尚未结束。其修改无法提交，只能回滚；"
                                 "结束连接会将其回滚。"))
            : Language::pick(language,
                  QStringLiteral("A transaction begun with BEGIN is still open on this connection, and ending the "
                                 "connection would roll it back. Commit keeps its changes; Roll back undoes them."),
                  QStringLiteral("此连接上用 BEGIN 开始的事务尚未结束，结束连接会将其回滚。"
                                 "“提交”保留其修改；“回滚”撤销它们。")));
    QPushButton *commit = box->addButton(Language::pick(language, QStringLiteral("Commit"), QStringLiteral("提交")),
        QStringLiteral("commitButton"), QDialogButtonBox::AcceptRole);
    commit->setEnabled(!failed);
    QPushButton *rollback = box->addButton(
        Language::pick(language, QStringLiteral("Roll Back"), QStringLiteral("回滚")), QStringLiteral("rollbackButton"),
        QDialogButtonBox::DestructiveRole);
    QPushButton *cancel = box->addButton(Language::pick(language, QStringLiteral("Cancel"), QStringLiteral("取消")),
        QStringLiteral("cancelButton"), QDialogButtonBox::RejectRole);
    box->setDefaultButton(failed ? cancel : commit);
    box->setAttribute(Qt::WA_DeleteOnClose);

    // The answer is acted on once the box has closed, so the action never
    // closes a window under its own open question.
    const QPointer<AppState> state(app);
    const QPointer<QWidget> over(window);
    // Using the box as context drops the connection when the box is deleted. Cancel and Escape
    // leave clickedButton() unequal to both choices, so nothing happens.
    QObject::connect(box, &QDialog::finished, box, [=] {
        QAbstractButton *clicked = box->clickedButton();
        if (!state || (clicked != commit && clicked != rollback))
            return;
        // Commit maps to true and Roll Back to false.
        endThenAct(state, over, clicked == commit, action);
    });
    box->open();
}
