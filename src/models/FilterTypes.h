#pragma once

// A table's sort order and its filter clauses. Plain values.

#include "models/TextCompare.h"

#include <QString>
#include <QUuid>

#include <optional>

struct SortState
{
    QString columnName;
    bool ascending = true;

    bool operator==(const SortState &other) const
    {
        return sameText(columnName, other.columnName) && ascending == other.ascending;
    }
};

enum class FilterOperator { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, IsNull, NotNull };

namespace FilterOp {
inline constexpr FilterOperator all[] = {FilterOperator::Eq,   FilterOperator::Neq,    FilterOperator::Gt,
                                         FilterOperator::Gte,  FilterOperator::Lt,     FilterOperator::Lte,
                                         FilterOperator::Like, FilterOperator::Ilike,  FilterOperator::IsNull,
                                         FilterOperator::NotNull};
// The operator's SQL text, which is also its identity.
QString rawValue(FilterOperator op);
std::optional<FilterOperator> fromRawValue(const QString &text);
bool needsValue(FilterOperator op);
} // namespace FilterOp

struct FilterClause
{
    QUuid id = QUuid::createUuid();
    QString column;
    FilterOperator op = FilterOperator::Eq;
    QString value;

    // A clause with a fresh id.
    static FilterClause make(QString column, FilterOperator op, QString value = {})
    {
        FilterClause clause;
        clause.column = std::move(column);
        clause.op = op;
        clause.value = std::move(value);
        return clause;
    }

    // The clause as an SQL predicate (quoted column, quoted literal value).
    QString sql() const;
    // The clause as a short readable label.
    QString display() const;

    bool operator==(const FilterClause &other) const
    {
        return id == other.id && sameText(column, other.column) && op == other.op && sameText(value, other.value);
    }
};
