#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

// The standard text-editing group of a window's Edit menu: Undo, Redo, Cut,
// Copy, Paste and Select All with the platform's standard keys
// (QKeySequence::Undo, ...). Each command acts on the widget that has the
// keyboard focus in the window (or had it last, while a menu holds it): a
// line edit or a text editor is told directly; any other widget (a grid, a
// spin box) is given the command's standard key, so it does exactly what its
// own key does there, such as the grid copying its current cell.
//
// The keys never leave a widget that handles them itself: text widgets take
// their standard keys before window shortcuts, and a command given to another
// widget as a key is switched off while that key is delivered, so the window
// shortcut cannot catch it a second time. Commands are enabled as the target
// allows (a selection to copy, something to undo, an editable field to paste
// into), checked when the focus moves, when the target's text or selection
// changes, and when the menu opens; a widget that takes none of them
// disables the group. Paste, which asks the clipboard, is checked when the
// focus moves, when the menu opens and when the clipboard changes, never on
// a keystroke.
//
// The caller sets the texts. GUI thread only; the window must outlive it.
class EditCommands : public QObject
{
    Q_OBJECT

public:
    enum class Command { Undo, Redo, Cut, Copy, Paste, SelectAll };
    static constexpr Command all[] = { Command::Undo, Command::Redo, Command::Cut, Command::Copy, Command::Paste,
        Command::SelectAll };

    explicit EditCommands(QWidget *window);
    ~EditCommands() override;

    QAction *action(Command command) const;
    // Adds the group to menu (Undo, Redo | Cut, Copy, Paste, Select All)
    // before `before` (at the end when null) and checks the commands each
    // time the menu opens.
    void addTo(QMenu *menu, QAction *before = nullptr);

    // The widget the commands act on, or null.
    QWidget *target() const;
    void refreshEnabled();

private:
    // After an edit or a selection change of the target.
    void refreshExceptPaste();
    void perform(Command command);
    void focusChanged(QWidget *now);
    void follow(QWidget *widget);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_target;
    QList<QAction *> m_actions;
    QList<QMetaObject::Connection> m_targetConnections;
};
