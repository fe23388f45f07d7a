#include "models/QueryResult.h"

#include <algorithm>

OptionalText QueryResult::serverText(qsizetype row, int column) const
{
    const auto it = std::lower_bound(exactColumns.begin(), exactColumns.end(), column);
    if (it != exactColumns.end() && *it == column)
        return exactRows.value(row, int(it - exactColumns.begin()));
    return rows.value(row, column);
}
