#include "services/sql/SQLBuilder.h"

#include "models/ExactText.h"
#include "services/sql/SQLTokenizer.h"

#include <algorithm>

namespace SQLBuilder {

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

QString quoteLiteral(const OptionalText &value)
{
    if (!value)
        return QStringLiteral("NULL");
    if (ExactText::holdsRawBytes(*value)) {
        static const char hex[] = "0123456789abcdef";
        QString out;
        out.reserve(value->size() + 8);
        out += QLatin1String("E'");
        for (qsizetype i = 0; i < value->size(); ++i) {
            const QChar c = value->at(i);
            const int raw = ExactText::rawByte(c.unicode());
            const bool pairedHalf = raw >= 0 && i > 0 && value->at(i - 1).isHighSurrogate();
            if (raw >= 0 && !pairedHalf) {
                out += QLatin1String("\\x");
                out += QLatin1Char(hex[raw >> 4]);
                out += QLatin1Char(hex[raw & 0xF]);
                continue;
            }
            if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
                out += c;
            out += c;
        }
        out += QLatin1Char('\'');
        return out;
    }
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

QString qualified(const TableRef &table)
{
    return quoteIdentifier(table.schema) + QLatin1Char('.') + quoteIdentifier(table.name);
}

namespace {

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

QString limitTail(qint64 limit, qint64 offset)
{
    return QLatin1String(" LIMIT ") + QString::number(limit) + QLatin1String(" OFFSET ") + QString::number(offset);
}

// Positions of the key columns in columns, in key order. Names are compared
// exactly (code unit for code unit): the server tells two columns apart that
// way, and a loose match could address a row by the wrong column.
std::vector<int> keyPositions(const QStringList &columns, const QStringList &pkColumns, bool *complete)
{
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
    bool rowForm = !terms.empty();
    for (const SeekTerm &term : terms) {
        if (!term.lastValue || term.mayBeNull || term.ascending != terms.front().ascending)
            rowForm = false;
    }
    for (const SeekTerm &term : terms) {
        const QString column = quoteIdentifier(term.column);
        QString after;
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
        equalSoFar.append(term.lastValue ? column + QLatin1String(" = ") + quoteLiteral(term.lastValue)
                                         : column + QLatin1String(" IS NULL"));
    }
    QString seek;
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
        seek = alternatives.isEmpty() ? QStringLiteral("FALSE") : alternatives.join(QLatin1String(" OR "));
    }

    QStringList predicates;
    for (const FilterClause &filter : filters)
        predicates.append(QLatin1Char('(') + filter.sql() + QLatin1Char(')'));
    predicates.append(alternatives.size() > 1 && !(rowForm && terms.size() > 1) ? QLatin1Char('(') + seek + QLatin1Char(')') : seek);
    QStringList order;
    for (const SeekTerm &term : terms)
        order.append(orderTerm(term.column, term.ascending));
    return QLatin1String("SELECT * FROM ") + qualified(table) + QLatin1String(" WHERE ")
        + predicates.join(QLatin1String(" AND ")) + QLatin1String(" ORDER BY ") + order.join(QLatin1String(", "))
        + QLatin1String(" LIMIT ") + QString::number(limit);
}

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

QString insert(const TableRef &table, const QStringList &columns, const std::vector<OptionalText> &values)
{
    QStringList literals;
    literals.reserve(qsizetype(values.size()));
    for (const OptionalText &value : values)
        literals.append(quoteLiteral(value));
    return QLatin1String("INSERT INTO ") + qualified(table) + QLatin1String(" (") + quotedList(columns)
        + QLatin1String(") VALUES (") + literals.join(QLatin1String(", ")) + QLatin1Char(')');
}

QString insertDefaults(const TableRef &table)
{
    return QLatin1String("INSERT INTO ") + qualified(table) + QLatin1String(" DEFAULT VALUES");
}

bool canAddressRows(const QStringList &columns, const QStringList &pkColumns)
{
    if (pkColumns.isEmpty())
        return false;
    bool complete = false;
    keyPositions(columns, pkColumns, &complete);
    return complete;
}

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
    auto keyConditions = [&](int row) {
        ColumnValues where;
        where.reserve(keys.size());
        for (int position : keys)
            where.emplace_back(columns[position],
                               position < rows.columnCount() ? rows.exactText(row, position) : std::nullopt);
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

    for (const RowValues &values : inserts) {
        QStringList names;
        std::vector<OptionalText> present;
        const size_t width = std::min(values.size(), size_t(columnCount));
        for (size_t i = 0; i < width; ++i) {
            if (values[i]) {
                names.append(columns[qsizetype(i)]);
                present.push_back(values[i]);
            }
        }
        // A row left empty still inserts a row: every column takes its
        // default, and a NOT NULL column without one fails as in psql.
        out.push_back({present.empty() ? insertDefaults(table) : insert(table, names, present), false});
    }
    return out;
}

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

QString buildDDL(const TableRef &table, const QList<StructureColumn> &columns, const QList<NamedDef> &constraints,
                 const QList<NamedDef> &indexes, const TablePartitioning &partitioning)
{
    const auto inherited = [&](const QString &name) {
        return std::any_of(partitioning.inherited.begin(), partitioning.inherited.end(),
                           [&](const QString &other) { return sameText(other, name); });
    };
    const bool isPartition = partitioning.parent.has_value();

    QStringList lines;
    // A partition's columns are its parent's.
    for (const StructureColumn &column : isPartition ? QList<StructureColumn>() : columns) {
        QString line = QLatin1String("    ") + quoteIdentifier(column.name) + QLatin1Char(' ') + column.dataType;
        switch (column.generation) {
        case ColumnGeneration::Stored:
            if (column.defaultValue)
                line += QLatin1String(" GENERATED ALWAYS AS (") + *column.defaultValue + QLatin1String(") STORED");
            break;
        case ColumnGeneration::IdentityAlways:
            line += QLatin1String(" GENERATED ALWAYS AS IDENTITY");
            break;
        case ColumnGeneration::IdentityByDefault:
            line += QLatin1String(" GENERATED BY DEFAULT AS IDENTITY");
            break;
        case ColumnGeneration::None:
            if (column.defaultValue)
                line += QLatin1String(" DEFAULT ") + *column.defaultValue;
            break;
        }
        if (!column.nullable)
            line += QLatin1String(" NOT NULL");
        lines.append(line);
    }
    for (const NamedDef &constraint : constraints)
        if (!inherited(constraint.name))
            lines.append(QLatin1String("    CONSTRAINT ") + quoteIdentifier(constraint.name) + QLatin1Char(' ')
                         + constraint.definition);

    QString out = QLatin1String("CREATE TABLE ") + qualified(table);
    if (isPartition) {
        out += QLatin1String(" PARTITION OF ") + qualified(*partitioning.parent);
        if (!lines.isEmpty())
            out += QLatin1String(" (\n") + lines.join(QLatin1String(",\n")) + QLatin1String("\n)");
        out += QLatin1Char('\n') + partitioning.bound;
    } else {
        out += QLatin1String(" (\n") + lines.join(QLatin1String(",\n")) + QLatin1String("\n)");
    }
    if (partitioning.key)
        out += QLatin1String(" PARTITION BY ") + *partitioning.key;
    out += QLatin1Char(';');

    // Indexes that back a primary-key or unique constraint carry its name and
    // are already written as the constraint.
    QStringList standalone;
    for (const NamedDef &index : indexes) {
        const bool backsConstraint = std::any_of(constraints.begin(), constraints.end(), [&](const NamedDef &c) {
            return sameText(c.name, index.name);
        });
        if (!backsConstraint && !inherited(index.name))
            standalone.append(index.definition + QLatin1Char(';'));
    }
    if (!standalone.isEmpty())
        out += QLatin1String("\n\n") + standalone.join(QLatin1Char('\n'));
    return out;
}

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
    return out;
}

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

QStringList alterColumnStatements(const TableRef &table, const StructureColumn &original, const QString &newName,
                                  const QString &newType, bool newNotNull, const std::optional<QString> &newDefault)
{
    const std::optional<QString> wantedDefault =
        newDefault && !newDefault->isEmpty() ? newDefault : std::optional<QString>();
    const QString alterColumn = QLatin1String("ALTER TABLE ") + qualified(table) + QLatin1String(" ALTER COLUMN ")
        + quoteIdentifier(original.name);

    QStringList out;
    if (!sameText(newType, original.dataType))
        out.append(alterColumn + QLatin1String(" TYPE ") + newType);
    if (newNotNull == original.nullable)
        out.append(alterColumn + (newNotNull ? QLatin1String(" SET NOT NULL") : QLatin1String(" DROP NOT NULL")));
    if (!sameText(wantedDefault, original.defaultValue))
        out.append(setColumnDefault(table, original.name, wantedDefault));
    if (!sameText(newName, original.name))
        out.append(renameColumn(table, original.name, newName));
    return out;
}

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

} // namespace SQLBuilder

QString FilterClause::sql() const
{
    QString out = SQLBuilder::quoteIdentifier(column) + QLatin1Char(' ') + FilterOp::rawValue(op);
    if (FilterOp::needsValue(op))
        out += QLatin1Char(' ') + SQLBuilder::quoteLiteral(value);
    return out;
}
