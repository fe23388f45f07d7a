#include "views/structure/IndexDefinition.h"

#include <QRegularExpression>

namespace IndexDefinition {
namespace {

// Walks text from `from`, starting at parenthesis depth `depth`, with quoted
// identifiers and string literals skipped (a doubled quote reads as close +
// open), and returns the first position where stop(position, depth after
// that character) holds. -1 when none does or a quote never closes.
template<typename Stop>
qsizetype scan(const QString &text, qsizetype from, int depth, Stop stop)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            const qsizetype end = text.indexOf(ch, i + 1);
            if (end < 0)
                return -1;
            i = end;
            continue;
        }
        if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')'))
            --depth;
        if (stop(i, depth))
            return i;
    }
    return -1;
}

// The end of the parenthesised list that starts just after `from` (the list's
// "(" is already open): the index of its closing ")", or -1 when it never
// closes.
qsizetype closingParen(const QString &text, qsizetype from)
{
    return scan(text, from, 1,
        [&text](qsizetype i, int depth) { return depth == 0 && text.at(i) == QLatin1Char(')'); });
}

// The position of " WHERE " in text at parenthesis depth 0 and outside
// quotes, or -1.
qsizetype topLevelWhere(const QString &text)
{
    static const QString keyword = QStringLiteral(" WHERE ");
    return scan(text, 0, 0, [&text](qsizetype i, int depth) {
        return depth == 0 && text.at(i) == QLatin1Char(' ') && QStringView(text).mid(i).startsWith(keyword);
    });
}

} // namespace

std::optional<Reading> read(const QString &definition)
{
    static const QRegularExpression pattern(QStringLiteral("^CREATE (UNIQUE )?INDEX .*? USING (\\w+) \\((.+)\\)$"));
    const QRegularExpressionMatch match = pattern.match(definition);
    if (!match.hasMatch())
        return std::nullopt;

    Reading reading;
    reading.unique = match.capturedLength(1) > 0;
    reading.method = match.captured(2);
    reading.detail = match.captured(3);

    // The greedy group runs to the last ")" of the definition, which for a
    // partial index is the end of its predicate. Cut the key list at its own
    // closing parenthesis and show the predicate apart.
    const qsizetype listStart = match.capturedStart(3);
    const qsizetype listEnd = closingParen(definition, listStart);
    if (listEnd < 0)
        return reading;
    const QString rest = definition.mid(listEnd + 1);
    const qsizetype where = topLevelWhere(rest);
    if (where < 0)
        return reading;
    reading.detail = definition.mid(listStart, listEnd - listStart);
    reading.predicate = rest.mid(where + 1);
    return reading;
}

} // namespace IndexDefinition
