/*
 * Checks the SQL editor's colouring by reading back the format ranges left on each text block,
 * then mapping each character's foreground colour and weight to a small set of looks. A table of
 * sample statements names substrings in order, with the look every non-space character in each
 * must have. A second test edits through a cursor to see later lines recoloured as a block comment
 * or dollar tag opens and closes. A third swaps light and dark palettes and compares the colours
 * with ViewStyle tones.
 */
#include "views/style/ViewStyle.h"
#include "views/editor/SQLEditorView.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The test's own vocabulary: Keyword and CommentKeyword are the semibold forms of the blue and
// secondary tones, and Plain also covers characters no range touches.
enum class Look { Plain, Keyword, Number, String, Comment, CommentKeyword };

// Gives each look a name so that EXPECT_STREQ failures print words rather than enum integers.
const char *lookName(Look look)
{
    switch (look) {
    case Look::Plain: return "plain";
    case Look::Keyword: return "keyword";
    case Look::Number: return "number";
    case Look::String: return "string";
    case Look::Comment: return "comment";
    case Look::CommentKeyword: return "comment keyword";
    }
    return "?";
}

// The look of one character, from the colours the highlighter gives (light
// and dark variants) and the weight.
Look lookAt(QTextDocument *document, int position)
{
    // Format ranges are stored per block, with offsets from the block's start, so the absolute
    // position is turned into an offset within its line.
    const QTextBlock block = document->findBlock(position);
    const int inBlock = position - block.position();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (inBlock < range.start || inBlock >= range.start + range.length)
            continue;
        const QColor colour = range.format.foreground().color();
        const bool semibold = range.format.fontWeight() >= QFont::DemiBold;
        // Tones are computed from the application palette, so a match needs the editor's colours
        // to come from that same palette.
        const QPalette palette = QGuiApplication::palette();
        // Blue counts as a keyword only when semibold; blue at normal weight is reported as Plain.
        if (colour == ViewStyle::tone(ViewStyle::Tone::Blue, palette))
            return semibold ? Look::Keyword : Look::Plain;
        if (colour == ViewStyle::tone(ViewStyle::Tone::Purple, palette))
            return Look::Number;
        if (colour == ViewStyle::tone(ViewStyle::Tone::Red, palette))
            return Look::String;
        if (colour == ViewStyle::tone(ViewStyle::Tone::Secondary, palette))
            return semibold ? Look::CommentKeyword : Look::Comment;
    }
    // A character that no range covers, or whose range has a colour not listed above, reads as
    // Plain.
    return Look::Plain;
}

struct Span
{
    const char *needle; // its first occurrence after the previous span's start
    Look look;
};

struct ColourCase
{
    const char *text;
    std::vector<Span> spans;
};

// Finds each span's needle in order and checks the look of every non-space character inside it.
void expectLooks(SQLEditorView &editor, const ColourCase &c)
{
    const QString text = QString::fromUtf8(c.text);
    qsizetype from = 0;
    for (const Span &span : c.spans) {
        const QString needle = QString::fromUtf8(span.needle);
        const qsizetype at = text.indexOf(needle, from);
        // A failed ASSERT returns only from this helper, so the remaining spans of this case are
        // skipped but the test goes on to the next case.
        ASSERT_GE(at, 0) << span.needle;
        for (qsizetype i = at; i < at + needle.size(); ++i) {
            // Spaces are skipped because a needle such as "-- " may include blanks whose
            // formatting does not matter.
            if (text[i].isSpace())
                continue;
            EXPECT_STREQ(lookName(lookAt(editor.textEdit()->document(), int(i))), lookName(span.look))
                << "'" << span.needle << "' at " << i;
        }
        from = at + 1;
    }
}

TEST(SQLHighlighter, ColoursByToken)
{
    // Notable expectations: "1e5" and the identifier "x1" stay plain; for ".7" and "$1" only the
    // digit is checked. A dollar-quoted body stays a string across lines and past an unmatched
    // "$a$". A string or block comment left open continues on the next line.
    const ColourCase cases[] = {
        {"SELECT select Select", {{"SELECT", Look::Keyword}, {"select", Look::Keyword}, {"Select", Look::Keyword}}},
        {"SELECT selected, a_select_b FROM t",
         {{"selected", Look::Plain}, {"a_select_b", Look::Plain}, {"FROM", Look::Keyword}, {"t", Look::Plain}}},
        {"SELECT 1.5, 42, x1, 1e5, .7",
         {{"1.5", Look::Number}, {"42", Look::Number}, {"x1", Look::Plain}, {"1e5", Look::Plain}, {"7", Look::Number}}},
        {"SELECT 'it''s' FROM t", {{"'it''s'", Look::String}, {"FROM", Look::Keyword}}},
        {"SELECT 'a -- b', 1 FROM t", {{"'a -- b'", Look::String}, {"1", Look::Number}, {"FROM", Look::Keyword}}},
        {"SELECT 'from 1'", {{"'from 1'", Look::String}}},
        {"SELECT \"select\" FROM t", {{"\"select\"", Look::Plain}, {"FROM", Look::Keyword}}},
        {"SELECT E'it\\'s' FROM t", {{"E'it\\'s'", Look::String}, {"FROM", Look::Keyword}}},
        {"SELECT 1 -- select 2 'x", {{"1", Look::Number}, {"-- ", Look::Comment}, {"select", Look::CommentKeyword},
                                     {" 2 'x", Look::Comment}}},
        {"/* a /* select */ b */ select",
         {{"/* a /* ", Look::Comment}, {"select", Look::CommentKeyword}, {" */ b */", Look::Comment},
          {"select", Look::Keyword}}},
        {"/* open\nselect 'x\n*/ select", {{"/* open", Look::Comment}, {"select", Look::CommentKeyword},
                                           {" 'x", Look::Comment}, {"*/", Look::Comment}, {"select", Look::Keyword}}},
        {"DO $tag$ BEGIN\n select 1; -- x\n $a$ END $tag$; select 2",
         {{"DO", Look::Plain}, {"$tag$ BEGIN", Look::String}, {"select 1; -- x", Look::String},
          {"$a$ END $tag$", Look::String}, {"select", Look::Keyword}, {"2", Look::Number}}},
        {"SELECT 'a\nfrom' FROM t", {{"'a", Look::String}, {"from'", Look::String}, {"FROM", Look::Keyword}}},
        {"SELECT $1, a$b$ FROM t", {{"1", Look::Number}, {"a$b$", Look::Plain}, {"FROM", Look::Keyword}}},
    };
    // One editor serves every case; each setText replaces the whole document before its spans are
    // checked.
    SQLEditorView editor;
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.text);
        editor.setText(QString::fromUtf8(c.text));
        expectLooks(editor, c);
    }
}

// Typing a comment opener recolours the following lines until their starting
// state no longer changes; deleting it restores them.
TEST(SQLHighlighter, EditsRecolourFollowingLines)
{
    SQLEditorView editor;
    editor.setText(QStringLiteral("select 1\nselect 2\nselect 3 */ select 4\nselect 5"));
    QTextDocument *document = editor.textEdit()->document();
    // Takes a zero-based block number and a column within that block.
    auto lookOfLine = [&](int line, int column) {
        return lookName(lookAt(document, document->findBlockByNumber(line).position() + column));
    };
    EXPECT_STREQ(lookOfLine(1, 0), "keyword");

    QTextCursor cursor(document);
    cursor.setPosition(document->findBlockByNumber(0).position() + 6);
    cursor.insertText(QStringLiteral(" /*"));
    EXPECT_STREQ(lookOfLine(0, 0), "keyword");
    EXPECT_STREQ(lookOfLine(1, 0), "comment keyword");
    EXPECT_STREQ(lookOfLine(2, 0), "comment keyword");
    EXPECT_STREQ(lookOfLine(2, 12), "keyword");
    EXPECT_STREQ(lookOfLine(3, 0), "keyword");

    cursor.setPosition(document->findBlockByNumber(0).position() + 6);
    // Selecting offsets 6 to 9 covers exactly the three inserted characters, restoring the
    // original text.
    cursor.setPosition(document->findBlockByNumber(0).position() + 9, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    EXPECT_STREQ(lookOfLine(1, 0), "keyword");
    EXPECT_STREQ(lookOfLine(2, 0), "keyword");

    // A dollar tag opened on one line and changed later closes only at its match.
    editor.setText(QStringLiteral("DO $a$\nselect\n$b$\nselect"));
    EXPECT_STREQ(lookOfLine(3, 0), "string");
    cursor = QTextCursor(document);
    cursor.setPosition(document->findBlockByNumber(2).position() + 1);
    cursor.deleteChar();
    cursor.insertText(QStringLiteral("a"));
    EXPECT_STREQ(lookOfLine(1, 0), "string");
    EXPECT_STREQ(lookOfLine(3, 0), "keyword");
}

// A dark palette gets the accent colours meant for dark backgrounds, at once.
TEST(SQLHighlighter, FollowsThePalette)
{
    SQLEditorView editor;
    editor.setText(QStringLiteral("SELECT 'x'"));
    // Returns QRgb(0) when no format range covers the position.
    auto colourAt = [&](int position) {
        const QTextBlock block = editor.textEdit()->document()->findBlock(position);
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (position >= range.start && position < range.start + range.length)
                return range.format.foreground().color().rgb();
        return QRgb(0);
    };
    // Only the base colour is set, to white; every other role keeps its default.
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    editor.setPalette(light);
    // Position 0 lies inside "SELECT".
    EXPECT_EQ(colourAt(0), ViewStyle::tone(ViewStyle::Tone::Blue, editor.palette()).rgb());
    QPalette dark;
    // The background roles get a dark grey and the text roles white, forming the dark palette.
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button })
        dark.setColor(role, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::WindowText, Qt::white);
    editor.setPalette(dark);
    const QColor darkBlue = ViewStyle::tone(ViewStyle::Tone::Blue, editor.palette());
    EXPECT_EQ(colourAt(0), darkBlue.rgb());
    // Also checks that ViewStyle itself gives a lighter blue on the dark palette than on the light
    // one.
    EXPECT_GT(darkBlue.lightness(), ViewStyle::tone(ViewStyle::Tone::Blue, light).lightness()) << "lighter on dark";
    // Position 8 is the "x" inside the quoted literal, which must take the red tone of the dark
    // palette.
    EXPECT_EQ(colourAt(8), ViewStyle::tone(ViewStyle::Tone::Red, editor.palette()).rgb());
}

} // namespace
