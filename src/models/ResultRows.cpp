#include "models/ResultRows.h"

#include <algorithm>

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

bool ResultRows::isNull(qsizetype row, int column) const
{
    return (m_ends[cellIndex(row, column)] & kNullBit) != 0;
}

QByteArrayView ResultRows::utf8(qsizetype row, int column) const
{
    const size_t i = cellIndex(row, column);
    const uint64_t end = m_ends[i] & ~kNullBit;
    const uint64_t start = cellStart(i);
    return QByteArrayView(m_arena.constData() + start, qsizetype(end - start));
}

OptionalText ResultRows::value(qsizetype row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    return QString::fromUtf8(utf8(row, column));
}

RowValues ResultRows::row(qsizetype r) const
{
    RowValues out;
    out.reserve(size_t(m_columnCount));
    for (int c = 0; c < m_columnCount; ++c)
        out.push_back(value(r, c));
    return out;
}

std::vector<RowValues> ResultRows::toVector() const
{
    std::vector<RowValues> out;
    out.reserve(size_t(rowCount()));
    for (qsizetype r = 0; r < rowCount(); ++r)
        out.push_back(row(r));
    return out;
}

void ResultRows::setColumnCount(int columnCount)
{
    Q_ASSERT(m_ends.empty());
    m_columnCount = std::max(0, columnCount);
}

void ResultRows::reserve(qsizetype rows, qsizetype textBytes)
{
    m_ends.reserve(size_t(rows) * size_t(m_columnCount));
    m_arena.reserve(textBytes);
}

void ResultRows::appendCell(QByteArrayView utf8)
{
    m_arena.append(utf8.data(), utf8.size());
    m_ends.push_back(uint64_t(m_arena.size()));
}

void ResultRows::appendNull()
{
    m_ends.push_back(uint64_t(m_arena.size()) | kNullBit);
}

void ResultRows::appendRow(const RowValues &values)
{
    if (m_columnCount == 0) {
        ++m_rowCountNoColumns;
        return;
    }
    for (int c = 0; c < m_columnCount; ++c) {
        if (size_t(c) < values.size() && values[size_t(c)].has_value())
            appendCell(values[size_t(c)]->toUtf8());
        else
            appendNull();
    }
}

void ResultRows::append(const ResultRows &other)
{
    if (m_columnCount == 0 && m_ends.empty() && m_rowCountNoColumns == 0) {
        *this = other;
        return;
    }
    for (qsizetype r = 0; r < other.rowCount(); ++r) {
        if (m_columnCount == 0) {
            ++m_rowCountNoColumns;
            continue;
        }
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
    m_ends.clear();
    m_rowCountNoColumns = 0;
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
