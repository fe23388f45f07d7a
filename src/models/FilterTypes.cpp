/*
 * Gives each filter operator its SQL text, which also serves as its stored form, and builds a
 * clause's short label from column, operator and, when the operator takes one, the value.
 */
#include "models/FilterTypes.h"

namespace FilterOp {
QString rawValue(FilterOperator op)
{
    switch (op) {
    case FilterOperator::Eq:
        return QStringLiteral("=");
    case FilterOperator::Neq:
        return QStringLiteral("!=");
    case FilterOperator::Gt:
        return QStringLiteral(">");
    case FilterOperator::Gte:
        return QStringLiteral(">=");
    case FilterOperator::Lt:
        return QStringLiteral("<");
    case FilterOperator::Lte:
        return QStringLiteral("<=");
    case FilterOperator::Like:
        return QStringLiteral("LIKE");
    case FilterOperator::Ilike:
        return QStringLiteral("ILIKE");
    case FilterOperator::IsNull:
        return QStringLiteral("IS NULL");
    case FilterOperator::NotNull:
        return QStringLiteral("IS NOT NULL");
    }
    return {};
}

std::optional<FilterOperator> fromRawValue(const QString &text)
{
    // Exact comparison against each operator's text, so like or a padded = gives no value.
    for (FilterOperator op : all)
        if (rawValue(op) == text)
            return op;
    return std::nullopt;
}

bool needsValue(FilterOperator op)
{
    return op != FilterOperator::IsNull && op != FilterOperator::NotNull;
}
} // namespace FilterOp

QString FilterClause::display() const
{
    // Nothing is quoted here: age, Gt and 30 give age > 30, and email with IsNull gives email IS
    // NULL with its value left out.
    QString out = column + QLatin1Char(' ') + FilterOp::rawValue(op);
    if (FilterOp::needsValue(op))
        out += QLatin1Char(' ') + value;
    return out;
}
