#pragma once

#include <QString>
#include <QStringView>

// SQLTokenizer: PostgreSQL's lexical structure, far enough to know what is a
// string, a quoted identifier, a dollar-quoted body or a comment, and so where
// a semicolon, a parenthesis or a keyword really stands.
//
// Resumable: a scan may stop at the end of any chunk (a line of the editor)
// and go on from state() over the next chunk, so a string, quoted identifier,
// nested block comment or dollar-quoted body can span chunks. A line comment
// ends at the line break; a scan that ends inside one (a chunk without its
// line feed) goes on from State::afterLineBreak().
//
// Lexical rules, as the server reads them with standard_conforming_strings on:
// - 'text' with '' for a quote; a backslash is ordinary. E'text' (an E or e
//   that is a word of its own right before the quote) also honours backslash
//   escapes, so E'it\'s' is one string.
// - "ident" with "" for a quote.
// - -- to the end of the line; /* ... */ nested to any depth.
// - $tag$ ... $tag$ where the tag is empty or starts with a letter, "_" or a
//   non-ASCII character and goes on with those and digits. A "$" right after
//   a word character opens nothing (a$b$ is one name, $1 a parameter).
// - A word is a letter, "_" or non-ASCII character followed by those, digits
//   and "$". A number is digits with an optional fraction; digits run into
//   letters (1e5, 2abc) make one plain token.
// Positions are UTF-16 offsets into the chunk. Never fails; any text gives
// tokens.
class SQLTokenizer
{
public:
    enum class Mode : quint8 {
        Normal,
        SingleQuote,
        EscapeString,
        QuotedIdentifier,
        LineComment,
        BlockComment,
        DollarQuote,
    };

    struct State
    {
        Mode mode = Mode::Normal;
        int depth = 0;  // nesting depth of an open block comment
        QString tag;    // an open dollar quote's tag, both "$" included

        State afterLineBreak() const;
        bool operator==(const State &other) const = default;
    };

    enum class Kind : quint8 {
        Word,             // identifier or key word, unquoted
        Number,           // digits with an optional fraction, standing alone
        Symbol,           // one character of punctuation or an operator
        String,           // '...' or E'...' (the E included)
        QuotedIdentifier, // "..."
        DollarBody,       // $tag$ ... $tag$, both tags included
        LineComment,      // -- up to the line feed (not included)
        BlockComment,     // /* ... */
    };

    // One token: chunk[start, start + length). A token still open at the end
    // of the chunk runs to its end; state() then says what is open.
    struct Token
    {
        Kind kind = Kind::Symbol;
        qsizetype start = 0;
        qsizetype length = 0;
    };

    // The chunk is read in place and must outlive the tokenizer.
    explicit SQLTokenizer(QStringView chunk);
    SQLTokenizer(QStringView chunk, State state);
    explicit SQLTokenizer(QString &&) = delete;
    SQLTokenizer(QString &&, State) = delete;

    // The next token, white space skipped; false at the end of the chunk.
    bool next(Token &token);
    // What is open at the current position.
    const State &state() const { return m_state; }

    // Whether the server would read text as an empty query: nothing but
    // blanks (space, tab, line feed, carriage return, form feed), line
    // comments (ended by a line feed or a carriage return) and closed,
    // possibly nested, block comments. An unclosed block comment is not: the
    // server reports it.
    static bool holdsOnlyComments(QStringView text);

private:
    void continueOpen(Token &token);
    void scanWord();
    void scanNumber();
    void scanSingleQuoted(bool escapes);
    void scanQuotedIdentifier();
    void scanLineComment();
    void scanBlockComment();
    void scanDollarBody();
    bool openDollarTag(qsizetype at);

    QStringView m_text;
    qsizetype m_pos = 0;
    State m_state;
};
