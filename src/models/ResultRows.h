#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

using OptionalText = std::optional<QString>;
using RowValues = std::vector<OptionalText>;

// A compact, append-only grid of optional texts: one byte arena plus, per
// cell, a 32-bit end offset relative to its chunk of kChunkCells cells, whose
// top bit marks SQL NULL. The offsets live in fixed-size chunks, so growing
// never copies them; a million rows cost no per-cell heap allocation, and
// callers convert only the cells they need. A chunk whose text passes 2 GB
// keeps 64-bit offsets instead.
//
// The cells hold bytes as given (a result's cells are the server's exact
// text, which need not be UTF-8); value() reads them as UTF-8, repairing what
// is not. NULL is always distinct from the empty text. Every row holds
// exactly columnCount() cells; rows appended with fewer cells are padded with
// NULL and extra cells are dropped. Not thread-safe; values are copied
// between threads.
class ResultRows
{
public:
    ResultRows() = default;
    explicit ResultRows(int columnCount);
    // Convenience for small fixed data: the column count is the widest row.
    ResultRows(std::initializer_list<RowValues> rows);
    explicit ResultRows(const std::vector<RowValues> &rows);
    ResultRows(const ResultRows &other);
    ResultRows &operator=(const ResultRows &other);
    // A moved-from grid is empty, with its column count kept.
    ResultRows(ResultRows &&other) noexcept;
    ResultRows &operator=(ResultRows &&other) noexcept;
    ~ResultRows();

    int columnCount() const { return m_columnCount; }
    qsizetype rowCount() const
    {
        return m_columnCount == 0 ? m_rowCountNoColumns : qsizetype(m_cellCount / size_t(m_columnCount));
    }
    bool isEmpty() const { return rowCount() == 0; }
    // Bytes held by the arena and the offsets, for memory accounting.
    size_t byteSize() const;

    bool isNull(qsizetype row, int column) const;
    // The cell's bytes (UTF-8 unless the server sent other bytes); empty for
    // NULL. Valid until the next append.
    QByteArrayView utf8(qsizetype row, int column) const;
    // The cell read as UTF-8, bytes that are not UTF-8 repaired (for names
    // and texts that are only shown).
    OptionalText value(qsizetype row, int column) const;
    // The cell's bytes exactly (ExactText), for keys, seeks and exports.
    OptionalText exactText(qsizetype row, int column) const;
    RowValues row(qsizetype row) const;

    // Sets the column count of an empty grid.
    void setColumnCount(int columnCount);
    void reserve(qsizetype rows, qsizetype textBytes);

    // Row building: call appendCell/appendNull columnCount() times per row.
    // appendRow() stores texts by their exact bytes (ExactText).
    void appendCell(QByteArrayView bytes);
    void appendNull();
    void appendRow(const RowValues &values);
    // Appends every row of other (its columns are matched by position).
    void append(const ResultRows &other);
    void clear();

    // Keeps only the rows at the given indexes, in that order.
    ResultRows reordered(const std::vector<qsizetype> &order) const;
    // Every row with only its first count columns (count at most columnCount()).
    ResultRows leadingColumns(int count) const;

    bool operator==(const ResultRows &other) const;

private:
    static constexpr int kChunkShift = 10;
    static constexpr size_t kChunkCells = size_t(1) << kChunkShift;
    static constexpr uint32_t kNullBit = uint32_t(1) << 31;
    static constexpr uint64_t kWideNullBit = uint64_t(1) << 63;

    struct Chunk
    {
        uint64_t base = 0; // arena offset of the chunk's first cell
        uint32_t ends[kChunkCells];
        // Set once the chunk's text passes what 31 bits reach: absolute ends.
        std::unique_ptr<uint64_t[]> wide;
    };

    size_t cellIndex(qsizetype row, int column) const { return size_t(row) * size_t(m_columnCount) + size_t(column); }
    // Start and end in the arena, and the NULL mark, of a cell.
    void locate(size_t cell, uint64_t &start, uint64_t &end, bool &isNull) const;
    void pushEnd(bool isNull);
    void copyFrom(const ResultRows &other);

    int m_columnCount = 0;
    qsizetype m_rowCountNoColumns = 0;
    size_t m_cellCount = 0;
    QByteArray m_arena;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
};
