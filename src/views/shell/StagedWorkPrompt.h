#pragma once

#include "models/AppSettings.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

class AppState;
class QString;
class QuestionDialog;
class QWidget;
class TableTabModel;

// The question asked before an action would drop staged work: closing a
// table tab, disconnecting, switching the database, closing the window or
// quitting (a tab's row edits and structure changes), following a foreign
// key to a tab or running a tab's SQL bar (that tab's row edits only).
//
// ask() runs the action at once when nothing is staged. Otherwise it opens a
// window-modal question over the window (Commit / Discard / Cancel) that
// lists, per table, how many row changes are staged and every staged
// structure statement, since Commit runs them all; and returns at once:
// - Commit runs each tab's own commit of its row edits, then (in scope) the
//   apply of its structure changes, one tab after the other, and runs the
//   action only when all of them succeeded. The first failure stops there
//   and selects that tab, which shows the error; nothing is dropped.
// - Discard drops the staged work in scope of those tabs and runs the action.
// - Cancel (or Escape) does nothing.
// While one of those tabs is committing, the question waits for the commit to
// end and then asks about what is left (one such request at a time; others
// meanwhile are dropped).
// GUI thread only. The action may run after the window or the state is gone;
// it must check what it uses.
class StagedWorkPrompt
{
public:
    // What the action would drop.
    enum class Scope {
        AllWork, // row edits and structure changes
        RowEdits, // row edits only: structure changes are neither asked about nor touched
    };

    // The table tabs with staged work in scope: only the tab with id
    // onlyTab, or every open tab when onlyTab is null.
    static QList<std::shared_ptr<TableTabModel>> stagedTabs(
        const AppState &app, const QUuid &onlyTab = {}, Scope scope = Scope::AllWork);

    static void ask(AppState *app, const QUuid &onlyTab, QWidget *window, std::function<void()> action,
        Scope scope = Scope::AllWork);

    // What Commit would run, one block per table: its name, the count of its
    // staged row changes and each staged structure statement.
    static QString stagedWorkList(
        const QList<std::shared_ptr<TableTabModel>> &tabs, AppLanguage language, Scope scope = Scope::AllWork);

    // The question open over window, if any.
    static QuestionDialog *openPrompt(const QWidget *window);
};
