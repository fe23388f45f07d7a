#pragma once

#include <functional>

class AppState;
class QuestionDialog;
class QWidget;

// The question asked before the session ends (disconnecting, switching the
// database, closing the window, quitting) while a transaction that the user
// began is still open, since closing the connection would roll it back.
//
// ask() runs the action at once when no such transaction is open. Otherwise
// it opens a window-modal question over the window (Commit / Roll back /
// Cancel) and returns at once:
// - Commit sends COMMIT, Roll back sends ROLLBACK (each recorded in the
//   history); the action runs once that succeeded. A failure shows its error
//   over the window, and the action does not run: the connection stays.
// - Cancel (or Escape) does nothing: the connection and the transaction stay.
// While the chosen COMMIT or ROLLBACK is on its way, ask() does nothing: the
// answer already given acts once it ends.
// A failed transaction can only be rolled back: its Commit is disabled.
// GUI thread only. The action may run after the window or the state is gone;
// it must check what it uses.
class OpenTransactionPrompt
{
public:
    static void ask(AppState *app, QWidget *window, std::function<void()> action);

    // What every way of ending the session asks: the open transaction first,
    // then the staged work of every tab (StagedWorkPrompt), whose commit
    // could not run inside that transaction.
    static void askBeforeEndingSession(AppState *app, QWidget *window, std::function<void()> action);
    // Whether askBeforeEndingSession() would ask anything now.
    static bool sessionHasOpenWork(const AppState &app);

    // The question open over window, if any.
    static QuestionDialog *openPrompt(const QWidget *window);
};
