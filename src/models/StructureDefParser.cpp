/*
 * Classifies a constraint definition by its leading keyword after trimming blanks and tabs at both
 * ends. Key constraints keep their column list, a check keeps its expression without one layer of
 * outer parentheses, and a foreign key is matched by a pattern that splits it into columns,
 * referenced table and columns, and trailing actions. Text that matches no keyword, or a foreign
 * key the pattern misses, keeps the whole trimmed text as its detail.
 */
#include "models/StructureDefParser.h"

#include <QRegularExpression>

namespace StructureDefParser {

namespace {

// Blanks and tabs only (space separators and tab); line breaks stay.
bool isHorizontalSpace(QChar c)
{
    // Unicode space separators and the tab; line breaks fall in other categories, so they are
    // kept.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // A text of only blanks gives the empty text.
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The rest after prefix, without one final ")".
QString keyColumns(const QString &text, qsizetype prefixLength)
{
    QString rest = text.mid(prefixLength);
    // Only one closing parenthesis is chopped: a rest of "a, b)" gives "a, b".
    if (rest.endsWith(QLatin1Char(')')))
        rest.chop(1);
    return rest;
}

} // namespace

ParsedConstraint constraint(const QString &definition)
{
    const QString t = trimHorizontal(definition);
    ParsedConstraint parsed;
    // The whole trimmed text stays the detail for EXCLUDE, an unmatched foreign key and unknown
    // kinds.
    parsed.detail = t;

    if (t.startsWith(QLatin1String("PRIMARY KEY ("))) {
        parsed.kind = ParsedConstraint::Kind::PrimaryKey;
        // 13 is the length of "PRIMARY KEY (": "PRIMARY KEY (id)" gives "id".
        parsed.detail = keyColumns(t, 13);
    } else if (t.startsWith(QLatin1String("UNIQUE ("))) {
        parsed.kind = ParsedConstraint::Kind::Unique;
        // 8 is the length of "UNIQUE (".
        parsed.detail = keyColumns(t, 8);
    } else if (t.startsWith(QLatin1String("CHECK "))) {
        parsed.kind = ParsedConstraint::Kind::Check;
        // 6 is the length of "CHECK "; one outer pair is removed, so "CHECK ((a > 0))" gives "(a >
        // 0)".
        QString rest = trimHorizontal(t.mid(6));
        if (rest.size() >= 2 && rest.startsWith(QLatin1Char('(')) && rest.endsWith(QLatin1Char(')')))
            rest = rest.mid(1, rest.size() - 2);
        parsed.detail = rest;
    } else if (t.startsWith(QLatin1String("FOREIGN "))) {
        parsed.kind = ParsedConstraint::Kind::ForeignKey;
        // (*ANY): every Unicode line break counts as one, so "." stops at any
        // of them and "$" matches only at the end (or before a final break).
        thread_local const QRegularExpression pattern(
            QStringLiteral("(*ANY)^FOREIGN KEY \\((.+?)\\) REFERENCES (\\S+)\\((.+?)\\)\\s*(.*)$"));
        // The lazy groups stop at the first matching text: "FOREIGN KEY (org_id) REFERENCES
        // orgs(id) ON DELETE CASCADE" gives columns org_id, table orgs, referenced id and the rest
        // ON DELETE CASCADE.
        const QRegularExpressionMatch match = pattern.match(t);
        // Without a match the kind stays ForeignKey with the whole trimmed text.
        if (match.hasMatch()) {
            parsed.detail = match.captured(1) + QStringLiteral(" \u2192 ") + match.captured(2) + QLatin1Char('(')
                + match.captured(3) + QLatin1Char(')');
            const QString actions = trimHorizontal(match.captured(4));
            // Nothing after the referenced columns leaves actions absent.
            if (!actions.isEmpty())
                parsed.actions = actions;
        }
    } else if (t.startsWith(QLatin1String("EXCLUDE "))) {
        parsed.kind = ParsedConstraint::Kind::Exclude;
    }
    return parsed;
}

} // namespace StructureDefParser
