/*
 * Parses text as JSON with a recursive-descent Parser into a tree of Node values, then writes that
 * tree back with two-space indentation and object members sorted by key. pretty drives both steps:
 * a failed parse yields no result, and no partial output is written. Literal nodes are views into
 * the parsed text, so the tree must not outlive it; pretty keeps both local. opensPretty decides
 * from length and first character alone, without parsing.
 */
#include "views/grid/JsonPrettyText.h"

#include "views/grid/GridColumnWidths.h"

#include <algorithm>
#include <vector>

namespace JsonPrettyText {

namespace {

// Deeper nesting is treated as not JSON rather than risking the stack.
constexpr int maxDepth = 512;

// A parsed value. Numbers, true, false and null keep their text exactly as
// written (a database's numbers may carry more digits than a double holds);
// strings keep their decoded text and are written again with minimal escapes.
struct Node
{
    enum class Kind { Literal, String, Array, Object };
    Kind kind = Kind::Literal;
    // A view into the parsed text, valid only while that text lives.
    QStringView literal;
    QString text; // a string's decoded text
    // For objects, items and keys are parallel: items[i] is the value of keys[i].
    std::vector<Node> items; // array items, or object values
    std::vector<QString> keys; // object keys, one per value
};

// The one-letter escapes, written for these characters; a reader also
// takes "\/" for "/".
struct ShortEscape
{
    char16_t letter;
    char16_t character;
};
// Shared by unescaped for reading and escapeLetter for writing, so both directions use the same
// letters.
constexpr ShortEscape shortEscapes[] = { { u'"', u'"' }, { u'\\', u'\\' }, { u'b', u'\b' }, { u'f', u'\f' },
    { u'n', u'\n' }, { u'r', u'\r' }, { u't', u'\t' } };

// The character a one-letter escape stands for, or 0 for no such escape.
char16_t unescaped(char16_t letter)
{
    // "/" is accepted here but is not in the table, so the writer never escapes it.
    if (letter == u'/')
        return u'/';
    for (const ShortEscape &escape : shortEscapes)
        if (escape.letter == letter)
            return escape.character;
    return 0;
}

// The letter that escapes character, or 0 when it has none.
char16_t escapeLetter(char16_t character)
{
    for (const ShortEscape &escape : shortEscapes)
        if (escape.character == character)
            return escape.letter;
    return 0;
}

class Parser
{
public:
    explicit Parser(QStringView text)
        : m_text(text)
    { }

    // The top-level value must be an array or object, and only whitespace may follow it; "42" or
    // "[1] x" fail.
    bool parseDocument(Node &root)
    {
        skipSpace();
        if (!parseValue(root, 0) || (root.kind != Node::Kind::Array && root.kind != Node::Kind::Object))
            return false;
        skipSpace();
        return m_at == m_text.size();
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_at); }

    // Only JSON's four whitespace characters are skipped.
    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = m_text.at(m_at).unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_at;
        }
    }

    bool expectWord(QLatin1StringView word)
    {
        // Near the end mid returns a shorter view, so the comparison fails instead of reading past
        // the text.
        if (m_text.mid(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool parseValue(Node &node, int depth)
    {
        // Depth counts container nesting: in "[[1]]" the root is at 0 and the 1 at 2.
        if (depth > maxDepth || atEnd())
            return false;
        const qsizetype start = m_at;
        switch (peek().unicode()) {
        case u'{':
            return parseObject(node, depth);
        case u'[':
            return parseArray(node, depth);
        case u'"':
            node.kind = Node::Kind::String;
            return parseString(node.text);
        case u't':
        case u'f':
        case u'n':
            // A leading t, f or n must start one of the three words; e.g. "nul" fails.
            if (!expectWord(QLatin1StringView("true")) && !expectWord(QLatin1StringView("false"))
                && !expectWord(QLatin1StringView("null")))
                return false;
            break;
        default:
            // Anything else is tried as a number, which fails on its first character unless it is
            // "-" or a digit.
            if (!parseNumber())
                return false;
            break;
        }
        node.kind = Node::Kind::Literal;
        // Words and numbers keep their exact source text.
        node.literal = m_text.mid(start, m_at - start);
        return true;
    }

    bool digits()
    {
        const qsizetype start = m_at;
        while (!atEnd() && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9'))
            ++m_at;
        return m_at > start;
    }

    bool parseNumber()
    {
        if (peek() == QLatin1Char('-'))
            ++m_at;
        // A leading zero is taken alone: in "[01]" the number ends after "0" and the array then
        // finds "1" where it expects "," or "]", so the text is rejected.
        if (peek() == QLatin1Char('0'))
            ++m_at;
        else if (!digits())
            return false;
        if (peek() == QLatin1Char('.')) {
            ++m_at;
            if (!digits())
                return false;
        }
        if (peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) {
            ++m_at;
            if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-'))
                ++m_at;
            if (!digits())
                return false;
        }
        return true;
    }

    static int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    // Reads four hex digits into one UTF-16 unit; e.g. "00e9" gives 0x00E9. A pair written as two
    // escapes becomes two units in a row.
    bool hexUnit(char16_t &unit)
    {
        if (m_at + 4 > m_text.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_text.at(m_at++));
            if (digit < 0)
                return false;
            unit = char16_t(unit * 16 + digit);
        }
        return true;
    }

    bool parseString(QString &out)
    {
        ++m_at; // opening quote
        while (!atEnd()) {
            const char16_t c = m_text.at(m_at++).unicode();
            if (c == u'"')
                return true;
            // Raw control characters must be escaped to be accepted.
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                out.append(QChar(c));
                continue;
            }
            if (atEnd())
                return false;
            const char16_t escape = m_text.at(m_at++).unicode();
            if (escape == u'u') {
                char16_t unit = 0;
                if (!hexUnit(unit))
                    return false;
                out.append(QChar(unit));
                continue;
            }
            const char16_t character = unescaped(escape);
            if (!character)
                return false;
            out.append(QChar(character));
        }
        // Reaching the end without a closing quote fails.
        return false;
    }

    // Reads the items of an array or object from its opening bracket through
    // the closing one; item() reads one item.
    template<typename Item>
    bool parseItems(QLatin1Char close, Item item)
    {
        ++m_at;
        skipSpace();
        // An empty container closes right after its opening bracket.
        if (peek() == close) {
            ++m_at;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!item())
                return false;
            skipSpace();
            if (peek() == close) {
                ++m_at;
                return true;
            }
            // After a comma another item is required, so "[1,]" fails when "]" is read as a value.
            if (peek() != QLatin1Char(','))
                return false;
            ++m_at;
        }
    }

    bool parseArray(Node &node, int depth)
    {
        node.kind = Node::Kind::Array;
        return parseItems(QLatin1Char(']'), [&] {
            // The child is created first and filled in place; if parsing fails, the partial tree
            // is discarded by pretty.
            node.items.emplace_back();
            return parseValue(node.items.back(), depth + 1);
        });
    }

    bool parseObject(Node &node, int depth)
    {
        node.kind = Node::Kind::Object;
        return parseItems(QLatin1Char('}'), [&] {
            if (peek() != QLatin1Char('"'))
                return false;
            QString key;
            if (!parseString(key))
                return false;
            skipSpace();
            if (peek() != QLatin1Char(':'))
                return false;
            ++m_at;
            skipSpace();
            // The key is stored just before its value, which keeps keys and items aligned by
            // index.
            node.keys.push_back(std::move(key));
            node.items.emplace_back();
            return parseValue(node.items.back(), depth + 1);
        });
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

void writeString(const QString &text, QString &out)
{
    out.append(u'"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Quote, backslash and the five listed control characters get their one-letter escapes.
        if (const char16_t letter = escapeLetter(c.unicode())) {
            out.append(u'\\');
            out.append(QChar(letter));
            continue;
        }
        const bool pairedHigh = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const bool pairedLow = c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate();
        if (c.unicode() < 0x20 || (c.isSurrogate() && !pairedHigh && !pairedLow))
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
        else
            out.append(c);
    }
    out.append(u'"');
}

void writeIndent(int level, QString &out)
{
    out.append(QString(2 * level, QLatin1Char(' ')));
}

void write(const Node &node, int level, QString &out)
{
    switch (node.kind) {
    case Node::Kind::Literal:
        out.append(node.literal);
        return;
    case Node::Kind::String:
        writeString(node.text, out);
        return;
    case Node::Kind::Array:
    case Node::Kind::Object:
        break;
    }
    const bool isObject = node.kind == Node::Kind::Object;
    if (node.items.empty()) {
        out.append(isObject ? QLatin1StringView("{}") : QLatin1StringView("[]"));
        return;
    }
    // Sorting a list of indexes leaves the nodes and their key pairing in place.
    std::vector<size_t> order(node.items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (isObject) {
        // Stable: repeated keys keep their order.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return node.keys[a] < node.keys[b]; });
    }
    out.append(isObject ? u'{' : u'[');
    out.append(u'\n');
    for (size_t i = 0; i < order.size(); ++i) {
        writeIndent(level + 1, out);
        if (isObject) {
            writeString(node.keys[order[i]], out);
            out.append(QLatin1StringView(": "));
        }
        write(node.items[order[i]], level + 1, out);
        // A comma follows every member but the last.
        if (i + 1 < order.size())
            out.append(u',');
        out.append(u'\n');
    }
    writeIndent(level, out);
    out.append(isObject ? u'}' : u']');
}

} // namespace

std::optional<QString> pretty(const QString &text)
{
    Node root;
    Parser parser(text);
    if (!parser.parseDocument(root))
        return std::nullopt;
    QString out;
    // Reserves room for one and a half times the input as a guess for the added indentation.
    out.reserve(text.size() + text.size() / 2);
    write(root, 0, out);
    return out;
}

bool opensPretty(const std::optional<QString> &value)
{
    // The limit of 41 is enough to tell whether there are more than 40 graphemes without counting
    // the rest.
    if (!value || GridColumnWidths::characterCount(*value, 41) <= 40)
        return false;
    // The first character other than a space or tab decides; a leading line break therefore yields
    // false.
    for (const QChar c : *value) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        return c == QLatin1Char('{') || c == QLatin1Char('[');
    }
    return false;
}

} // namespace JsonPrettyText
