/*
 * Drives the cell detail sheet through a Viewer fixture, which opens it over a shown window, finds
 * its widgets by object name and records every value passed to the apply callback. The tests cover
 * when the pretty JSON page is offered and shown, JsonPrettyText::pretty's exact output and
 * rejections, and copy and apply in each mode. They also cover NULL values, read-only and
 * Chinese-language sheets, the initial focus, closing without saving, the size limit, and line
 * breaks that decide whether a value may be edited. Copies are read back from the system
 * clipboard, and closing is detected through a QPointer after deferred deletes run.
 */
#include "views/grid/CellDetailView.h"
#include "views/grid/JsonPrettyText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One opened viewer and what it handed back.
struct Viewer
{
    // Parent of the sheet, shown before it opens so that the sheet appears over a visible window.
    QWidget window;
    // A QPointer, which turns null once the sheet is deleted; closed() depends on this.
    QPointer<CellDetailView> view;
    // Every value handed to the callback, in order; it stays empty when the sheet is dismissed
    // without applying.
    std::vector<OptionalText> saved;

    Viewer(OptionalText value, bool editable, AppLanguage language = AppLanguage::En)
    {
        window.resize(700, 600);
        window.show();
        view = new CellDetailView(
            language, QStringLiteral("payload"), std::move(value), editable,
            [this](const OptionalText &v) { saved.push_back(v); }, &window);
        view->open();
        // Lets pending show and layout events run before a test inspects the widgets.
        QCoreApplication::processEvents();
    }

    // Looks up a descendant by object name and returns null when none exists, which the read-only
    // NULL case relies on.
    template<typename T> T *child(const char *name) const { return view->findChild<T *>(QString::fromLatin1(name)); }

    // Reports the object name of the visible page of the "content" stack, such as "textContent",
    // "prettyContent" or "nullContent".
    QString shownPage() const { return child<QStackedWidget>("content")->currentWidget()->objectName(); }
    // Being offered means the toggle is visible, whether or not it is ticked.
    bool offersPretty() const { return !child<QCheckBox>("prettyToggle")->isHidden(); }
    void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    bool closed() const
    {
        // Objects given deleteLater go away only when DeferredDelete events are delivered, so
        // these are flushed before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.isNull();
    }
};

// Builds {"k":"vvv…"} exactly length characters long: the prefix is 6 characters and the suffix 2,
// so 40 gives 32 "v"s.
QString jsonOfLength(int length)
{
    QString text = QStringLiteral("{\"k\":\"");
    const int fill = length - int(text.size()) - 2;
    text += QString(fill, QLatin1Char('v')) + QStringLiteral("\"}");
    return text;
}

TEST(CellDetailViewTest, OpensPrettyOnlyForLongJsonArraysAndObjects)
{
    // Guards the helper, since the 40/41 boundary cases depend on its exact length.
    ASSERT_EQ(jsonOfLength(40).size(), 40);
    struct Case
    {
        const char *what;
        QString value;
        bool offered;
        const char *page;
    };
    // Expectations: 40 characters is offered but opens as text, while 41 opens pretty. Leading
    // spaces and tabs do not stop pretty opening, but a leading line break does, though pretty is
    // still offered. Scalars and invalid JSON are never offered.
    const std::vector<Case> cases = {
        { "40 characters", jsonOfLength(40), true, "textContent" },
        { "41 characters", jsonOfLength(41), true, "prettyContent" },
        { "leading blanks and tabs skipped", QStringLiteral(" \t") + jsonOfLength(41), true, "prettyContent" },
        { "leading line break kept", QStringLiteral("\n") + jsonOfLength(41), true, "textContent" },
        { "not JSON", QStringLiteral("{") + QString(50, QLatin1Char('x')), false, "textContent" },
        { "top-level string", QStringLiteral("\"") + QString(50, QLatin1Char('s')) + QStringLiteral("\""), false,
            "textContent" },
        { "top-level number", QStringLiteral("12345"), false, "textContent" },
        { "long array", QStringLiteral("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]"), true, "prettyContent" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Viewer v(c.value, true);
        EXPECT_EQ(v.offersPretty(), c.offered);
        EXPECT_EQ(v.shownPage(), QString::fromLatin1(c.page));
    }
}

TEST(CellDetailViewTest, PrettyTextKeepsValuesExactly)
{
    struct Case
    {
        const char *what;
        QString input;
        std::optional<QString> output;
    };
    const auto text = [](const char16_t *s) { return QString::fromUtf16(s); };
    // Keys are sorted, and repeated keys keep their original relative order. Numbers keep their
    // written form, even past double range. A surrogate pair is written as the character itself,
    // while a lone surrogate stays escaped. Every malformed input gives nullopt.
    const std::vector<Case> cases = {
        { "nesting and sorted keys", text(uR"({"b":[1,{"d":true,"c":null}],"a":{}})"),
            text(u"{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": null,\n      \"d\": true\n    }\n  ]\n}") },
        { "numbers as written", text(uR"([1.10, -0, 123456789012345678901234567890.5, 1e400, 2E-3])"),
            text(u"[\n  1.10,\n  -0,\n  123456789012345678901234567890.5,\n  1e400,\n  2E-3\n]") },
        { "minimal escapes", text(uR"(["a\/b", "\u00e9\n\"", "\ud83d\ude00", "\ud800"])"),
            text(u"[\n  \"a/b\",\n  \"é\\n\\\"\",\n  \"\U0001F600\",\n  \"\\ud800\"\n]") },
        { "every one-letter escape", text(uR"(["\"\\\/\b\f\n\r\t"])"), text(uR"([
  "\"\\/\b\f\n\r\t"
])") },
        { "missing colon", text(uR"({"a" 1})"), std::nullopt },
        { "repeated keys kept in order", text(uR"({"k":2,"a":0,"k":1})"),
            text(u"{\n  \"a\": 0,\n  \"k\": 2,\n  \"k\": 1\n}") },
        { "empty array", text(u" [ ] "), text(u"[]") },
        { "trailing comma", text(uR"([1,])"), std::nullopt },
        { "leading zero", text(uR"([01])"), std::nullopt },
        { "bare key", text(uR"({a:1})"), std::nullopt },
        { "raw line break in a string", text(u"[\"a\nb\"]"), std::nullopt },
        { "bad escape", text(uR"(["\x"])"), std::nullopt },
        { "bad unicode escape", text(uR"(["\u12g4"])"), std::nullopt },
        { "text after the value", text(uR"({} {})"), std::nullopt },
        { "top-level scalar", text(u"true"), std::nullopt },
        { "too deep", QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']')), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonPrettyText::pretty(c.input), c.output);
    }
    // Nesting 200 deep is accepted while 600 is rejected, so the depth limit lies between the two.
    EXPECT_TRUE(JsonPrettyText::pretty(QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))));
}

TEST(CellDetailViewTest, PrettyFormSortsKeysAndCopyFollowsTheMode)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so finding it intact shows the
    // numbers are not converted to double.
    const QString value
        = QStringLiteral(R"({"zeta": 1, "alpha": {"b": [1, 2], "a": "x/y"}, "mid": null, "big": 9007199254740993})");
    Viewer v(value, true);
    ASSERT_EQ(v.shownPage(), QStringLiteral("prettyContent"));
    const QString pretty = v.child<QPlainTextEdit>("prettyContent")->toPlainText();
    EXPECT_LT(pretty.indexOf(QStringLiteral("\"alpha\"")), pretty.indexOf(QStringLiteral("\"big\"")));
    EXPECT_LT(pretty.indexOf(QStringLiteral("\"a\"")), pretty.indexOf(QStringLiteral("\"b\"")));
    EXPECT_LT(pretty.indexOf(QStringLiteral("\"mid\"")), pretty.indexOf(QStringLiteral("\"zeta\"")));
    EXPECT_TRUE(pretty.contains(QStringLiteral("\"x/y\""))) << "slashes stay unescaped";
    EXPECT_TRUE(pretty.contains(QStringLiteral("9007199254740993"))) << "integers keep every digit";
    EXPECT_TRUE(pretty.contains(QLatin1Char('\n')));

    // While the pretty page is shown, copy takes the pretty text; once the toggle is cleared it
    // takes the value as given.
    v.click("copyButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pretty);
    v.child<QCheckBox>("prettyToggle")->setChecked(false);
    EXPECT_EQ(v.shownPage(), QStringLiteral("textContent"));
    v.click("copyButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), value);

    v.child<QCheckBox>("prettyToggle")->setChecked(true);
    // Apply is pressed with pretty ticked, yet the original text comes back, and the sheet closes
    // afterwards.
    v.click("applyButton");
    ASSERT_EQ(v.saved.size(), 1u);
    EXPECT_EQ(v.saved[0], OptionalText(value)) << "Apply hands back the text, not the pretty form";
    EXPECT_TRUE(v.closed()) << "closed";
}

TEST(CellDetailViewTest, EditsDecideWhetherPrettyIsOffered)
{
    Viewer v(QStringLiteral("plain"), true);
    auto *editor = v.child<QPlainTextEdit>("textContent");
    EXPECT_FALSE(v.offersPretty());
    // The count for "plain" is 5.
    EXPECT_EQ(v.child<QLabel>("characterCount")->text(), QStringLiteral("5 chars"));
    // A short complete object is offered pretty; removing its closing brace withdraws the offer
    // and keeps the text page.
    editor->setPlainText(QStringLiteral("{\"a\": 1}"));
    EXPECT_TRUE(v.offersPretty());
    editor->setPlainText(QStringLiteral("{\"a\": 1"));
    EXPECT_FALSE(v.offersPretty());
    EXPECT_EQ(v.shownPage(), QStringLiteral("textContent"));
    editor->setPlainText(QStringLiteral("e\u0301\U0001F600"));
    // "e" plus a combining accent, then one emoji, is four UTF-16 units, yet the label counts 2,
    // so characters are counted as user-visible units.
    EXPECT_EQ(v.child<QLabel>("characterCount")->text(), QStringLiteral("2 chars"));
    v.click("applyButton");
    EXPECT_EQ(v.saved, std::vector<OptionalText> { QStringLiteral("e\u0301\U0001F600") });
}

TEST(CellDetailViewTest, NullValues)
{
    {
        // An editable NULL opens with the toggle ticked and the count hidden; copy gives "NULL"
        // and apply gives nullopt.
        Viewer v(std::nullopt, true);
        auto *nullBox = v.child<QCheckBox>("nullToggle");
        ASSERT_NE(nullBox, nullptr);
        EXPECT_TRUE(nullBox->isChecked());
        EXPECT_EQ(v.shownPage(), QStringLiteral("nullContent"));
        EXPECT_TRUE(v.child<QLabel>("characterCount")->isHidden());
        v.click("copyButton");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("NULL"));
        v.click("applyButton");
        EXPECT_EQ(v.saved, std::vector<OptionalText> { std::nullopt });
    }
    {
        // A read-only sheet has neither the NULL toggle nor Apply, and the close button takes the
        // Zh text.
        Viewer v(std::nullopt, false, AppLanguage::Zh);
        EXPECT_EQ(v.child<QCheckBox>("nullToggle"), nullptr);
        EXPECT_EQ(v.child<QPushButton>("applyButton"), nullptr);
        EXPECT_EQ(v.shownPage(), QStringLiteral("nullContent"));
        EXPECT_EQ(v.child<QPushButton>("closeButton")->text(), QStringLiteral("关闭"));
    }
    {
        // Ticking NULL keeps the text for unticking; Apply while ticked gives NULL.
        Viewer v(QStringLiteral("kept"), true);
        auto *nullBox = v.child<QCheckBox>("nullToggle");
        // Ticking NULL and then unticking it must bring back the original text in the editor.
        nullBox->setChecked(true);
        EXPECT_EQ(v.shownPage(), QStringLiteral("nullContent"));
        nullBox->setChecked(false);
        EXPECT_EQ(v.child<QPlainTextEdit>("textContent")->toPlainText(), QStringLiteral("kept"));
        nullBox->setChecked(true);
        v.click("applyButton");
        EXPECT_EQ(v.saved, std::vector<OptionalText> { std::nullopt });
    }
}

// The value has the keyboard focus when the sheet opens, so typing edits it
// at once; a value opened pretty has it in the pretty form.
TEST(CellDetailViewTest, OpensWithTheFocusOnTheValue)
{
    // In each case the focus should be on whichever page the stack shows, including the pretty
    // page for a 200-character object.
    const struct
    {
        const char *what;
        QString value;
        bool editable;
    } cases[] = {
        { "editable text", QStringLiteral("abc"), true },
        { "read-only text", QStringLiteral("abc"), false },
        { "JSON opened pretty", jsonOfLength(200), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Viewer v(c.value, c.editable);
        // The focus widget is only meaningful once the sheet's window is active, so the test waits
        // for that first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(v.view));
        QWidget *shown = v.child<QStackedWidget>("content")->currentWidget();
        EXPECT_EQ(QApplication::focusWidget(), shown);
    }
    Viewer v(QStringLiteral("abc"), true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(v.view));
    // Typing at the caret the sheet sets gives "Zabc", so the caret starts at the front of the
    // value.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Z"));
    v.click("applyButton");
    ASSERT_EQ(v.saved.size(), 1u);
    EXPECT_EQ(v.saved[0], OptionalText(QStringLiteral("Zabc")));
}

TEST(CellDetailViewTest, EscapeAndCloseHandBackNothing)
{
    Viewer v(QStringLiteral("x"), true);
    // Escape on one sheet and the close button on another both close it with no call to the
    // callback.
    QTest::keyClick(v.view, Qt::Key_Escape);
    EXPECT_TRUE(v.closed());
    Viewer w(QStringLiteral("x"), true);
    w.click("closeButton");
    EXPECT_TRUE(w.closed());
    EXPECT_TRUE(v.saved.empty());
    EXPECT_TRUE(w.saved.empty());
}

TEST(CellDetailViewTest, LargeValueIsShownReadOnlyAndKeptWhole)
{
    // Three times editableLimit digits in brackets form a valid array, yet pretty is not offered.
    // The editor holds at most editableLimit characters, while copy and apply give the whole
    // value.
    const QString value
        = QStringLiteral("[") + QString(CellDetailView::editableLimit * 3, QLatin1Char('7')) + QStringLiteral("]");
    Viewer v(value, true);
    auto *editor = v.child<QPlainTextEdit>("textContent");
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_LE(editor->toPlainText().size(), CellDetailView::editableLimit);
    EXPECT_FALSE(v.child<QLabel>("largeValueNote")->isHidden());
    EXPECT_FALSE(v.offersPretty());
    v.click("copyButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), value);
    v.click("applyButton");
    ASSERT_EQ(v.saved.size(), 1u);
    EXPECT_EQ(v.saved[0], OptionalText(value));
}

// Only what the user types changes: the caret goes to the end, "Z" is typed
// and Apply hands back the value with a "Z" more. A value whose line breaks
// the editor cannot keep opens read-only, says why, and comes back unchanged.
TEST(CellDetailViewTest, ApplyChangesOnlyWhatWasTyped)
{
    // Editable cases round-trip CRLF, a trailing CRLF, LF, no-break space, line separator and tab.
    // A lone or trailing CR, a paragraph separator and mixed LF/CRLF open read-only with
    // "inexactValueNote".
    const QChar nbsp(0x00a0);
    const QChar lineSeparator(0x2028);
    const QChar paragraphSeparator(0x2029);
    const struct
    {
        const char *what;
        QString value;
        bool editable;
    } cases[] = {
        { "CRLF", QStringLiteral("line1\r\nline2"), true },
        { "CRLF at the end", QStringLiteral("line1\r\n"), true },
        { "LF", QStringLiteral("line1\nline2"), true },
        { "no-break space", QStringLiteral("a") + nbsp + QStringLiteral("b"), true },
        { "line separator", QStringLiteral("a") + lineSeparator + QStringLiteral("b"), true },
        { "tab", QStringLiteral("a\tb"), true },
        { "lone CR", QStringLiteral("line1\rline2"), false },
        { "CR at the end", QStringLiteral("line1\r"), false },
        { "paragraph separator", QStringLiteral("a") + paragraphSeparator + QStringLiteral("b"), false },
        { "LF beside CRLF", QStringLiteral("a\r\nb\nc"), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Viewer v(c.value, true);
        auto *editor = v.child<QPlainTextEdit>("textContent");
        EXPECT_EQ(editor->isReadOnly(), !c.editable);
        EXPECT_EQ(v.child<QLabel>("inexactValueNote") != nullptr, !c.editable);
        editor->setFocus();
        // Ctrl+End puts the caret at the end of the document, so a typed "Z" is appended.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("Z"));
        v.click("copyButton");
        // In a read-only editor the keystroke changes nothing, so copy and apply return the value
        // unchanged.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.editable ? c.value + QLatin1Char('Z') : c.value);
        v.click("applyButton");
        ASSERT_EQ(v.saved.size(), 1u);
        EXPECT_EQ(v.saved[0], OptionalText(c.editable ? c.value + QLatin1Char('Z') : c.value));
    }
}

// A line the user adds to a "\r\n" value ends as its other lines do.
TEST(CellDetailViewTest, ReturnInACrlfValueAddsACrlfLine)
{
    Viewer v(QStringLiteral("a\r\nb"), true);
    auto *editor = v.child<QPlainTextEdit>("textContent");
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    // Return adds a line break, which must be saved as "\r\n" like the value's existing break,
    // giving "a\r\nb\r\nc".
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("c"));
    v.click("applyButton");
    ASSERT_EQ(v.saved.size(), 1u);
    EXPECT_EQ(v.saved[0], OptionalText(QStringLiteral("a\r\nb\r\nc")));
}

} // namespace
