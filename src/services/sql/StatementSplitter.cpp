#include "services/sql/StatementSplitter.h"

#include "services/sql/SQLTokenizer.h"

namespace StatementSplitter {

namespace {

// Whether a word is, ignoring ASCII case, the lower-case ASCII text lower.
bool wordIs(QStringView word, QLatin1StringView lower)
{
    return word.compare(lower, Qt::CaseInsensitive) == 0;
}

// What decides, past the lexical level, whether a semicolon ends the
// statement: the parenthesis depth (CREATE RULE ... DO (a; b)) and the
// BEGIN ... END depth of a function or procedure body written in SQL
// (BEGIN ATOMIC ... END). Like the server's own client, it takes a statement
// for a routine definition from its first words, CREATE [OR REPLACE]
// FUNCTION/PROCEDURE, and counts BEGIN, CASE (only inside a body, since CASE
// also ends with END) and END at parenthesis depth 0.
class StatementDepth
{
public:
    void word(QStringView word)
    {
        if (m_words < 4)
            m_leading[m_words] = word.size() <= 9 ? word.toString().toLower() : QString();
        ++m_words;
        if (m_words == 2 || m_words == 4)
            m_routine = m_routine || isRoutine();
        if (m_parens > 0 || !m_routine)
            return;
        if (wordIs(word, QLatin1StringView("begin")))
            ++m_begins;
        else if (wordIs(word, QLatin1StringView("case")) && m_begins > 0)
            ++m_begins;
        else if (wordIs(word, QLatin1StringView("end")) && m_begins > 0)
            --m_begins;
    }
    void symbol(QChar c)
    {
        if (c == u'(')
            ++m_parens;
        else if (c == u')' && m_parens > 0)
            --m_parens;
    }
    bool semicolonEnds() const { return m_parens == 0 && m_begins == 0; }
    void reset() { *this = StatementDepth(); }

private:
    bool isRoutine() const
    {
        auto routine = [](const QString &w) {
            return w == QLatin1StringView("function") || w == QLatin1StringView("procedure");
        };
        if (m_words < 2 || m_leading[0] != QLatin1StringView("create"))
            return false;
        if (routine(m_leading[1]))
            return true;
        return m_words >= 4 && m_leading[1] == QLatin1StringView("or")
            && m_leading[2] == QLatin1StringView("replace") && routine(m_leading[3]);
    }

    QString m_leading[4];
    int m_words = 0;
    bool m_routine = false;
    int m_parens = 0;
    int m_begins = 0;
};

} // namespace

QStringList splitStatements(const QString &sql)
{
    // Pieces are the unchanged text between two statement-ending semicolons,
    // cut out of the input; the tokenizer decides which semicolons stand
    // outside strings, names, comments and bodies, and StatementDepth which
    // of those end a statement.
    QStringList out;
    const QStringView text(sql);
    qsizetype pieceStart = 0;
    auto finishPiece = [&](qsizetype end) {
        const QStringView piece = text.mid(pieceStart, end - pieceStart).trimmed();
        if (!piece.isEmpty())
            out.append(piece.toString());
    };

    SQLTokenizer tokenizer(text);
    StatementDepth depth;
    SQLTokenizer::Token token;
    while (tokenizer.next(token)) {
        if (token.kind == SQLTokenizer::Kind::Word) {
            depth.word(text.mid(token.start, token.length));
        } else if (token.kind == SQLTokenizer::Kind::Symbol) {
            const QChar c = text[token.start];
            if (c == u';' && depth.semicolonEnds()) {
                finishPiece(token.start);
                pieceStart = token.start + 1;
                depth.reset();
            } else {
                depth.symbol(c);
            }
        }
    }
    finishPiece(text.size());
    return out;
}

} // namespace StatementSplitter
