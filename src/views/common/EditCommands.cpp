/*
 * Routes the six standard edit commands of one window to the widget that holds its focus, or that
 * held it last while a menu or another window has it. The constructor makes one window-wide
 * QAction per command and then follows the application's focus changes. follow() records the new
 * target and connects its text and selection signals, so the actions' enabled state keeps up with
 * it. allows() works out what each command may do for that widget. perform() calls line edits and
 * text editors directly and gives any other widget the command's standard key.
 */
#include "views/common/EditCommands.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

namespace {

using Command = EditCommands::Command;

// The UnknownKey after the switch is reached only by a value outside the enum, and perform() then
// finds no binding and does nothing.
QKeySequence::StandardKey standardKey(Command command)
{
    switch (command) {
    case Command::Undo:
        return QKeySequence::Undo;
    case Command::Redo:
        return QKeySequence::Redo;
    case Command::Cut:
        return QKeySequence::Cut;
    case Command::Copy:
        return QKeySequence::Copy;
    case Command::Paste:
        return QKeySequence::Paste;
    case Command::SelectAll:
        return QKeySequence::SelectAll;
    }
    return QKeySequence::UnknownKey;
}

// What the target allows, command by command.
struct Allowed
{
    bool undo = false;
    bool redo = false;
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool selectAll = false;

    // A value outside the enum reads as not allowed.
    bool of(Command command) const
    {
        switch (command) {
        case Command::Undo:
            return undo;
        case Command::Redo:
            return redo;
        case Command::Cut:
            return cut;
        case Command::Copy:
            return copy;
        case Command::Paste:
            return paste;
        case Command::SelectAll:
            return selectAll;
        }
        return false;
    }
};

// The two text editors share their commands' names but no base class.
// Whether they can paste asks the clipboard (on X11 a round trip to the
// clipboard's owner), so only when askClipboard says.
template<typename Editor> Allowed editorAllows(const Editor *editor, bool askClipboard)
{
    // Cut and the undo commands need a writable editor, while Copy needs only a selection, so a
    // read-only editor still copies. Select All needs a non-empty document whether or not the
    // editor is read-only. Paste is false whenever askClipboard is false, so the clipboard is
    // never asked then.
    const bool editable = !editor->isReadOnly();
    const bool selection = editor->textCursor().hasSelection();
    const QTextDocument *document = editor->document();
    return { editable && document->isUndoAvailable(), editable && document->isRedoAvailable(), editable && selection,
        selection, editable && askClipboard && editor->canPaste(), !document->isEmpty() };
}

// Line edits and both text editors name the six commands alike.
template<typename Editor> void performOn(Editor *editor, Command command)
{
    switch (command) {
    case Command::Undo:
        editor->undo();
        break;
    case Command::Redo:
        editor->redo();
        break;
    case Command::Cut:
        editor->cut();
        break;
    case Command::Copy:
        editor->copy();
        break;
    case Command::Paste:
        editor->paste();
        break;
    case Command::SelectAll:
        editor->selectAll();
        break;
    }
}

Allowed allows(const QWidget *widget, bool askClipboard = true)
{
    // A missing or disabled widget allows nothing, which disables the whole group.
    if (!widget || !widget->isEnabled())
        return {};
    if (const auto *field = qobject_cast<const QLineEdit *>(widget)) {
        const bool editable = !field->isReadOnly();
        // A hidden password is never copied out, as the field's own keys do.
        const bool shown = field->echoMode() == QLineEdit::Normal;
        const bool selection = field->hasSelectedText();
        // Paste follows only whether the line edit is editable; the clipboard is not asked here,
        // so askClipboard makes no difference for line edits.
        return { editable && field->isUndoAvailable(), editable && field->isRedoAvailable(),
            editable && shown && selection, shown && selection, editable, !field->text().isEmpty() };
    }
    if (const auto *editor = qobject_cast<const QPlainTextEdit *>(widget))
        return editorAllows(editor, askClipboard);
    if (const auto *editor = qobject_cast<const QTextEdit *>(widget))
        return editorAllows(editor, askClipboard);
    if (const auto *view = qobject_cast<const QAbstractItemView *>(widget)) {
        // An item view copies its current cell and selects all rows when it
        // selects more than one; it edits nothing itself.
        const QAbstractItemView::SelectionMode mode = view->selectionMode();
        Allowed allowed;
        // Copy needs a valid current index; without one the view has no cell to copy.
        allowed.copy = view->currentIndex().isValid();
        allowed.selectAll = mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection
            || mode == QAbstractItemView::ContiguousSelection;
        return allowed;
    }
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    // Spin boxes and editable combo boxes get all six commands enabled, and their own key handling
    // decides what each does. They are neither line edits nor text editors, so perform() sends
    // them the key.
    if (qobject_cast<const QAbstractSpinBox *>(widget) || (combo && combo->isEditable()))
        return { true, true, true, true, true, true };
    return {};
}

// Menus and the menu bar hold the focus only while the user picks a command.
bool isMenu(const QWidget *widget)
{
    return qobject_cast<const QMenu *>(widget) || qobject_cast<const QMenuBar *>(widget);
}

} // namespace

EditCommands::EditCommands(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // The order of all matches the enum's values, so the action for a command lands at index
    // int(command), which action() relies on.
    for (Command command : all) {
        auto *action = new QAction(window);
        action->setShortcuts(standardKey(command));
        // The window's shortcut, so another window's own keys stay its own.
        action->setShortcutContext(Qt::WindowShortcut);
        // The command is captured by value, so each action performs its own command.
        QObject::connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        window->addAction(action);
        m_actions << action;
    }
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::refreshEnabled);
    // Sets the target and the enabled state from the focus that exists now, before any focus
    // change arrives.
    focusChanged(QApplication::focusWidget());
}

EditCommands::~EditCommands()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_targetConnections))
        QObject::disconnect(connection);
}

QAction *EditCommands::action(Command command) const
{
    // Indexes by enum value; this holds only because the constructor appends the actions in the
    // order of all.
    return m_actions.at(int(command));
}

void EditCommands::addTo(QMenu *menu, QAction *before)
{
    menu->insertActions(before, { action(Command::Undo), action(Command::Redo) });
    // Separates Undo and Redo from the clipboard commands.
    menu->insertSeparator(before);
    menu->insertActions(
        before, { action(Command::Cut), action(Command::Copy), action(Command::Paste), action(Command::SelectAll) });
    // A closing separator is added only when items follow; at the end of the menu it would trail.
    if (before)
        menu->insertSeparator(before);
    QObject::connect(menu, &QMenu::aboutToShow, this, &EditCommands::refreshEnabled);
}

QWidget *EditCommands::target() const
{
    QWidget *focus = QApplication::focusWidget();
    // The live focus wins when it is in this window and is not a menu. Otherwise the last followed
    // target is used, but only while it still exists (m_target is a QPointer) and still belongs to
    // the window.
    if (focus && m_window && focus->window() == m_window && !isMenu(focus))
        return focus;
    if (m_target && m_window && m_target->window() == m_window)
        return m_target;
    return nullptr;
}

void EditCommands::focusChanged(QWidget *now)
{
    // A null focus, a focus in another window or a focus on a menu leaves the target as it is.
    // Only the enabled state is checked again.
    if (!now || !m_window || now->window() != m_window || isMenu(now)) {
        // The focus went to a menu or another window: the target stays.
        refreshEnabled();
        return;
    }
    follow(now);
}

void EditCommands::follow(QWidget *widget)
{
    // Refocusing the same widget skips reconnecting, so its signals are never connected twice.
    if (widget != m_target) {
        for (const QMetaObject::Connection &connection : std::as_const(m_targetConnections))
            QObject::disconnect(connection);
        m_targetConnections.clear();
        // The old target's connections are dropped first, so a widget that lost the focus no
        // longer refreshes the actions.
        m_target = widget;
        // Typing changes what there is to undo, cut, copy and select, never
        // what the clipboard holds: Paste keeps its state.
        const auto refresh = [this] { refreshExceptPaste(); };
        if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            m_targetConnections << QObject::connect(field, &QLineEdit::textChanged, this, refresh)
                                << QObject::connect(field, &QLineEdit::selectionChanged, this, refresh);
        } else if (auto *editor = qobject_cast<QPlainTextEdit *>(widget)) {
            m_targetConnections << QObject::connect(editor, &QPlainTextEdit::undoAvailable, this, refresh)
                                << QObject::connect(editor, &QPlainTextEdit::redoAvailable, this, refresh)
                                << QObject::connect(editor, &QPlainTextEdit::copyAvailable, this, refresh)
                                << QObject::connect(editor, &QPlainTextEdit::textChanged, this, refresh);
        } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
            m_targetConnections << QObject::connect(rich, &QTextEdit::undoAvailable, this, refresh)
                                << QObject::connect(rich, &QTextEdit::redoAvailable, this, refresh)
                                << QObject::connect(rich, &QTextEdit::copyAvailable, this, refresh)
                                << QObject::connect(rich, &QTextEdit::textChanged, this, refresh);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->selectionModel()) {
            m_targetConnections << QObject::connect(
                view->selectionModel(), &QItemSelectionModel::currentChanged, this, refresh);
        }
    }
    refreshEnabled();
}

void EditCommands::refreshEnabled()
{
    const Allowed allowed = allows(target());
    for (Command command : all)
        action(command)->setEnabled(allowed.of(command));
}

void EditCommands::refreshExceptPaste()
{
    // Passing false keeps the clipboard out of this check, and the Paste action is left as it is.
    const Allowed allowed = allows(target(), false);
    for (Command command : all) {
        if (command != Command::Paste)
            action(command)->setEnabled(allowed.of(command));
    }
}

void EditCommands::perform(Command command)
{
    QWidget *widget = target();
    // Checks again at run time, including the clipboard, so a shortcut fired on a stale enabled
    // state does nothing.
    if (!widget || !allows(widget).of(command))
        return;
    if (auto *field = qobject_cast<QLineEdit *>(widget)) {
        performOn(field, command);
    } else if (auto *editor = qobject_cast<QPlainTextEdit *>(widget)) {
        performOn(editor, command);
    } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
        performOn(rich, command);
    } else {
        // The widget's own key. A key sent from here is offered to the window
        // shortcuts first, so this command is off while it is delivered.
        const QList<QKeySequence> keys = QKeySequence::keyBindings(standardKey(command));
        if (keys.isEmpty())
            return;
        // Only the first key of the first binding is sent.
        const QKeyCombination key = keys.first()[0];
        QAction *self = action(command);
        // While disabled, this action cannot match the key as a window shortcut, so the key goes
        // to the widget rather than coming back to perform().
        self->setEnabled(false);
        // The widget may be deleted while it handles the press, so the release is sent only when
        // it still exists.
        const QPointer<QWidget> receiver(widget);
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        QCoreApplication::sendEvent(receiver, &press);
        if (receiver) {
            QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
            QCoreApplication::sendEvent(receiver, &release);
        }
        // Enabled again unconditionally; the refreshEnabled() that follows sets the real state.
        self->setEnabled(true);
    }
    refreshEnabled();
}
