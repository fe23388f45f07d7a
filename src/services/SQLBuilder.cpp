/*
 * Builds PostgreSQL statement text in which every identifier passes through quoteIdentifier and
 * every value through quoteLiteral, with NULL written as the keyword. select, selectPage and
 * selectAfter produce reads by offset or by key position; pendingStatementList turns edited,
 * deleted and inserted grid rows into UPDATE, DELETE and INSERT text, marking which ones must
 * touch exactly one row; further functions emit table and column DDL; splitStatements cuts a
 * script at top-level semicolons. Nothing here contacts the server, and the literals are correct
 * only when standard_conforming_strings is on, which PgSession checks in requireStandardStrings.
 */
#include "services/SQLBuilder.h"

#include <algorithm>

namespace SQLBuilder {

// Always quotes and doubles embedded quotes, so a"b becomes "a""b", and case and reserved words
// are kept.
QString quoteIdentifier(const QString &name)
{
    QString out;
    out.reserve(name.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : name) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// nullopt becomes the keyword NULL and O'Neil becomes 'O''Neil'; backslashes pass through
// unchanged.
QString quoteLiteral(const OptionalText &value)
{
    if (!value)
        return QStringLiteral("NULL");
    QString out;
    out.reserve(value->size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : *value) {
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

// Produces "schema"."name" with each part quoted separately, so a dot inside a name stays part of
// it.
QString qualified(const TableRef &table)
{
    return quoteIdentifier(table.schema) + QLatin1Char('.') + quoteIdentifier(table.name);
}

namespace {

// An empty list yields an empty string.
QString quotedList(const QStringList &names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted.append(quoteIdentifier(name));
    return quoted.join(QLatin1String(", "));
}

// "a" = 'x' AND "b" IS NULL
QString whereClause(const ColumnValues &pairs)
{
    QStringList conditions;
    conditions.reserve(qsizetype(pairs.size()));
    for (const auto &[column, value] : pairs) {
        if (value)
            conditions.append(quoteIdentifier(column) + QLatin1String(" = ") + quoteLiteral(value));
        else
            conditions.append(quoteIdentifier(column) + QLatin1String(" IS NULL"));
    }
    return conditions.join(QLatin1String(" AND "));
}

// Filter predicates are joined with AND exactly as FilterClause::sql returns them.
QString selectHead(const TableRef &table, const QList<FilterClause> &filters)
{
    QString out = QLatin1String("SELECT * FROM ") + qualified(table);
    if (!filters.isEmpty()) {
        QStringList predicates;
        predicates.reserve(filters.size());
        for (const FilterClause &filter : filters)
            predicates.append(filter.sql());
        out += QLatin1String(" WHERE ") + predicates.join(QLatin1String(" AND "));
    }
    return out;
}

QString orderTerm(const QString &column, bool ascending)
{
    return quoteIdentifier(column) + (ascending ? QLatin1String(" ASC") : QLatin1String(" DESC"));
}

// Both clauses are always written, even for an offset of 0.
QString limitTail(qint64 limit, qint64 offset)
{
    return QLatin1String(" LIMIT ") + QString::number(limit) + QLatin1String(" OFFSET ") + QString::number(offset);
}

// Positions of the key columns in columns, in key order. Names are compared
// exactly (code unit for code unit): the server tells two columns apart that
// way, and a loose match could address a row by the wrong column.
std::vector<int> keyPositions(const QStringList &columns, const QStringList &pkColumns, bool *complete)
{
    // complete is false when any key is missing; positions then holds only the keys that were
    // found.
    std::vector<int> positions;
    *complete = true;
    for (const QString &key : pkColumns) {
        const qsizetype at = columns.indexOf(key);
        if (at < 0)
            *complete = false;
        else
            positions.push_back(int(at));
    }
    return positions;
}

} // namespace

QString select(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort,
               qint64 limit, qint64 offset)
{
    QString out = selectHead(table, filters);
    if (sort)
        out += QLatin1String(" ORDER BY ") + orderTerm(sort->columnName, sort->ascending);
    return out + limitTail(limit, offset);
}

// Appends every key column ascending after the sort term as a tiebreak, so OFFSET paging sees a
// stable order. A key that is the sort column or already listed is skipped: sort by name DESC with
// key id gives ORDER BY "name" DESC, "id" ASC.
QString selectPage(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort,
                   const QStringList &pkColumns, qint64 limit, qint64 offset)
{
    QStringList terms;
    if (sort)
        terms.append(orderTerm(sort->columnName, sort->ascending));
    for (const QString &key : pkColumns) {
        if (sort && sort->columnName == key)
            continue;
        const QString term = orderTerm(key, true);
        if (!terms.contains(term))
            terms.append(term);
    }
    QString out = selectHead(table, filters);
    if (!terms.isEmpty())
        out += QLatin1String(" ORDER BY ") + terms.join(QLatin1String(", "));
    return out + limitTail(limit, offset);
}

QString selectAfter(const TableRef &table, const QList<FilterClause> &filters, const std::vector<SeekTerm> &terms,
                    qint64 limit)
{
    // Rows after the last one: equal on the first i terms and after it on
    // term i, for some i. A NULL sorts after every value in both directions.
    QStringList alternatives;
    QStringList equalSoFar;
    // The row form needs a value in every term, no term that may be NULL, and a single direction
    // throughout.
    bool rowForm = !terms.empty();
    for (const SeekTerm &term : terms) {
        if (!term.lastValue || term.mayBeNull || term.ascending != terms.front().ascending)
            rowForm = false;
    }
    for (const SeekTerm &term : terms) {
        const QString column = quoteIdentifier(term.column);
        QString after;
        // Ascending with a value: greater values follow, and NULLs too when the column may hold
        // them. Descending with a value: only smaller values follow. Descending after a NULL:
        // every non-NULL follows. Ascending after a NULL adds no alternative, since nothing
        // follows it.
        if (term.ascending && term.lastValue && !term.mayBeNull)
            after = column + QLatin1String(" > ") + quoteLiteral(term.lastValue);
        else if (term.ascending && term.lastValue)
            after = QLatin1Char('(') + column + QLatin1String(" > ") + quoteLiteral(term.lastValue)
                + QLatin1String(" OR ") + column + QLatin1String(" IS NULL)");
        else if (!term.ascending && term.lastValue)
            after = column + QLatin1String(" < ") + quoteLiteral(term.lastValue);
        else if (!term.ascending)
            after = column + QLatin1String(" IS NOT NULL");
        if (!after.isEmpty()) {
            QStringList parts = equalSoFar;
            parts.append(after);
            alternatives.append(parts.size() == 1 ? parts.front()
                                                  : QLatin1Char('(') + parts.join(QLatin1String(" AND ")) + QLatin1Char(')'));
        }
        // Later alternatives require equality on this term, written as IS NULL when the last value
        // was NULL.
        equalSoFar.append(term.lastValue ? column + QLatin1String(" = ") + quoteLiteral(term.lastValue)
                                         : column + QLatin1String(" IS NULL"));
    }
    QString seek;
    // With keys a and b ascending and last values 5 and x, the alternatives would be "a" > '5' OR
    // ("a" = '5' AND "b" > 'x'); the row form writes ("a", "b") > ('5', 'x') instead.
    if (rowForm && terms.size() > 1) {
        // Columns that hold no NULL, all in one direction: one row
        // comparison, which a matching index answers with a seek.
        QStringList columns;
        QStringList values;
        for (const SeekTerm &term : terms) {
            columns.append(quoteIdentifier(term.column));
            values.append(quoteLiteral(term.lastValue));
        }
        seek = QLatin1Char('(') + columns.join(QLatin1String(", ")) + QLatin1String(terms.front().ascending ? ") > (" : ") < (")
            + values.join(QLatin1String(", ")) + QLatin1Char(')');
    } else {
        // With no alternative at all, no row can follow, so the seek is FALSE.
        seek = alternatives.isEmpty() ? QStringLiteral("FALSE") : alternatives.join(QLatin1String(" OR "));
    }

    QStringList predicates;
    for (const FilterClause &filter : filters)
        predicates.append(QLatin1Char('(') + filter.sql() + QLatin1Char(')'));
    // Parentheses keep an OR of alternatives from binding with the surrounding AND; filters are
    // parenthesised for the same reason.
    predicates.append(alternatives.size() > 1 && !(rowForm && terms.size() > 1) ? QLatin1Char('(') + seek + QLatin1Char(')') : seek);
    QStringList order;
    for (const SeekTerm &term : terms)
        order.append(orderTerm(term.column, term.ascending));
    return QLatin1String("SELECT * FROM ") + qualified(table) + QLatin1String(" WHERE ")
        + predicates.join(QLatin1String(" AND ")) + QLatin1String(" ORDER BY ") + order.join(QLatin1String(", "))
        + QLatin1String(" LIMIT ") + QString::number(limit);
}

// In SET, a NULL value is written as = NULL, which assigns NULL; only the WHERE part switches to
// IS NULL.
QString update(const TableRef &table, const ColumnValues &set, const ColumnValues &where)
{
    QStringList assignments;
    assignments.reserve(qsizetype(set.size()));
    for (const auto &[column, value] : set)
        assignments.append(quoteIdentifier(column) + QLatin1String(" = ") + quoteLiteral(value));
    return QLatin1String("UPDATE ") + qualified(table) + QLatin1String(" SET ")
        + assignments.join(QLatin1String(", ")) + QLatin1String(" WHERE ") + whereClause(where);
}

QString deleteFrom(const TableRef &table, const ColumnValues &where)
{
    return QLatin1String("DELETE FROM ") + qualified(table) + QLatin1String(" WHERE ") + whereClause(where);
}

// Columns and values pair by position, so the caller passes lists of equal length.
QString insert(const TableRef &table, const QStringList &columns, const std::vector<OptionalText> &values)
{
    QStringList literals;
    literals.reserve(qsizetype(values.size()));
    for (const OptionalText &value : values)
        literals.append(quoteLiteral(value));
    return QLatin1String("INSERT INTO ") + qualified(table) + QLatin1String(" (") + quotedList(columns)
        + QLatin1String(") VALUES (") + literals.join(QLatin1String(", ")) + QLatin1Char(')');
}

// A table without key columns, or whose key is not fully present in the result, cannot be
// addressed row by row.
bool canAddressRows(const QStringList &columns, const QStringList &pkColumns)
{
    if (pkColumns.isEmpty())
        return false;
    bool complete = false;
    keyPositions(columns, pkColumns, &complete);
    return complete;
}

// Emits updates, then deletes, then inserts. Updates of rows also marked deleted, empty change
// sets, rows outside the loaded range and column indices outside columns are skipped. The true
// flag marks statements that must affect exactly one row.
std::vector<PendingStatement> pendingStatementList(const TableRef &table, const QStringList &columns,
                                                   const QStringList &pkColumns, const ResultRows &rows,
                                                   const RowUpdates &updates, const RowDeletes &deletes,
                                                   const RowInserts &inserts)
{
    std::vector<PendingStatement> out;
    const qsizetype columnCount = columns.size();
    const qsizetype rowCount = rows.rowCount();

    bool keyComplete = false;
    const std::vector<int> keys = keyPositions(columns, pkColumns, &keyComplete);
    auto loadedRow = [&](int row) { return row >= 0 && row < rowCount; };
    // A key position beyond the stored cells is given NULL and so becomes IS NULL.
    auto keyConditions = [&](int row) {
        ColumnValues where;
        where.reserve(keys.size());
        for (int position : keys)
            where.emplace_back(columns[position],
                               position < rows.columnCount() ? rows.value(row, position) : std::nullopt);
        return where;
    };

    // A key column missing from the result would leave a partial key that may
    // match other rows too, so such a table gets no UPDATE or DELETE at all.
    if (keyComplete) {
        for (const auto &[row, changes] : updates) {
            if (deletes.count(row) || changes.empty() || !loadedRow(row))
                continue;
            ColumnValues set;
            for (const auto &[column, value] : changes)
                if (column >= 0 && column < columnCount)
                    set.emplace_back(columns[column], value);
            if (set.empty())
                continue;
            out.push_back({update(table, set, keyConditions(row)), true});
        }
        for (int row : deletes)
            if (loadedRow(row))
                out.push_back({deleteFrom(table, keyConditions(row)), true});
    }

    // Only non-NULL values are inserted, so omitted columns take their defaults; a row of all
    // NULLs produces no statement.
    for (const RowValues &values : inserts) {
        QStringList names;
        std::vector<OptionalText> present;
        // Values beyond the column count are ignored.
        const size_t width = std::min(values.size(), size_t(columnCount));
        for (size_t i = 0; i < width; ++i) {
            if (values[i]) {
                names.append(columns[qsizetype(i)]);
                present.push_back(values[i]);
            }
        }
        if (!present.empty())
            out.push_back({insert(table, names, present), false});
    }
    return out;
}

// Same statements as pendingStatementList, without their one-row flags.
QStringList pendingStatements(const TableRef &table, const QStringList &columns, const QStringList &pkColumns,
                              const ResultRows &rows, const RowUpdates &updates, const RowDeletes &deletes,
                              const RowInserts &inserts)
{
    QStringList out;
    for (PendingStatement &statement :
         pendingStatementList(table, columns, pkColumns, rows, updates, deletes, inserts))
        out.append(std::move(statement.sql));
    return out;
}

// Each factory fills only the fields its kind uses and leaves the rest default.
ConstraintSpec ConstraintSpec::primaryKey(const QStringList &columns)
{
    ConstraintSpec constraint;
    constraint.kind = Kind::PrimaryKey;
    constraint.columns = columns;
    return constraint;
}

ConstraintSpec ConstraintSpec::unique(const QStringList &columns)
{
    ConstraintSpec constraint;
    constraint.kind = Kind::Unique;
    constraint.columns = columns;
    return constraint;
}

ConstraintSpec ConstraintSpec::foreignKey(const QStringList &columns, const TableRef &references,
                                          const QStringList &refColumns)
{
    ConstraintSpec constraint;
    constraint.kind = Kind::ForeignKey;
    constraint.columns = columns;
    constraint.references = references;
    constraint.refColumns = refColumns;
    return constraint;
}

ConstraintSpec ConstraintSpec::check(const QString &expression)
{
    ConstraintSpec constraint;
    constraint.kind = Kind::Check;
    constraint.expression = expression;
    return constraint;
}

// Column types, defaults, constraint and index definitions are inserted as raw SQL text; only
// names are quoted.
QString buildDDL(const TableRef &table, const QList<StructureColumn> &columns, const QList<NamedDef> &constraints,
                 const QList<NamedDef> &indexes)
{
    QStringList lines;
    for (const StructureColumn &column : columns) {
        QString line = QLatin1String("    ") + quoteIdentifier(column.name) + QLatin1Char(' ') + column.dataType;
        if (column.defaultValue)
            line += QLatin1String(" DEFAULT ") + *column.defaultValue;
        if (!column.nullable)
            line += QLatin1String(" NOT NULL");
        lines.append(line);
    }
    for (const NamedDef &constraint : constraints)
        lines.append(QLatin1String("    CONSTRAINT ") + quoteIdentifier(constraint.name) + QLatin1Char(' ')
                     + constraint.definition);

    QString out = QLatin1String("CREATE TABLE ") + qualified(table) + QLatin1String(" (\n")
        + lines.join(QLatin1String(",\n")) + QLatin1String("\n);");

    // Indexes that back a primary-key or unique constraint carry its name and
    // are already written as the constraint.
    QStringList standalone;
    for (const NamedDef &index : indexes) {
        // An index whose name matches a constraint's name under sameText is left out, since the
        // constraint already creates it.
        const bool backsConstraint = std::any_of(constraints.begin(), constraints.end(), [&](const NamedDef &c) {
            return sameText(c.name, index.name);
        });
        if (!backsConstraint)
            standalone.append(index.definition + QLatin1Char(';'));
    }
    if (!standalone.isEmpty())
        out += QLatin1String("\n\n") + standalone.join(QLatin1Char('\n'));
    return out;
}

// btree is the server's default method, so it is omitted; another method is inserted raw. Without
// a name the server chooses one.
QString createIndex(const TableRef &table, const std::optional<QString> &name, const QStringList &columns,
                    bool unique, const QString &method)
{
    QString out = QLatin1String("CREATE ");
    if (unique)
        out += QLatin1String("UNIQUE ");
    out += QLatin1String("INDEX ");
    if (name && !name->isEmpty())
        out += quoteIdentifier(*name) + QLatin1Char(' ');
    out += QLatin1String("ON ") + qualified(table);
    if (method != QLatin1String("btree"))
        out += QLatin1String(" USING ") + method;
    return out + QLatin1String(" (") + quotedList(columns) + QLatin1Char(')');
}

// Without a name the server chooses the constraint name.
QString addConstraint(const TableRef &table, const std::optional<QString> &name, const ConstraintSpec &constraint)
{
    QString out = QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" ADD ");
    if (name && !name->isEmpty())
        out += QLatin1String("CONSTRAINT ") + quoteIdentifier(*name) + QLatin1Char(' ');
    switch (constraint.kind) {
    case ConstraintSpec::Kind::PrimaryKey:
        return out + QLatin1String("PRIMARY KEY (") + quotedList(constraint.columns) + QLatin1Char(')');
    case ConstraintSpec::Kind::Unique:
        return out + QLatin1String("UNIQUE (") + quotedList(constraint.columns) + QLatin1Char(')');
    case ConstraintSpec::Kind::ForeignKey:
        return out + QLatin1String("FOREIGN KEY (") + quotedList(constraint.columns) + QLatin1String(") REFERENCES ")
            + qualified(constraint.references) + QLatin1String(" (") + quotedList(constraint.refColumns) + QLatin1Char(')');
    case ConstraintSpec::Kind::Check:
        return out + QLatin1String("CHECK (") + constraint.expression + QLatin1Char(')');
    }
    // Reached only for a kind outside the four handled, in which case just the head is returned.
    return out;
}

// An index is qualified by its schema alone, since it is not named through its table.
QString dropIndex(const QString &schema, const QString &name)
{
    return QLatin1String("DROP INDEX ") + quoteIdentifier(schema) + QLatin1Char('.') + quoteIdentifier(name);
}

QString dropConstraint(const TableRef &table, const QString &name)
{
    return QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" DROP CONSTRAINT ")
        + quoteIdentifier(name);
}

QString addColumn(const TableRef &table, const StructureColumn &column)
{
    QString out = QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" ADD COLUMN ")
        + quoteIdentifier(column.name) + QLatin1Char(' ') + column.dataType;
    if (column.defaultValue)
        out += QLatin1String(" DEFAULT ") + *column.defaultValue;
    if (!column.nullable)
        out += QLatin1String(" NOT NULL");
    return out;
}

QString dropColumn(const TableRef &table, const QString &column)
{
    return QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" DROP COLUMN ")
        + quoteIdentifier(column);
}

// An absent or empty expression drops the default.
QString setColumnDefault(const TableRef &table, const QString &column, const std::optional<QString> &expression)
{
    QString out = QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" ALTER COLUMN ")
        + quoteIdentifier(column);
    if (expression && !expression->isEmpty())
        return out + QLatin1String(" SET DEFAULT ") + *expression;
    return out + QLatin1String(" DROP DEFAULT");
}

QString renameColumn(const TableRef &table, const QString &from, const QString &to)
{
    return QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" RENAME COLUMN ")
        + quoteIdentifier(from) + QLatin1String(" TO ") + quoteIdentifier(to);
}

// The type, nullability and default statements use the original name and the rename comes last, so
// each statement still finds the column.
QStringList alterColumnStatements(const TableRef &table, const StructureColumn &original, const QString &newName,
                                  const QString &newType, bool newNotNull, const std::optional<QString> &newDefault)
{
    // An empty default counts as no default, matching setColumnDefault.
    const std::optional<QString> wantedDefault =
        newDefault && !newDefault->isEmpty() ? newDefault : std::optional<QString>();
    const QString alterColumn = QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" ALTER COLUMN ")
        + quoteIdentifier(original.name);

    QStringList out;
    if (!sameText(newType, original.dataType))
        out.append(alterColumn + QLatin1String(" TYPE ") + newType);
    // Equality here means the nullability changed: a nullable column asked to be NOT NULL gets SET
    // NOT NULL.
    if (newNotNull == original.nullable)
        out.append(alterColumn + (newNotNull ? QLatin1String(" SET NOT NULL") : QLatin1String(" DROP NOT NULL")));
    if (!sameText(wantedDefault, original.defaultValue))
        out.append(setColumnDefault(table, original.name, wantedDefault));
    if (!sameText(newName, original.name))
        out.append(renameColumn(table, original.name, newName));
    return out;
}

namespace {

// Letters and numbers in the Unicode sense, and "_": the characters of a
// dollar-quote tag. Reads a whole surrogate pair as one character; returns
// the number of code units it covers, or 0 when the character is no tag
// character.
int tagCharLength(const QChar *text, qsizetype at, qsizetype size)
{
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < size && text[at + 1].isLowSurrogate()) {
        const char32_t code = QChar::surrogateToUcs4(c, text[at + 1]);
        return QChar::isLetterOrNumber(code) ? 2 : 0;
    }
    // A lone surrogate is never a tag character.
    if (c.isSurrogate())
        return 0;
    return c == QLatin1Char('_') || c.isLetterOrNumber() ? 1 : 0;
}

} // namespace

QStringList splitStatements(const QString &sql)
{
    // The scan works on UTF-16 code units; every character that matters to
    // it (quotes, "-", "/", "*", "$", ";", line feed) is a single unit, so a
    // CR LF pair ends a line comment at its LF. Pieces are the unchanged text
    // between two statement-ending semicolons, so they are cut out of the
    // input instead of being collected character by character.
    enum class Mode { Normal, SingleQuote, DoubleQuote, LineComment, BlockComment, DollarQuote };

    QStringList out;
    const QChar *text = sql.constData();
    const qsizetype size = sql.size();
    Mode mode = Mode::Normal;
    int depth = 0;
    qsizetype tagStart = 0; // the open dollar tag is sql[tagStart, tagStart + tagLength)
    qsizetype tagLength = 0;
    qsizetype pieceStart = 0;

    auto finishPiece = [&](qsizetype end) {
        // Pieces are trimmed and empty ones dropped, so ";;" or a trailing semicolon adds nothing.
        const QString piece = QStringView(text + pieceStart, end - pieceStart).trimmed().toString();
        if (!piece.isEmpty())
            out.append(piece);
    };

    qsizetype i = 0;
    while (i < size) {
        const char16_t c = text[i].unicode();
        const char16_t next = i + 1 < size ? text[i + 1].unicode() : u'\0';
        const bool hasNext = i + 1 < size;
        switch (mode) {
        case Mode::Normal:
            if (c == u';') {
                finishPiece(i);
                pieceStart = i + 1;
                ++i;
            } else if (c == u'\'') {
                mode = Mode::SingleQuote;
                ++i;
            } else if (c == u'"') {
                mode = Mode::DoubleQuote;
                ++i;
            } else if (c == u'-' && hasNext && next == u'-') {
                mode = Mode::LineComment;
                i += 2;
            } else if (c == u'/' && hasNext && next == u'*') {
                mode = Mode::BlockComment;
                depth = 1;
                i += 2;
            } else if (c == u'$') {
                // Scans the would-be tag: "$$" gives length 2 and "$tag$" length 5, while "$1"
                // followed by no "$" is an ordinary dollar sign.
                qsizetype j = i + 1;
                while (j < size) {
                    const int length = tagCharLength(text, j, size);
                    if (length == 0)
                        break;
                    j += length;
                }
                if (j < size && text[j] == QLatin1Char('$')) {
                    mode = Mode::DollarQuote;
                    tagStart = i;
                    tagLength = j + 1 - i;
                    i = j + 1;
                } else {
                    // An ordinary "$"; the run after it holds no character
                    // that matters in this state, so it is passed over whole.
                    i = j;
                }
            } else {
                ++i;
            }
            break;
        case Mode::SingleQuote:
            if (c == u'\'') {
                // A doubled quote is an escaped quote and keeps the literal open.
                if (hasNext && next == u'\'')
                    i += 2;
                else {
                    mode = Mode::Normal;
                    ++i;
                }
            } else {
                ++i;
            }
            break;
        case Mode::DoubleQuote:
            // A doubled "" closes and at once reopens the quoted name, ending in the same mode.
            if (c == u'"')
                mode = Mode::Normal;
            ++i;
            break;
        case Mode::LineComment:
            if (c == u'\n')
                mode = Mode::Normal;
            ++i;
            break;
        case Mode::BlockComment:
            if (c == u'*' && hasNext && next == u'/') {
                if (--depth == 0)
                    mode = Mode::Normal;
                i += 2;
            } else if (c == u'/' && hasNext && next == u'*') {
                ++depth;
                i += 2;
            } else {
                ++i;
            }
            break;
        case Mode::DollarQuote:
            if (c == u'$') {
                // Compare with the open tag. Its inner characters hold no "$",
                // so after a mismatch at offset k no "$" lies before i + k and
                // the scan may resume there: each unit is compared a bounded
                // number of times, keeping the whole scan linear.
                qsizetype k = 1;
                while (k < tagLength && i + k < size && text[i + k] == text[tagStart + k])
                    ++k;
                if (k == tagLength) {
                    mode = Mode::Normal;
                    i += tagLength;
                } else {
                    i += k;
                }
            } else {
                ++i;
            }
            break;
        }
    }
    // The text after the last semicolon becomes the final piece; an unclosed quote or comment
    // makes the rest of the input one piece.
    finishPiece(size);
    return out;
}

} // namespace SQLBuilder

// Operators that need no value get no literal; a NULL value in one that does is written as the
// keyword NULL.
QString FilterClause::sql() const
{
    QString out = SQLBuilder::quoteIdentifier(column) + QLatin1Char(' ') + FilterOp::rawValue(op);
    if (FilterOp::needsValue(op))
        out += QLatin1Char(' ') + SQLBuilder::quoteLiteral(value);
    return out;
}
