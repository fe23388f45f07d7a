/*
 * Hands a cell's exact server bytes from the stored rows back as ExactText, NULL as empty
 * optional.
 */
#include "models/QueryResult.h"

#include <algorithm>

OptionalText QueryResult::serverText(qsizetype row, int column) const
{
    return rows.exactText(row, column);
}
