/*
 * Stores cells in shared chunks of 1024 cells, each holding its cells' bytes back to back and one
 * end offset per cell. Appends go through appendTarget, which starts a new chunk at each 1024-cell
 * boundary or copies a shared last chunk, and then pushEnd, which records the end and NULL mark
 * and moves the chunk to 64-bit offsets once its bytes reach 2^31. Reads map row and column to a
 * cell index, then to a chunk and slot, and take a cell's start from the previous slot's end. A
 * grid with no columns keeps only a row count. m_chunkBytesHint passes a size estimate, from
 * reserve() or the last full chunk, to each new chunk.
 */
#include "models/ResultRows.h"

#include "models/ExactText.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

ResultRows::ResultRows(int columnCount)
    : m_columnCount(std::max(0, columnCount))
{
}

ResultRows::ResultRows(std::initializer_list<RowValues> rows)
    : ResultRows(std::vector<RowValues>(rows))
{
}

ResultRows::ResultRows(const std::vector<RowValues> &rows)
{
    // The widest row sets the column count before any row is appended, so appendRow pads the
    // shorter rows: rows {a, b} and {c} give 2 columns, with row 1's column 1 NULL.
    size_t widest = 0;
    for (const auto &r : rows)
        widest = std::max(widest, r.size());
    m_columnCount = int(widest);
    for (const auto &r : rows)
        appendRow(r);
}

ResultRows::ResultRows(const ResultRows &other) = default;
ResultRows &ResultRows::operator=(const ResultRows &other) = default;

ResultRows::ResultRows(ResultRows &&other) noexcept
{
    *this = std::move(other);
}

ResultRows &ResultRows::operator=(ResultRows &&other) noexcept
{
    if (this == &other)
        return *this;
    m_columnCount = other.m_columnCount;
    // The counts are zeroed and the chunks cleared on the source, so a moved-from grid reads as
    // empty while its column count stays.
    m_rowCountNoColumns = std::exchange(other.m_rowCountNoColumns, 0);
    m_cellCount = std::exchange(other.m_cellCount, 0);
    m_chunkBytesHint = other.m_chunkBytesHint;
    m_chunks = std::move(other.m_chunks);
    // A moved-from vector's contents are not specified, so it is cleared explicitly.
    other.m_chunks.clear();
    return *this;
}

ResultRows::~ResultRows() = default;

ResultRows::Chunk::Chunk(const Chunk &other)
    : bytes(other.bytes)
{
    // All 1024 end slots are copied, and the wide offsets are copied into a new array, so the copy
    // owns its offsets apart from the original.
    std::memcpy(ends, other.ends, sizeof ends);
    if (other.wide) {
        wide = std::make_unique<uint64_t[]>(kChunkCells);
        std::memcpy(wide.get(), other.wide.get(), kChunkCells * sizeof(uint64_t));
    }
}

size_t ResultRows::byteSize() const
{
    // Counts the pointer vector's capacity, and for each chunk its struct, its byte capacity and
    // any wide array; a chunk shared with another grid is counted in full by each.
    size_t total = m_chunks.capacity() * sizeof(m_chunks[0]);
    for (const auto &chunk : m_chunks)
        total += sizeof(Chunk) + size_t(chunk->bytes.capacity()) + (chunk->wide ? kChunkCells * sizeof(uint64_t) : 0);
    return total;
}

const ResultRows::Chunk &ResultRows::locate(size_t cell, uint64_t &start, uint64_t &end, bool &isNull) const
{
    // The high bits pick the chunk and the low 10 bits the slot: cell 2050 is chunk 2, slot 2.
    const Chunk &chunk = *m_chunks[cell >> kChunkShift];
    const size_t slot = cell & (kChunkCells - 1);
    if (chunk.wide) {
        end = chunk.wide[slot] & ~kWideNullBit;
        isNull = (chunk.wide[slot] & kWideNullBit) != 0;
        // A cell starts where the previous slot ended, NULL bit masked off; slot 0 starts at 0. A
        // NULL adds no bytes, so its start equals its end.
        start = slot == 0 ? 0 : (chunk.wide[slot - 1] & ~kWideNullBit);
        return chunk;
    }
    end = chunk.ends[slot] & ~kNullBit;
    isNull = (chunk.ends[slot] & kNullBit) != 0;
    start = slot == 0 ? 0 : (chunk.ends[slot - 1] & ~kNullBit);
    return chunk;
}

bool ResultRows::isNull(qsizetype row, int column) const
{
    const size_t cell = cellIndex(row, column);
    const Chunk &chunk = *m_chunks[cell >> kChunkShift];
    const size_t slot = cell & (kChunkCells - 1);
    // Reads only the NULL mark, with no offsets worked out.
    return chunk.wide ? (chunk.wide[slot] & kWideNullBit) != 0 : (chunk.ends[slot] & kNullBit) != 0;
}

QByteArrayView ResultRows::utf8(qsizetype row, int column) const
{
    uint64_t start = 0, end = 0;
    bool null = false;
    const Chunk &chunk = locate(cellIndex(row, column), start, end, null);
    // A view into the chunk's QByteArray: a later append may reallocate it, which is why the view
    // lasts only until the next append.
    return QByteArrayView(chunk.bytes.constData() + start, qsizetype(end - start));
}

OptionalText ResultRows::value(qsizetype row, int column) const
{
    // NULL is checked first because its bytes are an empty view, which would otherwise read as the
    // empty text.
    if (isNull(row, column))
        return std::nullopt;
    return QString::fromUtf8(utf8(row, column));
}

OptionalText ResultRows::exactText(qsizetype row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    return ExactText::fromBytes(utf8(row, column));
}

RowValues ResultRows::row(qsizetype r) const
{
    RowValues out;
    out.reserve(size_t(m_columnCount));
    for (int c = 0; c < m_columnCount; ++c)
        out.push_back(value(r, c));
    return out;
}

void ResultRows::setColumnCount(int columnCount)
{
    // Only an empty grid may change it; rowCount() divides the cell count by the column count, so
    // a change would regroup stored cells.
    Q_ASSERT(m_cellCount == 0);
    m_columnCount = std::max(0, columnCount);
}

void ResultRows::reserve(qsizetype rows, qsizetype textBytes)
{
    // Chunks are reserved for the cells rounded up to whole chunks: 1500 rows of 3 columns is 4500
    // cells, 5 chunks.
    const size_t cells = size_t(std::max<qsizetype>(rows, 0)) * size_t(m_columnCount);
    m_chunks.reserve((cells + kChunkCells - 1) >> kChunkShift);
    // The hint is the average bytes per cell times 1024, capped at 2^31: 45000 bytes over 4500
    // cells is 10 per cell, 10240 per chunk.
    if (cells > 0 && textBytes > 0)
        m_chunkBytesHint = qsizetype(std::min<uint64_t>(uint64_t(textBytes) * kChunkCells / cells, kNullBit));
}

ResultRows::Chunk &ResultRows::appendTarget()
{
    // A cell count that is a multiple of 1024, 0 included, means the last chunk is full or there
    // is none.
    if ((m_cellCount & (kChunkCells - 1)) == 0) {
        auto chunk = std::make_shared<Chunk>();
        chunk->bytes.reserve(m_chunkBytesHint);
        m_chunks.push_back(std::move(chunk));
    } else if (m_chunks.back().use_count() > 1) {
        // Another copy reads this chunk, maybe on another thread: append to
        // a copy of it instead.
        m_chunks.back() = std::make_shared<Chunk>(*m_chunks.back());
    } else {
        // Seen alone: a copy released on another thread is done with it.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *m_chunks.back();
}

void ResultRows::pushEnd(Chunk &chunk, bool isNull)
{
    // The slot comes from the count before this cell is added.
    const size_t slot = m_cellCount & (kChunkCells - 1);
    const uint64_t end = uint64_t(chunk.bytes.size());
    // An end of 2^31 or more no longer fits beside the NULL bit in 32 bits, so the slots already
    // written are moved to 64-bit ends, each NULL mark moved from bit 31 to bit 63.
    if (!chunk.wide && end >= kNullBit) {
        chunk.wide = std::make_unique<uint64_t[]>(kChunkCells);
        for (size_t i = 0; i < slot; ++i)
            chunk.wide[i] = (chunk.ends[i] & ~kNullBit) | ((chunk.ends[i] & kNullBit) ? kWideNullBit : 0);
    }
    if (chunk.wide)
        chunk.wide[slot] = end | (isNull ? kWideNullBit : 0);
    else
        chunk.ends[slot] = uint32_t(end) | (isNull ? kNullBit : 0);
    ++m_cellCount;
    // Slot 1023 fills the chunk.
    if (slot == kChunkCells - 1) {
        // A full chunk keeps only the room it uses (shrinking a block is done
        // in place), and sizes the next one.
        if (chunk.bytes.capacity() > chunk.bytes.size())
            chunk.bytes.squeeze();
        // The next chunk starts with about a sixteenth more than this one held: 16000 bytes give
        // 17000, capped at 2^31.
        m_chunkBytesHint = qsizetype(std::min<uint64_t>(end + end / 16, kNullBit));
    }
}

void ResultRows::appendCell(QByteArrayView bytes)
{
    Chunk &chunk = appendTarget();
    // Bytes are appended before pushEnd so the recorded end includes them.
    chunk.bytes.append(bytes.data(), bytes.size());
    pushEnd(chunk, false);
}

void ResultRows::appendNull()
{
    pushEnd(appendTarget(), true);
}

void ResultRows::appendRow(const RowValues &values)
{
    // With no columns there are no cells; only the row count grows.
    if (m_columnCount == 0) {
        ++m_rowCountNoColumns;
        return;
    }
    for (int c = 0; c < m_columnCount; ++c) {
        // A missing or absent value becomes NULL, and values past the column count are never read.
        if (size_t(c) < values.size() && values[size_t(c)].has_value())
            appendCell(ExactText::toBytes(*values[size_t(c)]));
        else
            appendNull();
    }
}

void ResultRows::append(const ResultRows &other)
{
    // An empty grid with no columns takes other whole, sharing its chunks and taking its column
    // count.
    if (m_columnCount == 0 && m_cellCount == 0 && m_rowCountNoColumns == 0) {
        *this = other;
        return;
    }
    if (m_columnCount == 0) {
        m_rowCountNoColumns += other.rowCount();
        return;
    }
    // Cells are copied as raw bytes, not through value(), so bytes that are not UTF-8 stay as they
    // are; other's columns past this grid's count are dropped, missing ones become NULL.
    for (qsizetype r = 0; r < other.rowCount(); ++r) {
        for (int c = 0; c < m_columnCount; ++c) {
            if (c < other.columnCount() && !other.isNull(r, c))
                appendCell(other.utf8(r, c));
            else
                appendNull();
        }
    }
}

void ResultRows::clear()
{
    m_chunks.clear();
    m_cellCount = 0;
    m_rowCountNoColumns = 0;
}

ResultRows ResultRows::leadingColumns(int count) const
{
    ResultRows out(count);
    // Zero columns keeps only the row count; otherwise out already has count columns, so append
    // copies row by row and drops the rest.
    if (count == 0) {
        out.m_rowCountNoColumns = rowCount();
        return out;
    }
    out.append(*this);
    return out;
}

ResultRows ResultRows::reordered(const std::vector<qsizetype> &order) const
{
    ResultRows out(m_columnCount);
    // The source's hint sizes the new chunks; reserve with 0 text bytes only reserves chunk
    // pointers. An index listed twice gives its row twice.
    out.m_chunkBytesHint = m_chunkBytesHint;
    out.reserve(qsizetype(order.size()), 0);
    for (qsizetype r : order) {
        if (m_columnCount == 0) {
            ++out.m_rowCountNoColumns;
            continue;
        }
        for (int c = 0; c < m_columnCount; ++c) {
            if (isNull(r, c))
                out.appendNull();
            else
                out.appendCell(utf8(r, c));
        }
    }
    return out;
}

bool ResultRows::operator==(const ResultRows &other) const
{
    // Only column count, row count, NULL marks and bytes are compared, so the chunk layout (shared
    // chunks, narrow or wide offsets) does not matter.
    if (m_columnCount != other.m_columnCount || rowCount() != other.rowCount())
        return false;
    for (qsizetype r = 0; r < rowCount(); ++r)
        for (int c = 0; c < m_columnCount; ++c) {
            if (isNull(r, c) != other.isNull(r, c))
                return false;
            if (utf8(r, c) != other.utf8(r, c))
                return false;
        }
    return true;
}
