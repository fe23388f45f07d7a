#pragma once

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

class AppState;
class QMessageBox;
class QWidget;
class TableTabModel;

// The question asked before an action would drop staged work: closing a
// table tab, disconnecting, switching the database, closing the window or
// quitting. Staged work is a table tab's staged row edits or staged
// structure changes.
//
// ask() runs the action at once when nothing is staged. Otherwise it opens a
// window-modal message box over the window (Commit / Discard / Cancel) and
// returns at once:
// - Commit runs each tab's own commit of its row edits, then the apply of its
//   structure changes, one tab after the other, and runs the action only when
//   all of them succeeded. The first failure stops there and selects that tab,
//   which shows the error; nothing is dropped.
// - Discard drops the staged work of those tabs and runs the action.
// - Cancel (or Escape) does nothing.
// GUI thread only. The action may run after the window or the state is gone;
// it must check what it uses.
class StagedWorkPrompt
{
public:
    // The table tabs with staged work: only the tab with id onlyTab, or every
    // open tab when onlyTab is null.
    static QList<std::shared_ptr<TableTabModel>> stagedTabs(const AppState &app, const QUuid &onlyTab = {});

    static void ask(AppState *app, const QUuid &onlyTab, QWidget *window, std::function<void()> action);

    // The question open over window, if any.
    static QMessageBox *openPrompt(const QWidget *window);
};
