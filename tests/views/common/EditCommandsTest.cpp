#include "views/common/EditCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Command = EditCommands::Command;

// A window with the kinds of widget the application has: a field, a text
// editor, a grid and a button, and the Edit group in its menu bar.
class EditCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *central = new QWidget;
        auto *row = new QHBoxLayout(central);
        field = new QLineEdit;
        editor = new QPlainTextEdit;
        grid = new QTableView;
        button = new QPushButton(QStringLiteral("Button"));
        model.setRowCount(3);
        model.setColumnCount(2);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("%1%2").arg(QChar(u'a' + c)).arg(r)));
        grid->setModel(&model);
        grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        for (QWidget *w : std::initializer_list<QWidget *> { field, editor, grid, button })
            row->addWidget(w);
        window.setCentralWidget(central);
        menu = window.menuBar()->addMenu(QStringLiteral("Edit"));
        commands = new EditCommands(&window);
        commands->addTo(menu);
        window.resize(1100, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QGuiApplication::clipboard()->clear();
    }

    void focus(QWidget *widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, 2000));
    }
    // The state of the six commands, in menu order, as "1" (on) and "0" (off).
    QString enabled() const
    {
        QString out;
        for (Command c : EditCommands::all)
            out += commands->action(c)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }
    void trigger(Command command)
    {
        // As the menu does: the commands are checked when it opens.
        Q_EMIT menu->aboutToShow();
        ASSERT_TRUE(commands->action(command)->isEnabled()) << int(command);
        commands->action(command)->trigger();
    }

    QMainWindow window;
    QStandardItemModel model;
    QLineEdit *field = nullptr;
    QPlainTextEdit *editor = nullptr;
    QTableView *grid = nullptr;
    QPushButton *button = nullptr;
    QMenu *menu = nullptr;
    EditCommands *commands = nullptr;
};

TEST_F(EditCommandsTest, TheMenuGroupHasTheStandardKeys)
{
    QStringList keys;
    for (QAction *a : menu->actions())
        keys << (a->isSeparator() ? QStringLiteral("|") : a->shortcut().toString());
    EXPECT_EQ(keys, (QStringList { QStringLiteral("Ctrl+Z"), QKeySequence(QKeySequence::Redo).toString(),
                        QStringLiteral("|"), QStringLiteral("Ctrl+X"), QStringLiteral("Ctrl+C"),
                        QStringLiteral("Ctrl+V"), QStringLiteral("Ctrl+A") }));
}

TEST_F(EditCommandsTest, CommandsActOnTheFocusedFieldOrEditor)
{
    struct Target
    {
        QWidget *widget;
        std::function<QString()> text;
        std::function<QString()> selection;
    };
    const Target targets[] = {
        { field, [this] { return field->text(); }, [this] { return field->selectedText(); } },
        { editor, [this] { return editor->toPlainText(); },
            [this] { return editor->textCursor().selectedText(); } },
    };
    for (const Target &t : targets) {
        SCOPED_TRACE(t.widget->metaObject()->className());
        focus(t.widget);
        QTest::keyClicks(t.widget, QStringLiteral("hello"));
        trigger(Command::SelectAll);
        EXPECT_EQ(t.selection(), QStringLiteral("hello"));
        trigger(Command::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
        trigger(Command::Cut);
        EXPECT_EQ(t.text(), QString());
        trigger(Command::Undo);
        EXPECT_EQ(t.text(), QStringLiteral("hello"));
        trigger(Command::Redo);
        EXPECT_EQ(t.text(), QString());
        trigger(Command::Paste);
        trigger(Command::Paste);
        EXPECT_EQ(t.text(), QStringLiteral("hellohello"));
        EXPECT_EQ(QApplication::focusWidget(), t.widget);
    }
}

TEST_F(EditCommandsTest, TextWidgetsKeepTheirOwnKeys)
{
    // A typed key is offered to the focused widget before the window's
    // shortcuts (as the window system delivers it): text widgets take their
    // own keys and the window's commands never fire.
    QList<QSignalSpy *> spies;
    for (Command c : EditCommands::all)
        spies << new QSignalSpy(commands->action(c), &QAction::triggered);
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier); };
    focus(editor);
    QTest::keyClicks(editor, QStringLiteral("select me"));
    press(Qt::Key_A);
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("select me"));
    press(Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("select me"));
    press(Qt::Key_X);
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    press(Qt::Key_Z);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("select me"));
    focus(field);
    press(Qt::Key_V);
    EXPECT_EQ(field->text(), QStringLiteral("select me"));
    for (QSignalSpy *spy : spies)
        EXPECT_EQ(spy->count(), 0);
    qDeleteAll(spies);
}

TEST_F(EditCommandsTest, TheGridCopiesItsCurrentCellByItsKeyAndByTheMenu)
{
    focus(grid);
    grid->setCurrentIndex(model.index(1, 1));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("b1"));
    EXPECT_EQ(QApplication::focusWidget(), grid);

    grid->setCurrentIndex(model.index(2, 0));
    trigger(Command::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a2"));
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    grid->clearSelection();
    trigger(Command::SelectAll);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    // The grid edits nothing by these commands.
    EXPECT_EQ(enabled(), QStringLiteral("000101"));
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(EditCommandsTest, EnabledCommandsFollowTheFocusedWidget)
{
    // Undo, Redo, Cut, Copy, Paste, Select All.
    focus(button);
    EXPECT_EQ(enabled(), QStringLiteral("000000"));
    focus(field);
    EXPECT_EQ(enabled(), QStringLiteral("000010"));
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(enabled(), QStringLiteral("100011"));
    field->selectAll();
    EXPECT_EQ(enabled(), QStringLiteral("101111"));
    // A hidden password is not copied out.
    field->setEchoMode(QLineEdit::Password);
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(enabled(), QStringLiteral("100011"));
    field->setEchoMode(QLineEdit::Normal);

    // A read-only text copies and selects, nothing more.
    editor->setPlainText(QStringLiteral("read only"));
    editor->setReadOnly(true);
    focus(editor);
    EXPECT_EQ(enabled(), QStringLiteral("000001"));
    editor->selectAll();
    EXPECT_EQ(enabled(), QStringLiteral("000101"));

    // The target stays while a menu has the focus.
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    EXPECT_EQ(commands->target(), editor);
    menu->hide();
}

// Paste asks the clipboard, which on X11 waits for the clipboard's owner:
// it is checked when the clipboard changes and when the menu opens, never on
// each keystroke.
TEST_F(EditCommandsTest, PasteFollowsTheClipboardAndTypingDoesNotAskIt)
{
    const auto pasteOn = [&] { return commands->action(Command::Paste)->isEnabled(); };
    QClipboard *clipboard = QGuiApplication::clipboard();
    focus(editor);
    EXPECT_FALSE(pasteOn());
    clipboard->setText(QStringLiteral("copied"));
    EXPECT_TRUE(QTest::qWaitFor(pasteOn, 2000));
    clipboard->clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pasteOn(); }, 2000));

    // A change the clipboard does not announce shows once the menu opens,
    // not after a keystroke.
    clipboard->blockSignals(true);
    clipboard->setText(QStringLiteral("unannounced"));
    clipboard->blockSignals(false);
    QTest::keyClicks(editor, QStringLiteral("ab"));
    EXPECT_TRUE(commands->action(Command::Undo)->isEnabled());
    EXPECT_FALSE(pasteOn());
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(pasteOn());
    trigger(Command::Paste);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abunannounced"));
}

} // namespace
