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

// A compact, append-only grid of optional texts, stored in chunks of
// kChunkCells cells: each chunk holds its cells' bytes one after another and,
// per cell, a 32-bit end offset whose top bit marks SQL NULL (a chunk whose
// text passes 2 GB keeps 64-bit offsets instead). A million rows cost no
// per-cell heap allocation, growing never copies what is stored, and callers
// convert only the cells they need.
//
// The cells hold bytes as given (a result's cells are the server's exact
// text, which need not be UTF-8); value() reads them as UTF-8, repairing what
// is not. NULL is always distinct from the empty text. Every row holds
// exactly columnCount() cells; rows appended with fewer cells are padded with
// NULL and extra cells are dropped.
//
// Copies share their chunks (a copy costs a pointer per chunk); a chunk is
// copied only when a grid appends to a last chunk that another copy shares.
// So a copy may be handed to another thread and read there while the grid it
// came from is appended to, cleared or destroyed on its own thread. One
// ResultRows object is never used by two threads at once.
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
    // Bytes held by the chunks (shared ones included), for memory accounting.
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
        Chunk() = default;
        // A deep copy, for a grid that appends to a shared last chunk.
        Chunk(const Chunk &other);
        Chunk &operator=(const Chunk &) = delete;

        // The chunk's cells' bytes, one after another.
        QByteArray bytes;
        // Each cell's end in bytes, its top bit set for NULL.
        uint32_t ends[kChunkCells];
        // Set once the chunk's text passes what 31 bits reach: the ends as
        // 64-bit offsets, the top bit set for NULL.
        std::unique_ptr<uint64_t[]> wide;
    };

    size_t cellIndex(qsizetype row, int column) const { return size_t(row) * size_t(m_columnCount) + size_t(column); }
    // Start and end in its chunk's bytes, and the NULL mark, of a cell.
    const Chunk &locate(size_t cell, uint64_t &start, uint64_t &end, bool &isNull) const;
    // The chunk the next cell goes to, owned by this grid alone.
    Chunk &appendTarget();
    void pushEnd(Chunk &chunk, bool isNull);

    int m_columnCount = 0;
    qsizetype m_rowCountNoColumns = 0;
    size_t m_cellCount = 0;
    // The room a new chunk's bytes start with: what the last full chunk
    // held, or what reserve() expects.
    qsizetype m_chunkBytesHint = 0;
    std::vector<std::shared_ptr<Chunk>> m_chunks;
};
