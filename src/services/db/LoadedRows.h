#pragma once

#include "models/QueryResult.h"
#include "models/ResultRows.h"

#include <vector>

// The rows a table tab shows: the server's exact text of every cell (one
// text per cell, so the store stays compact) and each column's type, from
// which the shown form of a painted cell is derived.
//
// Row indexes are shown positions. A local sort is a permutation over the
// stored rows (the rows themselves are never copied for it). Appending a
// page copies only that page. GUI-thread value; not thread-safe.
class LoadedRows
{
public:
    void clear();
    // Replaces everything with the result's rows, in the result's order.
    void assign(QueryResult &&result);
    // Appends a page read with the same columns; only that page is copied.
    void append(QueryResult &&page);

    qsizetype rowCount() const { return m_rows.rowCount(); }
    int columnCount() const { return m_rows.columnCount(); }
    // The stored cells (the server's text), in the order they were read.
    const ResultRows &stored() const { return m_rows; }
    const std::vector<ColumnType> &columnTypes() const { return m_columnTypes; }

    // The display text of a shown cell.
    OptionalText value(qsizetype row, int column) const;
    // The server's exact text of a shown cell (ExactText: bytes that are not
    // UTF-8 are kept).
    OptionalText serverText(qsizetype row, int column) const;
    // True when serverText() of the column is the server's exact text: the
    // rows came from the server with the column's type (rows built by hand,
    // or a page read with other columns, are not).
    bool hasExactText(int column) const;
    // The type OID (a domain's base type) of a column, 0 when unknown.
    quint32 typeOid(int column) const;

    // Shows the stored rows in this order (stored row indexes, a permutation);
    // an empty order shows them as stored.
    void setOrder(std::vector<qsizetype> order);
    bool isReordered() const { return !m_order.empty(); }
    // The stored row index of each shown row; empty while shown as stored.
    const std::vector<qsizetype> &order() const { return m_order; }

private:
    qsizetype storedRow(qsizetype row) const { return m_order.empty() ? row : m_order[size_t(row)]; }

    ResultRows m_rows;
    std::vector<ColumnType> m_columnTypes;
    std::vector<qsizetype> m_order;
};
