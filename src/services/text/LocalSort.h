#pragma once

// LocalSort: the in-memory order of a custom SQL result, used when the user
// sorts a result that did not come from the table's own paged query.
//
// The order of two cells:
// - two present texts that both read completely as floating-point numbers
//   ("2", "-1.5e3", "inf", "nan") compare as numbers, so "2" comes before "10";
//   NaN comes after every other number and equals NaN;
// - two present texts that are not both numbers compare by Unicode scalar
//   values of their canonical (NFC) forms: case-sensitive, no locale, so
//   "Banana" comes before "apple";
// - in a column that mixes the two, numbers come before texts, which keeps the
//   order consistent ("9" < "10" < "1a" would otherwise go round in a circle);
// - an absent value (SQL NULL) comes after every present value and equals
//   another absent value, so ascending order puts NULLs last.
//
// Pure functions; any thread may call them.

#include "models/ResultRows.h"

#include <QByteArrayView>

#include <vector>

namespace LocalSort {

// Negative when a orders before b in ascending order, 0 when they are equal,
// positive when a orders after b.
int compare(const OptionalText &a, const OptionalText &b);

// The row indexes of rows ordered by the cells of column, ascending or
// descending. Stable in both directions: rows with equal cells keep their
// order in rows (descending is not the reverse of ascending). A column outside
// the rows gives the rows' own order. O(n log n) comparisons; each cell is read
// once, without a QString per cell. The cells are the server's text of a
// column of type typeOid (0: unknown); timestamps order by their shown UTC
// form, so values written with different UTC offsets keep time order.
std::vector<qsizetype> order(const ResultRows &rows, int column, bool ascending, quint32 typeOid = 0);

// rows reordered by order().
ResultRows sorted(const ResultRows &rows, int column, bool ascending);

} // namespace LocalSort
