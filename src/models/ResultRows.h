#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

using OptionalText = std::optional<QString>;
using RowValues = std::vector<OptionalText>;

// A compact, append-only grid of optional texts: one UTF-8 byte arena plus one
// 64-bit end offset per cell, whose top bit marks SQL NULL. A million rows cost
// no per-cell heap allocation; callers convert only the cells they need.
//
// NULL is always distinct from the empty text. Every row holds exactly
// columnCount() cells; rows appended with fewer cells are padded with NULL and
// extra cells are dropped. Not thread-safe; values are copied between threads.
class ResultRows
{
public:
    ResultRows() = default;
    explicit ResultRows(int columnCount);
    // Convenience for small fixed data: the column count is the widest row.
    ResultRows(std::initializer_list<RowValues> rows);
    explicit ResultRows(const std::vector<RowValues> &rows);

    int columnCount() const { return m_columnCount; }
    qsizetype rowCount() const { return m_columnCount == 0 ? m_rowCountNoColumns : qsizetype(m_ends.size() / size_t(m_columnCount)); }
    bool isEmpty() const { return rowCount() == 0; }
    // Bytes held by the arena and the offsets, for memory accounting.
    size_t byteSize() const { return size_t(m_arena.capacity()) + m_ends.capacity() * sizeof(uint64_t); }

    bool isNull(qsizetype row, int column) const;
    // The cell's UTF-8 bytes; empty for NULL. Valid until the next append.
    QByteArrayView utf8(qsizetype row, int column) const;
    OptionalText value(qsizetype row, int column) const;
    RowValues row(qsizetype row) const;
    std::vector<RowValues> toVector() const;

    // Sets the column count of an empty grid.
    void setColumnCount(int columnCount);
    void reserve(qsizetype rows, qsizetype textBytes);

    // Row building: call appendCell/appendNull columnCount() times per row.
    void appendCell(QByteArrayView utf8);
    void appendNull();
    void appendRow(const RowValues &values);
    // Appends every row of other (its columns are matched by position).
    void append(const ResultRows &other);
    void clear();

    // Keeps only the rows at the given indexes, in that order.
    ResultRows reordered(const std::vector<qsizetype> &order) const;

    bool operator==(const ResultRows &other) const;

private:
    static constexpr uint64_t kNullBit = uint64_t(1) << 63;

    uint64_t cellStart(size_t cellIndex) const
    {
        return cellIndex == 0 ? 0 : (m_ends[cellIndex - 1] & ~kNullBit);
    }
    size_t cellIndex(qsizetype row, int column) const { return size_t(row) * size_t(m_columnCount) + size_t(column); }

    int m_columnCount = 0;
    qsizetype m_rowCountNoColumns = 0;
    QByteArray m_arena;
    std::vector<uint64_t> m_ends;
};
