#include "services/sql/AutocompleteEngine.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// FROM or JOIN, an optional schema, the table and an optional alias after an
// optional AS, each name optionally in double quotes. A word character is what
// ICU regular expressions count as one (letters, marks, decimal digits,
// connector punctuation, joiners), so non-ASCII names are found too; the word
// boundary before FROM/JOIN is written as a look-behind on that class.
const QRegularExpression &aliasExpression()
{
    // One compiled pattern per thread; matching never shares it.
    static thread_local const QRegularExpression expression = [] {
        const QString word = QStringLiteral(R"re(\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})re");
        const QString name = QStringLiteral(R"re("?([%1$]+)"?)re").arg(word);
        const QString pattern = QStringLiteral(R"re((?i)(?<![%1])(?:from|join)\s+(?:%2\.)?%2(?:\s+(?:as\s+)?%2)?)re")
                                    .arg(word, name);
        return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    }();
    return expression;
}

// Words that can follow a table name without being its alias.
bool isReservedAfterTable(const QString &lowerWord)
{
    static const QSet<QString> words = {
        QStringLiteral("where"), QStringLiteral("on"),    QStringLiteral("set"),    QStringLiteral("group"),
        QStringLiteral("order"), QStringLiteral("limit"), QStringLiteral("left"),   QStringLiteral("right"),
        QStringLiteral("inner"), QStringLiteral("full"),  QStringLiteral("join"),   QStringLiteral("having"),
        QStringLiteral("union"), QStringLiteral("as"),
    };
    return words.contains(lowerWord);
}

bool isQualifierUnit(QChar c)
{
    if (c.isSurrogate())
        return false;
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('"');
}

} // namespace

// What every keystroke would otherwise rebuild from the schema. Holds a copy of
// the schema list it was built from: while the engine's list still shares its
// data with that copy, the schema has not been replaced or changed.
struct AutocompleteEngine::Index
{
    struct Candidate
    {
        QString text;
        QString lower;
    };

    QList<SchemaGroup> source;
    QList<TableInfo> tables;                     // allTables() order
    QHash<QString, QList<qsizetype>> tablesByName; // lower-cased name -> ascending indexes into tables
    QList<QStringList> lowerColumns;             // per table, its column names lower-cased
    // Table names, schema-qualified names and keywords in that order, each
    // lower-cased spelling once (the first written form wins).
    QList<Candidate> generalTail;
};

const AutocompleteEngine::Index &AutocompleteEngine::index() const
{
    if (m_index && schema.isSharedWith(m_index->source))
        return *m_index;
    auto built = std::make_shared<Index>();
    built->source = schema;
    built->tables = allTables();
    built->lowerColumns.reserve(built->tables.size());
    QSet<QString> seen;
    auto addTail = [&](const QString &text) {
        QString lower = text.toLower();
        if (seen.contains(lower))
            return;
        seen.insert(lower);
        built->generalTail.append({text, std::move(lower)});
    };
    for (qsizetype i = 0; i < built->tables.size(); ++i) {
        const TableInfo &t = built->tables[i];
        built->tablesByName[t.ref.name.toLower()].append(i);
        QStringList columns;
        columns.reserve(t.columns.size());
        for (const ColumnInfo &column : t.columns)
            columns.append(column.name.toLower());
        built->lowerColumns.append(columns);
        addTail(t.ref.name);
    }
    for (const TableInfo &t : std::as_const(built->tables))
        addTail(t.ref.schema + QLatin1Char('.') + t.ref.name);
    for (const QString &keyword : keywords())
        addTail(keyword);
    m_index = std::move(built);
    return *m_index;
}

void AutocompleteEngine::setSchema(QList<SchemaGroup> groups)
{
    schema = std::move(groups);
    index();
}

QList<const TableInfo *> AutocompleteEngine::tablesNamed(const QString &lowerName) const
{
    const Index &idx = index();
    QList<const TableInfo *> matched;
    for (qsizetype i : idx.tablesByName.value(lowerName))
        matched.append(&idx.tables[i]);
    return matched;
}

const QStringList &AutocompleteEngine::keywords()
{
    static const QStringList list = {
        QStringLiteral("SELECT"),      QStringLiteral("FROM"),        QStringLiteral("WHERE"),
        QStringLiteral("AND"),         QStringLiteral("OR"),          QStringLiteral("NOT"),
        QStringLiteral("NULL"),        QStringLiteral("IS"),          QStringLiteral("IN"),
        QStringLiteral("LIKE"),        QStringLiteral("ILIKE"),       QStringLiteral("ORDER BY"),
        QStringLiteral("GROUP BY"),    QStringLiteral("HAVING"),      QStringLiteral("LIMIT"),
        QStringLiteral("OFFSET"),      QStringLiteral("JOIN"),        QStringLiteral("LEFT JOIN"),
        QStringLiteral("RIGHT JOIN"),  QStringLiteral("INNER JOIN"),  QStringLiteral("FULL JOIN"),
        QStringLiteral("ON"),          QStringLiteral("AS"),          QStringLiteral("DISTINCT"),
        QStringLiteral("COUNT"),       QStringLiteral("SUM"),         QStringLiteral("AVG"),
        QStringLiteral("MIN"),         QStringLiteral("MAX"),         QStringLiteral("INSERT INTO"),
        QStringLiteral("VALUES"),      QStringLiteral("UPDATE"),      QStringLiteral("SET"),
        QStringLiteral("DELETE FROM"), QStringLiteral("CREATE TABLE"), QStringLiteral("ALTER TABLE"),
        QStringLiteral("DROP TABLE"),  QStringLiteral("BETWEEN"),     QStringLiteral("EXISTS"),
        QStringLiteral("UNION"),       QStringLiteral("CASE"),        QStringLiteral("WHEN"),
        QStringLiteral("THEN"),        QStringLiteral("ELSE"),        QStringLiteral("END"),
        QStringLiteral("ASC"),         QStringLiteral("DESC"),        QStringLiteral("RETURNING"),
        QStringLiteral("WITH"),        QStringLiteral("EXPLAIN"),     QStringLiteral("ANALYZE"),
        QStringLiteral("CAST"),        QStringLiteral("COALESCE"),
    };
    return list;
}

QStringList AutocompleteEngine::completions(const QString &text, qsizetype start, qsizetype length) const
{
    start = std::clamp<qsizetype>(start, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - start);
    const QString prefix = text.mid(start, length);
    if (const std::optional<QString> qualifier = qualifierBefore(text, start))
        return columnCompletions(*qualifier, prefix, text);
    return generalCompletions(prefix, text);
}

QHash<QString, QString> AutocompleteEngine::tableAliases(const QString &sql)
{
    QHash<QString, QString> map;
    qsizetype from = 0;
    // The first search checks the whole text as UTF-16 (and finds nothing in
    // a text that is not); the searches after it need not check it again,
    // which on every search made the loop quadratic in the text's length.
    QRegularExpression::MatchOptions checked = QRegularExpression::NoMatchOption;
    while (from < sql.size()) {
        const QRegularExpressionMatch match
            = aliasExpression().match(sql, from, QRegularExpression::NormalMatch, checked);
        checked = QRegularExpression::DontCheckSubjectStringMatchOption;
        if (!match.hasMatch())
            break;
        const QString table = match.captured(2);
        from = match.capturedEnd(0);
        if (match.hasCaptured(3)) {
            const QString alias = match.captured(3).toLower();
            if (!isReservedAfterTable(alias))
                map.insert(alias, table);
            else
                // A word such as JOIN after the table is no alias but may
                // begin the next FROM/JOIN clause: search on from there.
                from = match.capturedStart(3);
        }
        map.insert(table.toLower(), table);
    }
    return map;
}

QSet<QString> AutocompleteEngine::referencedTables(const QString &sql)
{
    QSet<QString> tables;
    const QHash<QString, QString> aliases = tableAliases(sql);
    for (const QString &table : aliases)
        tables.insert(table.toLower());
    return tables;
}

QList<TableInfo> AutocompleteEngine::allTables() const
{
    QList<TableInfo> tables;
    for (const SchemaGroup &group : schema)
        tables += group.tables;
    return tables;
}

std::optional<QString> AutocompleteEngine::qualifierBefore(const QString &text, qsizetype location)
{
    if (location <= 0 || location > text.size() || text[location - 1] != QLatin1Char('.'))
        return std::nullopt;
    const qsizetype dot = location - 1;
    qsizetype begin = dot;
    while (begin > 0 && isQualifierUnit(text[begin - 1]))
        --begin;
    if (begin == dot)
        return std::nullopt;
    QString run = text.mid(begin, dot - begin);
    run.remove(QLatin1Char('"'));
    return run;
}

QStringList AutocompleteEngine::columnCompletions(const QString &qualifier, const QString &prefix,
                                                  const QString &fullText) const
{
    const QString lowerQualifier = qualifier.toLower();
    QList<const TableInfo *> matched;
    const QHash<QString, QString> aliases = tableAliases(fullText);
    if (const auto alias = aliases.constFind(lowerQualifier); alias != aliases.constEnd())
        matched = tablesNamed(alias->toLower());
    if (matched.isEmpty())
        matched = tablesNamed(lowerQualifier);

    QStringList candidates;
    if (matched.isEmpty()) {
        for (const SchemaGroup &group : schema) {
            if (group.name.toLower() == lowerQualifier) {
                for (const TableInfo &t : group.tables)
                    candidates.append(t.ref.name);
                break;
            }
        }
    } else {
        for (const TableInfo *t : matched)
            for (const ColumnInfo &column : t->columns)
                candidates.append(column.name);
    }
    return rank(candidates, prefix);
}

QStringList AutocompleteEngine::generalCompletions(const QString &prefix, const QString &fullText) const
{
    if (prefix.isEmpty())
        return {};
    const Index &idx = index();
    const QString p = prefix.toLower();
    QStringList starting;
    QStringList containing;
    auto place = [&](const QString &text, const QString &lower) {
        if (lower.startsWith(p))
            starting.append(text);
        else if (lower.contains(p))
            containing.append(text);
    };

    // Columns of the tables the text names come first, in allTables() order.
    QList<qsizetype> referenced;
    for (const QString &name : referencedTables(fullText))
        referenced += idx.tablesByName.value(name);
    std::sort(referenced.begin(), referenced.end());
    QSet<QString> seen;
    for (qsizetype i : std::as_const(referenced)) {
        const QList<ColumnInfo> &columns = idx.tables[i].columns;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString &lower = idx.lowerColumns[i][c];
            if (seen.contains(lower))
                continue;
            seen.insert(lower);
            place(columns[c].name, lower);
        }
    }
    for (const Index::Candidate &candidate : idx.generalTail)
        if (seen.isEmpty() || !seen.contains(candidate.lower))
            place(candidate.text, candidate.lower);
    return starting + containing;
}

QStringList AutocompleteEngine::rank(const QStringList &candidates, const QString &prefix)
{
    const QString p = prefix.toLower();
    QSet<QString> seen;
    QStringList starting;
    QStringList containing;
    for (const QString &candidate : candidates) {
        const QString lower = candidate.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        if (p.isEmpty() || lower.startsWith(p))
            starting.append(candidate);
        else if (lower.contains(p))
            containing.append(candidate);
    }
    return starting + containing;
}
