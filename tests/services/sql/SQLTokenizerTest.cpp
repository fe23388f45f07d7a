#include "services/sql/SQLTokenizer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Kind = SQLTokenizer::Kind;

struct Piece
{
    Kind kind;
    QString text;
    bool operator==(const Piece &other) const { return kind == other.kind && text == other.text; }
};

void PrintTo(const Piece &piece, std::ostream *out)
{
    *out << int(piece.kind) << ":" << piece.text.toStdString();
}

std::vector<Piece> tokensOf(const QString &text)
{
    std::vector<Piece> out;
    SQLTokenizer tokenizer(text);
    SQLTokenizer::Token token;
    while (tokenizer.next(token))
        out.push_back({token.kind, text.mid(token.start, token.length)});
    return out;
}

// The same script scanned whole and line by line (as the editor does, each
// line resuming from the state the previous one ended in) gives the same
// tokens, a token open across a line break coming as one piece per line.
TEST(SQLTokenizer, LineByLineResumesWhereTheLastLineStopped)
{
    const QString script = QStringLiteral(
        "SELECT 'a\n-- b' AS \"x\n;y\", 1.5, x1 /* one /* two\n*/ still */ 2 -- end\n"
        "DO $fn$ BEGIN\n  RETURN 'q';\nEND $fn$; SELECT E'it\\'s\n' FROM t");
    std::vector<Piece> whole = tokensOf(script);

    std::vector<Piece> joined;
    SQLTokenizer::State state;
    for (const QString &line : script.split(QLatin1Char('\n'))) {
        SQLTokenizer tokenizer(line, state);
        SQLTokenizer::Token token;
        while (tokenizer.next(token)) {
            Piece piece{token.kind, line.mid(token.start, token.length)};
            // A piece that continues the open token of the line before.
            if (token.start == 0 && !joined.empty() && state.mode != SQLTokenizer::Mode::Normal
                && joined.back().kind == token.kind)
                joined.back().text += QLatin1Char('\n') + piece.text;
            else
                joined.push_back(piece);
        }
        state = tokenizer.state().afterLineBreak();
    }
    EXPECT_EQ(joined, whole);

    const std::vector<Piece> expectedStart = {
        {Kind::Word, QStringLiteral("SELECT")},
        {Kind::String, QStringLiteral("'a\n-- b'")},
        {Kind::Word, QStringLiteral("AS")},
        {Kind::QuotedIdentifier, QStringLiteral("\"x\n;y\"")},
        {Kind::Symbol, QStringLiteral(",")},
        {Kind::Number, QStringLiteral("1.5")},
        {Kind::Symbol, QStringLiteral(",")},
        {Kind::Word, QStringLiteral("x1")},
        {Kind::BlockComment, QStringLiteral("/* one /* two\n*/ still */")},
        {Kind::Number, QStringLiteral("2")},
        {Kind::LineComment, QStringLiteral("-- end")},
        {Kind::Word, QStringLiteral("DO")},
        {Kind::DollarBody, QStringLiteral("$fn$ BEGIN\n  RETURN 'q';\nEND $fn$")},
    };
    ASSERT_GE(whole.size(), expectedStart.size());
    EXPECT_EQ(std::vector<Piece>(whole.begin(), whole.begin() + qsizetype(expectedStart.size())), expectedStart);
    EXPECT_EQ(whole[whole.size() - 3], (Piece{Kind::String, QStringLiteral("E'it\\'s\n'")}));
}

// What is left open at the end of a chunk.
TEST(SQLTokenizer, OpenStateAtTheEnd)
{
    using Mode = SQLTokenizer::Mode;
    const std::tuple<const char *, Mode, int, const char *> cases[] = {
        {"SELECT 1", Mode::Normal, 0, ""},
        {"SELECT 'a", Mode::SingleQuote, 0, ""},
        {"SELECT E'a\\'", Mode::EscapeString, 0, ""},
        {"SELECT \"a", Mode::QuotedIdentifier, 0, ""},
        {"/* a /* b */", Mode::BlockComment, 1, ""},
        {"/* a /* b", Mode::BlockComment, 2, ""},
        {"-- a", Mode::LineComment, 0, ""},
        {"AS $body$ x $b$", Mode::DollarQuote, 0, "$body$"},
        {"AS $$ x", Mode::DollarQuote, 0, "$$"},
        {"SELECT $1", Mode::Normal, 0, ""},
    };
    for (const auto &[text, mode, depth, tag] : cases) {
        SCOPED_TRACE(text);
        const QString chunk = QString::fromUtf8(text);
        SQLTokenizer tokenizer(chunk);
        SQLTokenizer::Token token;
        while (tokenizer.next(token)) {
        }
        EXPECT_EQ(tokenizer.state().mode, mode);
        EXPECT_EQ(tokenizer.state().depth, depth);
        EXPECT_EQ(tokenizer.state().tag, QString::fromUtf8(tag));
    }
}

} // namespace

// What the server reads as an empty query, and what it does not.
TEST(SQLTokenizer, HoldsOnlyComments)
{
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("-- note"), true},
        {QStringLiteral("/* a */"), true},
        {QStringLiteral("/**/ \t\f\r\n-- a\n/* b /* nested */ still b */ -- c"), true},
        {QStringLiteral("/*/ */"), true},
        {QStringLiteral("-- a\nSELECT 1"), false},
        // A carriage return ends a line comment for the server.
        {QStringLiteral("-- a\rSELECT 1"), false},
        {QStringLiteral("/* a */ 1"), false},
        // Unclosed: the server reports it, so it is sent.
        {QStringLiteral("/* a /* b */"), false},
        {QStringLiteral("/* a"), false},
        // Blanks the server does not skip.
        {QStringLiteral("-- a\n\v"), false},
        {QStringLiteral("/* a */") + QChar(0x00A0), false},
        {QStringLiteral("- - a"), false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(SQLTokenizer::holdsOnlyComments(text), expected) << text.toStdString();
}
