/*
 * Splits a chunk of SQL into tokens, one per call of next(), and keeps in m_state whatever is
 * still open at the chunk's end. next() either continues an open construct through continueOpen or
 * skips blanks and dispatches on the first character to a scan routine. Each scan routine advances
 * m_pos and sets the mode back to Normal only when it reaches the closing delimiter.
 * holdsOnlyComments is a separate static scan over a whole text.
 */
#include "services/sql/SQLTokenizer.h"

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The server takes every non-ASCII character as a letter of a name; so does
// the scan, unit by unit, which keeps surrogate pairs together for free.
bool isWordStart(char16_t c)
{
    // c >= 0x80 includes both surrogate halves, so a non-BMP character never splits a word.
    return isAsciiLetter(c) || c == u'_' || c >= 0x80;
}

bool isWordUnit(char16_t c)
{
    return isWordStart(c) || isDigit(c) || c == u'$';
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

} // namespace

// Only a line comment ends at the line break. An open string, quoted identifier, block comment or
// dollar body carries over unchanged.
SQLTokenizer::State SQLTokenizer::State::afterLineBreak() const
{
    return mode == Mode::LineComment ? State{} : *this;
}

SQLTokenizer::SQLTokenizer(QStringView chunk)
    : m_text(chunk)
{
}

SQLTokenizer::SQLTokenizer(QStringView chunk, State state)
    : m_text(chunk)
    , m_state(std::move(state))
{
}

bool SQLTokenizer::next(Token &token)
{
    const qsizetype size = m_text.size();
    // The chunk starts inside an open construct, so the first token is its continuation. Blanks
    // are not skipped because they belong to that construct.
    if (m_state.mode != Mode::Normal) {
        if (m_pos >= size)
            return false;
        continueOpen(token);
        return true;
    }
    while (m_pos < size && isBlank(m_text[m_pos].unicode()))
        ++m_pos;
    if (m_pos >= size)
        return false;

    const qsizetype start = m_pos;
    const char16_t c = m_text[m_pos].unicode();
    // Past the end, next is '\0', which matches none of the two-character openers.
    const char16_t next = m_pos + 1 < size ? m_text[m_pos + 1].unicode() : u'\0';
    token.start = start;
    if (c == u'\'') {
        ++m_pos;
        m_state.mode = Mode::SingleQuote;
        scanSingleQuoted(false);
        token.kind = Kind::String;
    } else if (c == u'"') {
        ++m_pos;
        m_state.mode = Mode::QuotedIdentifier;
        scanQuotedIdentifier();
        token.kind = Kind::QuotedIdentifier;
    } else if (c == u'-' && next == u'-') {
        m_pos += 2;
        m_state.mode = Mode::LineComment;
        scanLineComment();
        token.kind = Kind::LineComment;
    } else if (c == u'/' && next == u'*') {
        m_pos += 2;
        m_state.mode = Mode::BlockComment;
        m_state.depth = 1;
        scanBlockComment();
        token.kind = Kind::BlockComment;
    } else if (c == u'$' && (start == 0 || !isWordUnit(m_text[start - 1].unicode())) && openDollarTag(start)) {
        scanDollarBody();
        token.kind = Kind::DollarBody;
    } else if (isWordStart(c)) {
        scanWord();
        token.kind = Kind::Word;
        // The E prefix counts only when it is a one-unit word and the quote follows with no gap.
        // Example: "E'a'" is one String, while "ME'a'" is a Word followed by a String.
        if (m_pos - start == 1 && (c == u'E' || c == u'e') && m_pos < size && m_text[m_pos] == u'\'') {
            ++m_pos;
            m_state.mode = Mode::EscapeString;
            scanSingleQuoted(true);
            token.kind = Kind::String;
        }
    } else if (isDigit(c)) {
        scanNumber();
        token.kind = Kind::Number;
        // Example "1e5": scanNumber stops at 'e', then scanWord continues from there, and the Word
        // token covers all of "1e5" because token.start stays at the first digit.
        if (m_pos < size && isWordUnit(m_text[m_pos].unicode())) {
            // 1e5, 2abc: digits run into a name; no number of their own.
            scanWord();
            token.kind = Kind::Word;
        }
    } else {
        ++m_pos;
        token.kind = Kind::Symbol;
    }
    token.length = m_pos - start;
    return true;
}

void SQLTokenizer::continueOpen(Token &token)
{
    token.start = m_pos;
    switch (m_state.mode) {
    case Mode::Normal:
        break;
    case Mode::SingleQuote:
    case Mode::EscapeString:
        token.kind = Kind::String;
        scanSingleQuoted(m_state.mode == Mode::EscapeString);
        break;
    case Mode::QuotedIdentifier:
        token.kind = Kind::QuotedIdentifier;
        scanQuotedIdentifier();
        break;
    case Mode::LineComment:
        token.kind = Kind::LineComment;
        scanLineComment();
        break;
    case Mode::BlockComment:
        token.kind = Kind::BlockComment;
        scanBlockComment();
        break;
    case Mode::DollarQuote:
        token.kind = Kind::DollarBody;
        scanDollarBody();
        break;
    }
    token.length = m_pos - token.start;
}

void SQLTokenizer::scanWord()
{
    while (m_pos < m_text.size() && isWordUnit(m_text[m_pos].unicode()))
        ++m_pos;
}

void SQLTokenizer::scanNumber()
{
    const qsizetype size = m_text.size();
    while (m_pos < size && isDigit(m_text[m_pos].unicode()))
        ++m_pos;
    // A fraction is taken only when a digit follows the dot. Example: in "1.x" the dot is left as
    // a Symbol.
    if (m_pos + 1 < size && m_text[m_pos] == u'.' && isDigit(m_text[m_pos + 1].unicode())) {
        m_pos += 2;
        while (m_pos < size && isDigit(m_text[m_pos].unicode()))
            ++m_pos;
    }
}

void SQLTokenizer::scanSingleQuoted(bool escapes)
{
    const qsizetype size = m_text.size();
    while (m_pos < size) {
        const char16_t c = m_text[m_pos].unicode();
        if (escapes && c == u'\\') {
            // The backslash and the unit after it are skipped together. The jump is clamped to
            // size so m_pos never passes the chunk's end.
            m_pos = std::min(m_pos + 2, size);
        } else if (c == u'\'') {
            // A doubled quote stays inside the string. A single quote closes it.
            if (m_pos + 1 < size && m_text[m_pos + 1] == u'\'') {
                m_pos += 2;
            } else {
                ++m_pos;
                m_state.mode = Mode::Normal;
                return;
            }
        } else {
            ++m_pos;
        }
    }
}

void SQLTokenizer::scanQuotedIdentifier()
{
    const qsizetype size = m_text.size();
    while (m_pos < size) {
        if (m_text[m_pos] != u'"') {
            ++m_pos;
        } else if (m_pos + 1 < size && m_text[m_pos + 1] == u'"') {
            m_pos += 2;
        } else {
            ++m_pos;
            m_state.mode = Mode::Normal;
            return;
        }
    }
}

void SQLTokenizer::scanLineComment()
{
    // The scan stops before the line feed, so the feed is not part of the token. When no feed is
    // found, the mode stays LineComment, and a caller resumes from afterLineBreak().
    const qsizetype end = m_text.indexOf(u'\n', m_pos);
    if (end < 0) {
        m_pos = m_text.size();
        return;
    }
    m_pos = end;
    m_state.mode = Mode::Normal;
}

void SQLTokenizer::scanBlockComment()
{
    const qsizetype size = m_text.size();
    while (m_pos < size) {
        const char16_t c = m_text[m_pos].unicode();
        const char16_t next = m_pos + 1 < size ? m_text[m_pos + 1].unicode() : u'\0';
        if (c == u'*' && next == u'/') {
            m_pos += 2;
            if (--m_state.depth == 0) {
                m_state.mode = Mode::Normal;
                return;
            }
        } else if (c == u'/' && next == u'*') {
            m_pos += 2;
            ++m_state.depth;
        } else {
            ++m_pos;
        }
    }
}

void SQLTokenizer::scanDollarBody()
{
    // The closing tag is searched for as exact text, matched case-sensitively.
    const qsizetype end = m_text.indexOf(QStringView(m_state.tag), m_pos);
    if (end < 0) {
        m_pos = m_text.size();
        return;
    }
    m_pos = end + m_state.tag.size();
    m_state.mode = Mode::Normal;
    m_state.tag.clear();
}

bool SQLTokenizer::openDollarTag(qsizetype at)
{
    const qsizetype size = m_text.size();
    qsizetype j = at + 1;
    // The tag is empty or starts with a word-start character. "$$" therefore gives the stored tag
    // "$$".
    if (j < size && isWordStart(m_text[j].unicode())) {
        while (j < size && (isWordStart(m_text[j].unicode()) || isDigit(m_text[j].unicode())))
            ++j;
    }
    // Without a second "$" there is no tag.
    if (j >= size || m_text[j] != u'$')
        return false;
    m_state.mode = Mode::DollarQuote;
    // The stored tag includes both dollars so that scanDollarBody can find the identical closing
    // delimiter.
    m_state.tag = m_text.mid(at, j + 1 - at).toString();
    m_pos = j + 1;
    return true;
}

bool SQLTokenizer::holdsOnlyComments(QStringView text)
{
    // The server's own blank set and line ends; vertical tab and the Unicode
    // blanks are not among them.
    const auto serverBlank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
    };
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t c = text[i].unicode();
        const char16_t next = i + 1 < size ? text[i + 1].unicode() : u'\0';
        if (serverBlank(c)) {
            ++i;
        } else if (c == u'-' && next == u'-') {
            i += 2;
            // Here a line comment also ends at a carriage return.
            while (i < size && text[i] != u'\n' && text[i] != u'\r')
                ++i;
        } else if (c == u'/' && next == u'*') {
            i += 2;
            int depth = 1;
            while (depth > 0) {
                // A block comment still open at the end means the text is not an empty query.
                if (i + 1 >= size)
                    return false;
                if (text[i] == u'*' && text[i + 1] == u'/') {
                    --depth;
                    i += 2;
                } else if (text[i] == u'/' && text[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
        } else {
            return false;
        }
    }
    return true;
}
