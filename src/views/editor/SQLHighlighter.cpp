/*
 * Colours SQL one block at a time. Each block runs SQLTokenizer from the state the previous block
 * left, formats each token by its kind, then adds a wave underline to lines that hold direction
 * controls. The state open at the end of the block is packed into the block's integer user state
 * by encode and read back by decode. Dollar tags cannot fit in an int, so they are numbered in
 * m_tags and m_tagIds, which this file only appends to. setPalette picks the accent colours again
 * and recolours the whole document.
 */
#include "views/editor/SQLHighlighter.h"

#include "services/text/BidiText.h"
#include "views/style/ViewStyle.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The window's tones under the editor's palette, which read on its light or
// dark background.
struct Accents
{
    // Filled by accents in this order: blue for keywords, purple for numbers, red for strings and
    // direction flags, and the Secondary tone (gray) for comments.
    QColor blue, purple, red, gray;
};

Accents accents(const QPalette &palette)
{
    using ViewStyle::Tone;
    return { ViewStyle::tone(Tone::Blue, palette), ViewStyle::tone(Tone::Purple, palette),
        ViewStyle::tone(Tone::Red, palette), ViewStyle::tone(Tone::Secondary, palette) };
}

// Marks word boundaries for keywords inside comments. Any code unit at or above 0x80, including
// each half of a surrogate pair, joins a word. So "select" glued to a non-ASCII letter or to "_"
// (as in "select_x") is not marked.
bool isCommentWordUnit(QChar c)
{
    return c.unicode() >= 0x80 || c.isLetterOrNumber() || c == u'_';
}

// Block states: -1 (never highlighted) and 0 are plain text; otherwise the
// mode in the low bits and the comment depth or dollar tag number above them.
constexpr int modeBits = 3;

} // namespace

SQLHighlighter::SQLHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
    // Keywords in comments differ from keywords in code only in colour: both are semibold, and
    // setPalette gives m_commentKeyword the comment gray.
    m_keyword.setFontWeight(QFont::DemiBold);
    m_commentKeyword.setFontWeight(QFont::DemiBold);
    setPalette(QGuiApplication::palette());
}

void SQLHighlighter::setPalette(const QPalette &palette)
{
    const Accents colours = accents(palette);
    // Returns early when the colours are unchanged, because rehighlight recolours every block of
    // the document.
    if (m_keyword.foreground().color() == colours.blue && m_number.foreground().color() == colours.purple
        && m_string.foreground().color() == colours.red && m_comment.foreground().color() == colours.gray)
        return;
    m_keyword.setForeground(colours.blue);
    m_number.setForeground(colours.purple);
    m_string.setForeground(colours.red);
    m_comment.setForeground(colours.gray);
    m_commentKeyword.setForeground(colours.gray);
    // The same red underlines and washes lines that hold direction controls, in
    // flagDirectionControls.
    m_flag = colours.red;
    rehighlight();
}

bool SQLHighlighter::isKeyword(QStringView word)
{
    // Sorted once, on the first call, so binary_search can look up a lowered word.
    static constexpr std::array<std::u16string_view, 63> sorted = [] {
        std::array<std::u16string_view, 63> words = {
            u"select", u"from",   u"where",  u"and",       u"or",     u"not",     u"null",    u"is",
            u"in",     u"like",   u"ilike",  u"order",     u"group",  u"by",      u"having",  u"limit",
            u"offset", u"join",   u"left",   u"right",     u"inner",  u"full",    u"outer",   u"on",
            u"as",     u"distinct", u"insert", u"into",    u"values", u"update",  u"set",     u"delete",
            u"create", u"alter",  u"drop",   u"table",     u"index",  u"view",    u"between", u"exists",
            u"union",  u"all",    u"case",   u"when",      u"then",   u"else",    u"end",     u"asc",
            u"desc",   u"returning", u"with", u"explain",  u"analyze", u"cast",   u"true",    u"false",
            u"begin",  u"commit", u"rollback", u"primary", u"key",    u"references", u"default",
        };
        std::sort(words.begin(), words.end());
        return words;
    }();
    char16_t lower[10];
    // The 10-unit buffer fits the longest listed word, "references". One-letter words and anything
    // longer are rejected before lowering.
    if (word.size() < 2 || word.size() > qsizetype(std::size(lower)))
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = word[i].unicode();
        // Only ASCII letters are lowered. A digit, "_" or any other character means the word is no
        // keyword: "Select1" stops at '1'.
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        else if (c < u'a' || c > u'z')
            return false;
        lower[i] = c;
    }
    return std::binary_search(sorted.begin(), sorted.end(), std::u16string_view(lower, size_t(word.size())));
}

SQLTokenizer::State SQLHighlighter::stateAtStart(const QTextBlock &block) const
{
    const QTextBlock previous = block.previous();
    // The previous block's stored state, decoded and advanced past the line break. A stored -1
    // (never highlighted) decodes to the default plain state.
    return previous.isValid() ? decode(previous.userState()).afterLineBreak() : SQLTokenizer::State{};
}

void SQLHighlighter::highlightBlock(const QString &text)
{
    // previousBlockState is -1 for the first block, which decode maps to plain text.
    SQLTokenizer tokenizer(text, decode(previousBlockState()));
    SQLTokenizer::Token token;
    while (tokenizer.next(token)) {
        switch (token.kind) {
        case SQLTokenizer::Kind::Word:
            // Only listed words are coloured; other names keep the document's default format.
            if (isKeyword(QStringView(text).mid(token.start, token.length)))
                setFormat(int(token.start), int(token.length), m_keyword);
            break;
        case SQLTokenizer::Kind::Number:
            setFormat(int(token.start), int(token.length), m_number);
            break;
        case SQLTokenizer::Kind::String:
        case SQLTokenizer::Kind::DollarBody:
            setFormat(int(token.start), int(token.length), m_string);
            break;
        case SQLTokenizer::Kind::LineComment:
        case SQLTokenizer::Kind::BlockComment:
            setFormat(int(token.start), int(token.length), m_comment);
            // Runs after the gray is set, so keywords inside the comment turn semibold over it.
            markCommentKeywords(text, token.start, token.length);
            break;
        case SQLTokenizer::Kind::QuotedIdentifier:
        case SQLTokenizer::Kind::Symbol:
            break;
        }
    }
    // Must run after the token formats, because it reads each character's format back and adds the
    // underline to it. Run earlier, the token setFormat calls would overwrite the underline.
    flagDirectionControls(text);
    // QSyntaxHighlighter goes on to the next block only when this value differs from what that
    // block's start saw before.
    setCurrentBlockState(encode(tokenizer.state().afterLineBreak()));
}

void SQLHighlighter::flagDirectionControls(const QString &text)
{
    if (!BidiText::holdsDirectionControl(text))
        return;
    QColor wash = m_flag;
    // The flag colour at 35% opacity, so the control's glyph stays readable.
    wash.setAlphaF(0.35);
    // Every character of the line gets the underline, not only the controls, so the whole line
    // reads as flagged.
    for (qsizetype i = 0; i < text.size(); ++i) {
        QTextCharFormat each = format(int(i));
        each.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        each.setUnderlineColor(m_flag);
        if (BidiText::isDirectionControl(text[i].unicode()))
            each.setBackground(wash);
        setFormat(int(i), 1, each);
    }
}

void SQLHighlighter::markCommentKeywords(const QString &text, qsizetype start, qsizetype length)
{
    const qsizetype end = start + length;
    qsizetype i = start;
    while (i < end) {
        if (!isCommentWordUnit(text[i])) {
            ++i;
            continue;
        }
        const qsizetype wordStart = i;
        while (i < end && isCommentWordUnit(text[i]))
            ++i;
        // Matches use the same list as code keywords, so words in prose comments such as "on" or
        // "is" are marked too.
        if (isKeyword(QStringView(text).mid(wordStart, i - wordStart)))
            setFormat(int(wordStart), int(i - wordStart), m_commentKeyword);
    }
}

int SQLHighlighter::encode(const SQLTokenizer::State &state)
{
    int payload = 0;
    // The payload is the nesting depth for a block comment, a tag number for a dollar quote, and 0
    // otherwise.
    if (state.mode == SQLTokenizer::Mode::BlockComment) {
        payload = state.depth;
    } else if (state.mode == SQLTokenizer::Mode::DollarQuote) {
        // Tags are numbered in the order first seen. A repeated tag reuses its number, so equal
        // states encode to equal ints.
        auto id = m_tagIds.constFind(state.tag);
        if (id == m_tagIds.constEnd()) {
            id = m_tagIds.insert(state.tag, int(m_tags.size()));
            m_tags.append(state.tag);
        }
        payload = *id;
    }
    // Depths beyond any real text are clamped to keep the shift in range.
    payload = std::min(payload, (1 << (30 - modeBits)) - 1);
    // The mode sits in the low three bits and the payload above them. A block comment nested 2
    // deep encodes as mode + (2 << 3) = mode + 16.
    return int(state.mode) | (payload << modeBits);
}

SQLTokenizer::State SQLHighlighter::decode(int value) const
{
    SQLTokenizer::State state;
    // 0 and the unhighlighted -1 both decode to the default state.
    if (value <= 0)
        return state;
    state.mode = SQLTokenizer::Mode(value & ((1 << modeBits) - 1));
    const int payload = value >> modeBits;
    if (state.mode == SQLTokenizer::Mode::BlockComment)
        state.depth = payload;
    else if (state.mode == SQLTokenizer::Mode::DollarQuote && payload < m_tags.size())
        state.tag = m_tags[payload];
    return state;
}
