#include "views/editor/SQLEditorView.h"
#include "views/editor/SQLTextEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QCompleter>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

ColumnInfo column(const char *name)
{
    ColumnInfo c;
    c.name = QString::fromUtf8(name);
    c.dataType = QStringLiteral("text");
    return c;
}

TableInfo table(const char *name, std::initializer_list<const char *> columns)
{
    TableInfo t;
    t.ref = {QStringLiteral("public"), QString::fromUtf8(name)};
    for (const char *c : columns)
        t.columns.append(column(c));
    return t;
}

QList<SchemaGroup> shopSchema()
{
    return {SchemaGroup{QStringLiteral("public"),
                        {table("users", {"id", "user_name", "email"}), table("orders", {"id", "user_id", "total"})}}};
}

class SQLEditorViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_editor.resize(500, 300);
        m_editor.setSchema(shopSchema());
        m_editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_editor));
        m_editor.textEdit()->setFocus();
    }

    void typeAtEnd(const QString &text)
    {
        m_editor.setText(text);
        m_editor.textEdit()->moveCursor(QTextCursor::End);
    }

    SQLTextEdit *edit() { return static_cast<SQLTextEdit *>(m_editor.textEdit()); }
    // A key where the window sends it: to the completion list while it is
    // open (which hands it on to the editor), else to the editor.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::activePopupWidget();
        QTest::keyClick(target ? target : edit(), key, modifiers);
    }
    // Sets the text with the caret at "|" and types the character before it,
    // which asks for completion there.
    void typeAtMarker(const QString &marked)
    {
        const qsizetype caret = marked.indexOf(QLatin1Char('|'));
        QString text = marked;
        text.remove(caret, 1);
        const QChar typed = text.at(caret - 1);
        text.remove(caret - 1, 1);
        m_editor.setText(text);
        QTextCursor cursor = m_editor.textEdit()->textCursor();
        cursor.setPosition(int(caret - 1));
        m_editor.textEdit()->setTextCursor(cursor);
        QTest::keyClicks(edit(), QString(typed));
    }
    QCompleter *completer() { return m_editor.findChild<QCompleter *>(); }
    QStringList shown() { return static_cast<QStringListModel *>(completer()->model())->stringList(); }
    bool popupShown() { return completer()->popup()->isVisible(); }

    SQLEditorView m_editor;
};

// Which keys ask for completion: a letter of any script, "_" and "." do;
// digits, blanks, Backspace and anything with Ctrl or Alt held do not.
TEST_F(SQLEditorViewTest, CompletionTriggers)
{
    struct KeyCase
    {
        const char *name;
        Qt::Key key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool asks;
    };
    const KeyCase cases[] = {
        {"letter", Qt::Key_S, QStringLiteral("s"), Qt::NoModifier, true},
        {"capital letter", Qt::Key_S, QStringLiteral("S"), Qt::ShiftModifier, true},
        {"letter of another script", Qt::Key_unknown, QStringLiteral("й"), Qt::NoModifier, true},
        {"underscore", Qt::Key_Underscore, QStringLiteral("_"), Qt::ShiftModifier, true},
        {"full stop", Qt::Key_Period, QStringLiteral("."), Qt::NoModifier, true},
        {"digit", Qt::Key_1, QStringLiteral("1"), Qt::NoModifier, false},
        {"space", Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, false},
        {"backspace", Qt::Key_Backspace, QString(), Qt::NoModifier, false},
        {"Ctrl shortcut", Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier, false},
        {"Alt shortcut", Qt::Key_F, QStringLiteral("f"), Qt::AltModifier, false},
        {"Ctrl+Space", Qt::Key_Space, QStringLiteral(" "), Qt::ControlModifier, false},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        typeAtEnd(QStringLiteral("SELECT * FROM users WHERE u"));
        QSignalSpy asked(edit(), &SQLTextEdit::completionRequested);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(edit(), &press);
        EXPECT_EQ(asked.count(), c.asks ? 1 : 0);
        if (!c.asks) {
            EXPECT_FALSE(popupShown());
        }
        m_editor.textEdit()->setFocus();
    }
}

TEST_F(SQLEditorViewTest, FullStopAfterATableOffersItsColumnsWithNoneChosen)
{
    typeAtEnd(QStringLiteral("SELECT users FROM users"));
    m_editor.textEdit()->moveCursor(QTextCursor::StartOfLine);
    for (int i = 0; i < 12; ++i)
        m_editor.textEdit()->moveCursor(QTextCursor::Right);
    QTest::keyClick(edit(), Qt::Key_Period);
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("id"), QStringLiteral("user_name"), QStringLiteral("email")}));
    ASSERT_TRUE(popupShown());
    EXPECT_FALSE(completer()->popup()->currentIndex().isValid());

    // The alias of a table works as well; a letter narrows the list.
    typeAtEnd(QStringLiteral("SELECT o.to FROM orders o"));
    m_editor.textEdit()->moveCursor(QTextCursor::StartOfLine);
    for (int i = 0; i < 11; ++i)
        m_editor.textEdit()->moveCursor(QTextCursor::Right);
    QTest::keyClick(edit(), Qt::Key_T);
    EXPECT_EQ(shown().value(0), QStringLiteral("total"));
}

TEST_F(SQLEditorViewTest, ChoosingACandidateReplacesThePartialWord)
{
    typeAtEnd(QStringLiteral("SELECT * FROM us"));
    QTest::keyClick(edit(), Qt::Key_E);
    ASSERT_TRUE(popupShown());
    ASSERT_EQ(shown().value(0), QStringLiteral("users"));
    QAbstractItemView *popup = completer()->popup();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(m_editor.text(), QStringLiteral("SELECT * FROM users"));
    EXPECT_FALSE(popupShown());
}

TEST_F(SQLEditorViewTest, ListIsCutToThirty)
{
    QList<TableInfo> tables;
    for (int i = 0; i < 45; ++i)
        tables.append(table(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(), {"id"}));
    m_editor.setSchema({SchemaGroup{QStringLiteral("public"), tables}});
    typeAtEnd(QStringLiteral("SELECT * FROM "));
    QTest::keyClick(edit(), Qt::Key_T);
    const QStringList list = shown();
    ASSERT_EQ(list.size(), SQLEditorView::maxCandidates);
    EXPECT_EQ(list.first(), QStringLiteral("t00"));
    EXPECT_EQ(list.last(), QStringLiteral("t29"));
}

TEST_F(SQLEditorViewTest, CtrlReturnRunsWithoutALineBreak)
{
    typeAtEnd(QStringLiteral("SELECT 1"));
    QSignalSpy runs(&m_editor, &SQLEditorView::runRequested);
    QSignalSpy edits(&m_editor, &SQLEditorView::textEdited);
    QTest::keyClick(edit(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(edit(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(runs.count(), 2);
    EXPECT_EQ(m_editor.text(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(edits.count(), 0);

    // The keypad's Enter is left to the text widget; plain Return breaks the line.
    QTest::keyClick(edit(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(runs.count(), 2);
    EXPECT_TRUE(m_editor.text().endsWith(QLatin1Char('\n')));
}

// Text set from outside replaces the text without reporting an edit (and the
// same text again changes nothing); what the user types is reported whole,
// and so is the selection.
TEST_F(SQLEditorViewTest, EditsAndSelectionAreReported)
{
    QSignalSpy edits(&m_editor, &SQLEditorView::textEdited);
    QSignalSpy selections(&m_editor, &SQLEditorView::selectionChanged);
    m_editor.setText(QStringLiteral("SELECT 1"));
    m_editor.textEdit()->moveCursor(QTextCursor::End);
    m_editor.setText(QStringLiteral("SELECT 1"));
    EXPECT_EQ(m_editor.textEdit()->textCursor().position(), 8);
    EXPECT_EQ(edits.count(), 0);

    QTest::keyClick(edit(), Qt::Key_2);
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("SELECT 12"));
    m_editor.textEdit()->undo();
    ASSERT_EQ(edits.count(), 2);
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("SELECT 1"));

    selections.clear();
    QTest::keyClick(edit(), Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_GE(selections.count(), 1);
    EXPECT_EQ(selections.last().at(0).value<qsizetype>(), 7);
    EXPECT_EQ(selections.last().at(1).value<qsizetype>(), 1);
}

TEST_F(SQLEditorViewTest, FontSize)
{
    EXPECT_EQ(m_editor.textEdit()->font().pointSizeF(), 13);
    m_editor.setFontSize(16);
    EXPECT_EQ(m_editor.textEdit()->font().pointSizeF(), 16);
    // Monospaced as the user sees it: every glyph advances as far, whatever
    // the font says of itself (Noto Sans Mono is not tagged monospaced).
    const QFontMetrics metrics(m_editor.textEdit()->font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("WWWW")))
        << QFontInfo(m_editor.textEdit()->font()).family().toStdString();
}

// Completion reads names and aliases from the statement around the caret
// only, with its ends found as the splitter finds them: a ";" inside a
// string, a comment spanning lines or a dollar body ends nothing.
TEST_F(SQLEditorViewTest, CompletionReadsOnlyTheStatementAtTheCaret)
{
    struct Case
    {
        const char *name;
        QString marked;
        QString first; // empty: nothing offered
    };
    const Case cases[] = {
        {"alias of an earlier statement", QStringLiteral("SELECT * FROM orders o;\nSELECT o.|"), QString()},
        {"alias of a later statement", QStringLiteral("SELECT o.|;\nSELECT * FROM orders o"), QString()},
        {"FROM after the caret", QStringLiteral("SELECT 1;\nSELECT o.to| FROM orders o;\nSELECT 2"),
         QStringLiteral("total")},
        {"columns of a table named elsewhere", QStringLiteral("SELECT * FROM users;\nSELECT user_n|"), QString()},
        {"columns of a table named here", QStringLiteral("SELECT 1;\nSELECT user_n| FROM users"),
         QStringLiteral("user_name")},
        {"semicolon in a string", QStringLiteral("SELECT * FROM orders o WHERE o.id = ';' AND o.to|"),
         QStringLiteral("total")},
        {"semicolon in a comment over lines",
         QStringLiteral("SELECT * FROM orders o /* one;\n two; */\n-- three;\nWHERE o.to|"), QStringLiteral("total")},
        {"semicolon in a dollar body", QStringLiteral("SELECT $x$ a;\nb; $x$, o.to| FROM orders o"),
         QStringLiteral("total")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        typeAtMarker(c.marked);
        EXPECT_EQ(shown().value(0), c.first);
        EXPECT_EQ(popupShown(), !c.first.isEmpty());
        press(Qt::Key_Escape);
    }
}

// With the list open, Return breaks the line unless the user moved to an
// entry; Tab takes the entry moved to, or the first one.
TEST_F(SQLEditorViewTest, ReturnBreaksTheLineUnlessAnEntryWasChosen)
{
    struct Case
    {
        const char *name;
        QList<Qt::Key> keys;
        QString text;
    };
    const Case cases[] = {
        {"Return", {Qt::Key_Return}, QStringLiteral("SELECT * FROM users\n")},
        {"keypad Enter", {Qt::Key_Enter}, QStringLiteral("SELECT * FROM users\n")},
        {"Tab", {Qt::Key_Tab}, QStringLiteral("SELECT * FROM users")},
        {"Down, Return", {Qt::Key_Down, Qt::Key_Return}, QStringLiteral("SELECT * FROM users")},
        {"Down, Down, Return", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return},
         QStringLiteral("SELECT * FROM public.users")},
        {"Down, Down, Tab", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Tab}, QStringLiteral("SELECT * FROM public.users")},
        {"Escape, Return", {Qt::Key_Escape, Qt::Key_Return}, QStringLiteral("SELECT * FROM users\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        typeAtEnd(QStringLiteral("SELECT * FROM user"));
        QTest::keyClick(edit(), Qt::Key_S);
        ASSERT_TRUE(popupShown());
        ASSERT_EQ(shown(), (QStringList{QStringLiteral("users"), QStringLiteral("public.users")}));
        for (Qt::Key key : c.keys)
            press(key);
        EXPECT_EQ(m_editor.text(), c.text);
        EXPECT_FALSE(popupShown());
    }

    // Typing on after the line break: the next word lands on its own line.
    typeAtEnd(QStringLiteral("SELECT * FROM user"));
    QTest::keyClick(edit(), Qt::Key_S);
    ASSERT_TRUE(popupShown());
    press(Qt::Key_Return);
    for (QChar c : QStringLiteral("WHERE")) {
        QWidget *target = QApplication::activePopupWidget();
        QTest::keyClicks(target ? target : edit(), QString(c));
    }
    EXPECT_EQ(m_editor.text(), QStringLiteral("SELECT * FROM users\nWHERE"));
}

TEST_F(SQLEditorViewTest, CompletionListUsesTheEditorsFontSize)
{
    m_editor.setFontSize(18);
    typeAtEnd(QStringLiteral("SELECT * FROM use"));
    QTest::keyClick(edit(), Qt::Key_R);
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(completer()->popup()->font().pointSizeF(), 18);
    EXPECT_EQ(completer()->popup()->font(), m_editor.textEdit()->font());
}

// Edits are reported as ranges; applied one after another to a copy of the
// text they give the editor's own text, whatever the edit: typing, line
// breaks (Return and Shift+Return), Backspace across a line, a pasted block,
// a no-break space, a selection deleted over lines, undo and redo, and
// edits at both ends of the text.
TEST_F(SQLEditorViewTest, EditRangesRebuildTheText)
{
    m_editor.setText(QStringLiteral("SELECT 1;\nSELECT 2;"));
    QString copy = m_editor.text();
    QObject::connect(&m_editor, &SQLEditorView::textReplaced, &m_editor,
                     [&copy](qsizetype position, qsizetype removed, const QString &inserted) {
                         copy.replace(position, removed, inserted);
                     });
    QPlainTextEdit *text = m_editor.textEdit();
    auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(copy, m_editor.text());
        EXPECT_EQ(m_editor.textLength(), m_editor.text().size());
    };
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit(), QStringLiteral(" x"));
    check("typing at the end");
    press(Qt::Key_Return);
    press(Qt::Key_Return, Qt::ShiftModifier);
    check("Return and Shift+Return");
    text->moveCursor(QTextCursor::Start);
    QTest::keyClicks(edit(), QStringLiteral("-- a\u00a0b"));
    check("typing at the start, a no-break space");
    press(Qt::Key_Escape);
    text->moveCursor(QTextCursor::Down);
    text->moveCursor(QTextCursor::StartOfLine);
    press(Qt::Key_Backspace);
    check("Backspace joining two lines");
    text->insertPlainText(QStringLiteral("INSERT INTO t VALUES (1);\r\nSELECT 'a\nb';\n"));
    check("a pasted block");
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(3);
    cursor.setPosition(int(m_editor.textLength()) - 2, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    press(Qt::Key_Delete);
    check("a selection deleted over lines");
    text->undo();
    check("undo");
    text->redo();
    check("redo");
    text->selectAll();
    press(Qt::Key_Backspace);
    check("everything deleted");
}

// The text comes back as it went in, whether set, pasted or typed: line
// breaks of every kind as "\n" (the editor keeps lines, not their endings),
// and a no-break space, U+2028 and a tab as they are.
TEST_F(SQLEditorViewTest, TextComesBackWithoutSubstitutions)
{
    const struct
    {
        const char *what;
        QString in;
        QString out;
    } cases[] = {
        { "CRLF", QStringLiteral("SELECT 1\r\nFROM t"), QStringLiteral("SELECT 1\nFROM t") },
        { "lone CR", QStringLiteral("SELECT 1\rFROM t"), QStringLiteral("SELECT 1\nFROM t") },
        { "paragraph separator", QStringLiteral("SELECT 1\u2029FROM t"), QStringLiteral("SELECT 1\nFROM t") },
        { "no-break space", QStringLiteral("SELECT 'a\u00a0b'"), QStringLiteral("SELECT 'a\u00a0b'") },
        { "line separator", QStringLiteral("SELECT 'a\u2028b'"), QStringLiteral("SELECT 'a\u2028b'") },
        { "tab", QStringLiteral("SELECT\t'a\tb'"), QStringLiteral("SELECT\t'a\tb'") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_editor.setText(c.in);
        EXPECT_EQ(m_editor.text(), c.out);
        m_editor.setText(QString());
        QString reported;
        const auto connection = QObject::connect(&m_editor, &SQLEditorView::textEdited, &m_editor,
            [&reported](const QString &text) { reported = text; });
        edit()->insertPlainText(c.in);
        EXPECT_EQ(m_editor.text(), c.out);
        EXPECT_EQ(reported, c.out);
        QObject::disconnect(connection);
    }
    // Typed, a no-break space stays one; Shift+Return is a plain line break.
    m_editor.setText(QString());
    QTest::keyClicks(edit(), QStringLiteral("a\u00a0b"));
    QTest::keyClick(edit(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(edit(), QStringLiteral("c"));
    EXPECT_EQ(m_editor.text(), QStringLiteral("a\u00a0b\nc"));
}

// The completion list opens under the line being typed and leaves that line
// readable, on the first line and further down the text.
TEST_F(SQLEditorViewTest, CompletionListOpensBelowTheTypedLine)
{
    for (const QString &before : { QString(), QStringLiteral("SELECT 1;\n\n\n") }) {
        SCOPED_TRACE(before.size());
        m_editor.setText(before);
        edit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit(), QStringLiteral("SELECT * FROM us"));
        ASSERT_TRUE(popupShown());
        const QRect caret = edit()->cursorRect();
        const QPoint lineBottom = edit()->viewport()->mapToGlobal(caret.bottomLeft());
        const QRect popup = completer()->popup()->geometry();
        EXPECT_GE(popup.top(), lineBottom.y()) << popup.top() << " " << lineBottom.y();
        EXPECT_LE(popup.top(), lineBottom.y() + caret.height());
        press(Qt::Key_Escape);
    }
}

// The editor between two buttons in a window of its own.
class SQLEditorInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QHBoxLayout(&window);
        before = new QPushButton(QStringLiteral("Before"));
        editor = new SQLEditorView;
        run = new QPushButton(QStringLiteral("Run"));
        layout->addWidget(before);
        layout->addWidget(editor);
        layout->addWidget(run);
        editor->setSchema(shopSchema());
        window.resize(600, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        focusEditor();
        completer = editor->findChild<QCompleter *>();
    }

    void focusEditor()
    {
        editor->textEdit()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor->textEdit(); }, 2000));
    }
    // Types a letter after a WHERE, which opens the completion list.
    void openList()
    {
        editor->setText(QStringLiteral("SELECT * FROM users WHERE "));
        editor->textEdit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor->textEdit(), QStringLiteral("u"));
        ASSERT_TRUE(completer->popup()->isVisible());
    }
    // A key where the window sends it: to the open list, else to the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::activePopupWidget();
        QTest::keyClick(target ? target : QApplication::focusWidget(), key, modifiers);
    }

    QWidget window;
    QPushButton *before = nullptr;
    SQLEditorView *editor = nullptr;
    QPushButton *run = nullptr;
    QCompleter *completer = nullptr;
};

// A click outside the open completion list closes the list and still
// reaches what it was aimed at (the Run button beside the editor), once.
TEST_F(SQLEditorInWindow, AClickOutsideTheListReachesTheButtonItWasAimedAt)
{
    QSignalSpy clicked(run, &QPushButton::clicked);
    openList();
    // Through the window, as the window system delivers it: the open list
    // sees the press first.
    const QPoint at = run->mapTo(&window, run->rect().center());
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, 2000));
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), run);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.count(), 1) << "delivered once";
}

// Tab indents and Ctrl+Tab is the window's, so F6 leaves the editor forward
// and Shift+F6 backward, with the list open or not; Escape still closes the
// list without leaving. The tooltip names the keys in either language.
TEST_F(SQLEditorInWindow, F6LeavesTheEditorWhichKeepsTabForIndenting)
{
    editor->setText(QStringLiteral("SELECT"));
    editor->textEdit()->moveCursor(QTextCursor::End);
    press(Qt::Key_Tab);
    EXPECT_EQ(editor->text(), QStringLiteral("SELECT\t"));
    EXPECT_EQ(QApplication::focusWidget(), editor->textEdit());

    press(Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), run);
    focusEditor();
    press(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);

    focusEditor();
    openList();
    press(Qt::Key_Escape);
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor->textEdit());
    openList();
    press(Qt::Key_F6);
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), run);
    EXPECT_EQ(editor->text(), QStringLiteral("SELECT * FROM users WHERE u")) << "the key typed nothing";

    const struct
    {
        AppLanguage language;
        QString tip;
    } tips[] = {
        {AppLanguage::En, QStringLiteral("Tab indents. F6 moves on to the next control, Shift+F6 back.")},
        {AppLanguage::Zh, QStringLiteral("Tab 键缩进。F6 移到下一个控件，Shift+F6 移回上一个。")},
    };
    for (const auto &t : tips) {
        editor->setLanguage(t.language);
        EXPECT_EQ(editor->textEdit()->toolTip(), t.tip);
    }
}

} // namespace
