/*
 * Builds the SELECT texts that read a table tab: offset pages, full reads, keyset seeks past the
 * last row read, and tuple-id windows. Every reader starts from selectFrom, which writes "SELECT
 * *" plus any extra columns and the qualified table, then adds filter predicates joined by AND, an
 * ORDER BY and a LIMIT. selectHead and limitTail are shared by the offset-based readers.
 * FilterClause::sql renders each filter. TidPosition::startOf supplies the "(block,0)" bounds that
 * the tuple-id readers compare ctid against.
 */
#include "services/sql/FilterSql.h"

#include "services/sql/SQLBuilder.h"

namespace FilterSql {

// Every identifier and value goes through SQLBuilder's quoting.
using SQLBuilder::qualified;
using SQLBuilder::quoteIdentifier;
using SQLBuilder::quoteLiteral;
using SQLBuilder::typedLiteral;

namespace {

// SELECT *[, extra columns] FROM t
QString selectFrom(const TableRef &table, const QStringList &extraColumns)
{
    QString out = QLatin1String("SELECT *");
    for (const QString &column : extraColumns)
        out += QLatin1String(", ") + quoteIdentifier(column);
    return out + QLatin1String(" FROM ") + qualified(table);
}

// WHERE appears only when there are filters; two filters give "WHERE <f1> AND <f2>", each as
// FilterClause::sql writes it.
QString selectHead(const TableRef &table, const QList<FilterClause> &filters, const QStringList &extraColumns = {})
{
    QString out = selectFrom(table, extraColumns);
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

// OFFSET is written even when it is 0.
QString limitTail(qint64 limit, qint64 offset)
{
    return QLatin1String(" LIMIT ") + QString::number(limit) + QLatin1String(" OFFSET ") + QString::number(offset);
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

QString selectAll(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort)
{
    QString out = selectHead(table, filters);
    if (sort)
        out += QLatin1String(" ORDER BY ") + orderTerm(sort->columnName, sort->ascending);
    return out;
}

QString selectPage(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort,
                   const QStringList &pkColumns, qint64 limit, qint64 offset, const QStringList &extraColumns)
{
    // Order terms: the user's sort first, then each key column ascending. Sort "name" DESC with
    // key ["id"] gives ORDER BY "name" DESC, "id" ASC; sort "id" DESC with key ["id"] gives only
    // "id" DESC.
    QStringList terms;
    if (sort)
        terms.append(orderTerm(sort->columnName, sort->ascending));
    for (const QString &key : pkColumns) {
        if (sort && sort->columnName == key)
            continue;
        const QString term = orderTerm(key, true);
        // Drops a key column listed twice.
        if (!terms.contains(term))
            terms.append(term);
    }
    QString out = selectHead(table, filters, extraColumns);
    if (!terms.isEmpty())
        out += QLatin1String(" ORDER BY ") + terms.join(QLatin1String(", "));
    return out + limitTail(limit, offset);
}

QString selectAfter(const TableRef &table, const QList<FilterClause> &filters, const std::vector<SeekTerm> &terms,
                    qint64 limit, const QStringList &extraColumns)
{
    // Rows after the last one: equal on the first i terms and after it on
    // term i, for some i. A NULL sorts after every value in both directions.
    QStringList alternatives;
    QStringList equalSoFar;
    // The row comparison needs every term to have a last value, be declared non-null and share the
    // first term's direction; any other term turns it off.
    bool rowForm = !terms.empty();
    for (const SeekTerm &term : terms) {
        if (!term.lastValue || term.mayBeNull || term.ascending != terms.front().ascending)
            rowForm = false;
    }
    for (const SeekTerm &term : terms) {
        const QString column = quoteIdentifier(term.column);
        QString after;
        // Four cases. Ascending, non-null: strictly greater. Ascending, nullable: greater or NULL,
        // since NULLs come after values. Descending with a value: strictly less, since NULLs
        // already came before. Descending after a NULL: any non-null value. An ascending term
        // whose last value is NULL adds no alternative, because nothing sorts after it.
        if (term.ascending && term.lastValue && !term.mayBeNull)
            after = column + QLatin1String(" > ") + typedLiteral(term.lastValue, term.literalType);
        else if (term.ascending && term.lastValue)
            after = QLatin1Char('(') + column + QLatin1String(" > ") + typedLiteral(term.lastValue, term.literalType)
                + QLatin1String(" OR ") + column + QLatin1String(" IS NULL)");
        else if (!term.ascending && term.lastValue)
            after = column + QLatin1String(" < ") + typedLiteral(term.lastValue, term.literalType);
        else if (!term.ascending)
            after = column + QLatin1String(" IS NOT NULL");
        if (!after.isEmpty()) {
            QStringList parts = equalSoFar;
            parts.append(after);
            alternatives.append(parts.size() == 1 ? parts.front()
                                                  : QLatin1Char('(') + parts.join(QLatin1String(" AND ")) + QLatin1Char(')'));
        }
        // A NULL last value is matched with IS NULL, as "= NULL" never holds.
        equalSoFar.append(term.lastValue ? column + QLatin1String(" = ") + typedLiteral(term.lastValue, term.literalType)
                                         : column + QLatin1String(" IS NULL"));
    }
    QString seek;
    // A single term keeps its plain alternative. For terms a ASC and b ASC with last values 1 and
    // 2, the row form gives ("a", "b") > (1, 2), as the literals are written by typedLiteral.
    if (rowForm && terms.size() > 1) {
        // Columns that hold no NULL, all in one direction: one row
        // comparison, which a matching index answers with a seek.
        QStringList columns;
        QStringList values;
        for (const SeekTerm &term : terms) {
            columns.append(quoteIdentifier(term.column));
            values.append(typedLiteral(term.lastValue, term.literalType));
        }
        seek = QLatin1Char('(') + columns.join(QLatin1String(", ")) + QLatin1String(terms.front().ascending ? ") > (" : ") < (")
            + values.join(QLatin1String(", ")) + QLatin1Char(')');
    } else {
        // FALSE when no term has anything after it, e.g. one ascending term whose last value was
        // NULL: the page after the last row is empty.
        seek = alternatives.isEmpty() ? QStringLiteral("FALSE") : alternatives.join(QLatin1String(" OR "));
    }

    QStringList predicates;
    for (const FilterClause &filter : filters)
        predicates.append(QLatin1Char('(') + filter.sql() + QLatin1Char(')'));
    // Parentheses keep an OR list of several alternatives from binding with the filter predicates
    // around it. A row comparison or a single alternative needs none.
    predicates.append(alternatives.size() > 1 && !(rowForm && terms.size() > 1) ? QLatin1Char('(') + seek + QLatin1Char(')') : seek);
    QStringList order;
    for (const SeekTerm &term : terms)
        order.append(orderTerm(term.column, term.ascending));
    return selectFrom(table, extraColumns) + QLatin1String(" WHERE ") + predicates.join(QLatin1String(" AND "))
        + QLatin1String(" ORDER BY ") + order.join(QLatin1String(", ")) + QLatin1String(" LIMIT ")
        + QString::number(limit);
}

// Block 12 gives tid "(12,0)" and no table oid.
TidPosition TidPosition::startOf(qint64 block)
{
    // Line pointers count from 1: no row has item 0.
    return TidPosition{QLatin1Char('(') + QString::number(block) + QLatin1String(",0)"), std::nullopt};
}

qint64 TidPosition::block() const
{
    // Reads the digits between "(" and ",": "(12,3)" has its comma at 3, so mid(1, 2) is "12". A
    // comma at 0 or 1 gives 0, as does text that toLongLong cannot parse.
    const qsizetype comma = tid.indexOf(QLatin1Char(','));
    return comma > 1 ? tid.mid(1, comma - 1).toLongLong() : 0;
}

QString selectTidWindow(const TableRef &table, const QList<FilterClause> &filters, const TidWindow &window,
                        qint64 limit)
{
    const QString ctid = quoteIdentifier(QStringLiteral("ctid"));
    const QString tableoid = quoteIdentifier(QStringLiteral("tableoid"));
    QStringList predicates;
    for (const FilterClause &filter : filters)
        predicates.append(QLatin1Char('(') + filter.sql() + QLatin1Char(')'));
    // Plain comparisons of ctid with constants: what a range scan on tuple
    // ids takes as its bounds.
    if (window.after && window.after->tableoid) {
        // With several tables one tuple id can repeat. "ctid >= tid" keeps a plain bound for the
        // range scan, while the OR admits the same tid only from a table with a higher oid.
        const QString tid = quoteLiteral(window.after->tid);
        predicates.append(ctid + QLatin1String(" >= ") + tid);
        predicates.append(QLatin1Char('(') + ctid + QLatin1String(" > ") + tid + QLatin1String(" OR ") + tableoid
                          + QLatin1String(" > ") + quoteLiteral(window.after->tableoid) + QLatin1Char(')'));
    } else if (window.after) {
        // One table: strictly after the last tuple id.
        predicates.append(ctid + QLatin1String(" > ") + quoteLiteral(window.after->tid));
    }
    if (window.beforeBlock)
        predicates.append(ctid + QLatin1String(" < ") + quoteLiteral(TidPosition::startOf(*window.beforeBlock).tid));
    // The extra columns follow the same order as the ORDER BY below, so the last row's ctid and
    // tableoid become the next window's "after" position.
    const QStringList extra = window.withTableoid ? QStringList{QStringLiteral("ctid"), QStringLiteral("tableoid")}
                                                  : QStringList{QStringLiteral("ctid")};
    QString out = selectFrom(table, extra);
    if (!predicates.isEmpty())
        out += QLatin1String(" WHERE ") + predicates.join(QLatin1String(" AND "));
    // Tuple-id order is always written, even without bounds.
    out += QLatin1String(" ORDER BY ") + orderTerm(QStringLiteral("ctid"), true);
    if (window.withTableoid)
        out += QLatin1String(", ") + orderTerm(QStringLiteral("tableoid"), true);
    return out + QLatin1String(" LIMIT ") + QString::number(limit);
}

QString selectTupleIdFrom(const TableRef &table, const QList<FilterClause> &filters, qint64 block,
                          std::optional<qint64> beforeBlock)
{
    QStringList predicates;
    for (const FilterClause &filter : filters)
        predicates.append(QLatin1Char('(') + filter.sql() + QLatin1Char(')'));
    // The lower bound is always present; "(block,0)" precedes every row of the block, so rows in
    // that block are included.
    predicates.append(quoteIdentifier(QStringLiteral("ctid")) + QLatin1String(" >= ")
                      + quoteLiteral(TidPosition::startOf(block).tid));
    if (beforeBlock)
        predicates.append(quoteIdentifier(QStringLiteral("ctid")) + QLatin1String(" < ")
                          + quoteLiteral(TidPosition::startOf(*beforeBlock).tid));
    // No ORDER BY: LIMIT 1 returns whichever matching row the scan meets first.
    return QLatin1String("SELECT ") + quoteIdentifier(QStringLiteral("ctid")) + QLatin1String(" FROM ")
        + qualified(table) + QLatin1String(" WHERE ") + predicates.join(QLatin1String(" AND "))
        + QLatin1String(" LIMIT 1");
}

} // namespace FilterSql

// Renders one filter as the quoted column, the operator text and, only for operators that need a
// value, the value quoted as a literal.
QString FilterClause::sql() const
{
    QString out = SQLBuilder::quoteIdentifier(column) + QLatin1Char(' ') + FilterOp::rawValue(op);
    if (FilterOp::needsValue(op))
        out += QLatin1Char(' ') + SQLBuilder::quoteLiteral(value);
    return out;
}
