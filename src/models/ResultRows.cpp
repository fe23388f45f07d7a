#include "models/ResultRows.h"

#include "models/ExactText.h"

#include <algorithm>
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
    size_t widest = 0;
    for (const auto &r : rows)
        widest = std::max(widest, r.size());
    m_columnCount = int(widest);
    for (const auto &r : rows)
        appendRow(r);
}

ResultRows::ResultRows(const ResultRows &other)
{
    copyFrom(other);
}

ResultRows &ResultRows::operator=(const ResultRows &other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

ResultRows::ResultRows(ResultRows &&other) noexcept
{
    *this = std::move(other);
}

ResultRows &ResultRows::operator=(ResultRows &&other) noexcept
{
    if (this == &other)
        return *this;
    m_columnCount = other.m_columnCount;
    m_rowCountNoColumns = std::exchange(other.m_rowCountNoColumns, 0);
    m_cellCount = std::exchange(other.m_cellCount, 0);
    m_arena = std::move(other.m_arena);
    m_chunks = std::move(other.m_chunks);
    other.m_arena.clear();
    other.m_chunks.clear();
    return *this;
}

ResultRows::~ResultRows() = default;

void ResultRows::copyFrom(const ResultRows &other)
{
    m_columnCount = other.m_columnCount;
    m_rowCountNoColumns = other.m_rowCountNoColumns;
    m_cellCount = other.m_cellCount;
    m_arena = other.m_arena;
    m_chunks.clear();
    m_chunks.reserve(other.m_chunks.size());
    for (const auto &chunk : other.m_chunks) {
        auto copy = std::make_unique<Chunk>();
        copy->base = chunk->base;
        std::memcpy(copy->ends, chunk->ends, sizeof copy->ends);
        if (chunk->wide) {
            copy->wide = std::make_unique<uint64_t[]>(kChunkCells);
            std::memcpy(copy->wide.get(), chunk->wide.get(), kChunkCells * sizeof(uint64_t));
        }
        m_chunks.push_back(std::move(copy));
    }
}

size_t ResultRows::byteSize() const
{
    size_t total = size_t(m_arena.capacity()) + m_chunks.capacity() * sizeof(void *);
    for (const auto &chunk : m_chunks)
        total += sizeof(Chunk) + (chunk->wide ? kChunkCells * sizeof(uint64_t) : 0);
    return total;
}

void ResultRows::locate(size_t cell, uint64_t &start, uint64_t &end, bool &isNull) const
{
    const Chunk &chunk = *m_chunks[cell >> kChunkShift];
    const size_t slot = cell & (kChunkCells - 1);
    if (chunk.wide) {
        end = chunk.wide[slot] & ~kWideNullBit;
        isNull = (chunk.wide[slot] & kWideNullBit) != 0;
        start = slot == 0 ? chunk.base : (chunk.wide[slot - 1] & ~kWideNullBit);
        return;
    }
    end = chunk.base + (chunk.ends[slot] & ~kNullBit);
    isNull = (chunk.ends[slot] & kNullBit) != 0;
    start = chunk.base + (slot == 0 ? 0 : (chunk.ends[slot - 1] & ~kNullBit));
}

bool ResultRows::isNull(qsizetype row, int column) const
{
    const size_t cell = cellIndex(row, column);
    const Chunk &chunk = *m_chunks[cell >> kChunkShift];
    const size_t slot = cell & (kChunkCells - 1);
    return chunk.wide ? (chunk.wide[slot] & kWideNullBit) != 0 : (chunk.ends[slot] & kNullBit) != 0;
}

QByteArrayView ResultRows::utf8(qsizetype row, int column) const
{
    uint64_t start = 0, end = 0;
    bool null = false;
    locate(cellIndex(row, column), start, end, null);
    return QByteArrayView(m_arena.constData() + start, qsizetype(end - start));
}

OptionalText ResultRows::value(qsizetype row, int column) const
{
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
    Q_ASSERT(m_cellCount == 0);
    m_columnCount = std::max(0, columnCount);
}

void ResultRows::reserve(qsizetype rows, qsizetype textBytes)
{
    const size_t cells = size_t(std::max<qsizetype>(rows, 0)) * size_t(m_columnCount);
    m_chunks.reserve((cells + kChunkCells - 1) >> kChunkShift);
    if (textBytes > m_arena.capacity())
        m_arena.reserve(textBytes);
}

void ResultRows::pushEnd(bool isNull)
{
    const size_t slot = m_cellCount & (kChunkCells - 1);
    const uint64_t end = uint64_t(m_arena.size());
    if (slot == 0) {
        auto chunk = std::make_unique<Chunk>();
        chunk->base = m_chunks.empty() ? 0 : [&] {
            uint64_t start = 0, last = 0;
            bool null = false;
            locate(m_cellCount - 1, start, last, null);
            return last;
        }();
        m_chunks.push_back(std::move(chunk));
    }
    Chunk &chunk = *m_chunks.back();
    const uint64_t relative = end - chunk.base;
    if (!chunk.wide && relative >= kNullBit) {
        chunk.wide = std::make_unique<uint64_t[]>(kChunkCells);
        for (size_t i = 0; i < slot; ++i)
            chunk.wide[i] = (chunk.base + (chunk.ends[i] & ~kNullBit)) | ((chunk.ends[i] & kNullBit) ? kWideNullBit : 0);
    }
    if (chunk.wide)
        chunk.wide[slot] = end | (isNull ? kWideNullBit : 0);
    else
        chunk.ends[slot] = uint32_t(relative) | (isNull ? kNullBit : 0);
    ++m_cellCount;
}

void ResultRows::appendCell(QByteArrayView bytes)
{
    // Grow by reserving, which reallocates the block in place (a large block
    // is remapped, not copied); QByteArray's own growth on append copies the
    // whole arena, so the old and the new block would both be resident.
    if (m_arena.capacity() - m_arena.size() < bytes.size())
        m_arena.reserve(std::max<qsizetype>(m_arena.size() + bytes.size(), m_arena.capacity() * 2));
    m_arena.append(bytes.data(), bytes.size());
    pushEnd(false);
}

void ResultRows::appendNull()
{
    pushEnd(true);
}

void ResultRows::appendRow(const RowValues &values)
{
    if (m_columnCount == 0) {
        ++m_rowCountNoColumns;
        return;
    }
    for (int c = 0; c < m_columnCount; ++c) {
        if (size_t(c) < values.size() && values[size_t(c)].has_value())
            appendCell(ExactText::toBytes(*values[size_t(c)]));
        else
            appendNull();
    }
}

void ResultRows::append(const ResultRows &other)
{
    if (m_columnCount == 0 && m_cellCount == 0 && m_rowCountNoColumns == 0) {
        *this = other;
        return;
    }
    if (m_columnCount == 0) {
        m_rowCountNoColumns += other.rowCount();
        return;
    }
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
    m_arena.clear();
    m_chunks.clear();
    m_cellCount = 0;
    m_rowCountNoColumns = 0;
}

ResultRows ResultRows::leadingColumns(int count) const
{
    ResultRows out(count);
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
    out.reserve(qsizetype(order.size()), m_arena.size());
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
