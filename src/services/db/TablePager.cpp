/*
 * Chooses how the next page of a keyed table is read. canSeek() checks that the loaded rows carry
 * exact server text for every key column and the sort column. nextPageSQL() then seeks from the
 * last loaded row, or else falls back to selectPage() given the count of rows already loaded.
 */
#include "services/db/TablePager.h"

#include "services/sql/SQLBuilder.h"

bool TablePager::canSeek(const Request &request, const LoadedRows &rows)
{
    // With no key, or nothing loaded yet, the page always goes through selectPage().
    if (request.pkColumns.isEmpty() || rows.rowCount() == 0)
        return false;
    QStringList needed = request.pkColumns;
    if (request.sort)
        needed.append(request.sort->columnName);
    for (const QString &name : needed) {
        const qsizetype column = request.columns.indexOf(name);
        if (column < 0 || !rows.hasExactText(int(column)))
            return false;
    }
    return true;
}

QString TablePager::nextPageSQL(const Request &request, const LoadedRows &rows)
{
    const qsizetype loaded = rows.rowCount();
    if (!canSeek(request, rows))
        return SQLBuilder::selectPage(request.table, request.filters, request.sort, request.pkColumns,
                                      request.pageSize, loaded);
    // The same order as selectPage(): the user's sort, then the key columns
    // it does not already name.
    const qsizetype last = loaded - 1;
    std::vector<SQLBuilder::SeekTerm> terms;
    auto addTerm = [&](const QString &name, bool ascending, bool mayBeNull) {
        const int column = int(request.columns.indexOf(name));
        terms.push_back({name, ascending, rows.serverText(last, column), mayBeNull, request.literalTypes.value(name)});
    };
    // The sort value is sought as possibly NULL unless the sort column is itself a key column.
    if (request.sort)
        addTerm(request.sort->columnName, request.sort->ascending, !request.pkColumns.contains(request.sort->columnName));
    // Key columns always ascend, and the sort column is skipped here so that no column appears
    // twice among the terms.
    for (const QString &key : request.pkColumns) {
        if (!request.sort || request.sort->columnName != key)
            addTerm(key, true, false);
    }
    return SQLBuilder::selectAfter(request.table, request.filters, terms, request.pageSize);
}
