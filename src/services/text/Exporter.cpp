#include "services/text/Exporter.h"

#include "models/ExactText.h"
#include "services/sql/SQLBuilder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// An append-only byte buffer written through a raw pointer: the exporters put
// several small pieces per cell, for millions of cells, and QByteArray::append
// costs more per call than the copy itself.
class ByteWriter
{
public:
    explicit ByteWriter(qsizetype expectedSize)
    {
        m_buffer.resize(std::max<qsizetype>(expectedSize, 64));
        m_begin = m_buffer.data();
        m_pos = m_begin;
        m_end = m_begin + m_buffer.size();
    }

    void append(char c)
    {
        if (m_pos == m_end)
            grow(1);
        *m_pos++ = c;
    }
    void append(const char *data, qsizetype size)
    {
        if (m_end - m_pos < size)
            grow(size);
        if (size > 0)
            std::memcpy(m_pos, data, size_t(size));
        m_pos += size;
    }
    void append(QByteArrayView bytes) { append(bytes.data(), bytes.size()); }
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }
    void append(const char *text) { append(text, qsizetype(std::strlen(text))); }

    QByteArray take()
    {
        m_buffer.resize(m_pos - m_begin);
        if (m_buffer.capacity() - m_buffer.size() > m_buffer.size() / 4)
            m_buffer.squeeze();
        return std::move(m_buffer);
    }

private:
    void grow(qsizetype needed)
    {
        const qsizetype used = m_pos - m_begin;
        m_buffer.resize(std::max(used + needed, m_buffer.size() * 2));
        m_begin = m_buffer.data();
        m_pos = m_begin + used;
        m_end = m_begin + m_buffer.size();
    }

    QByteArray m_buffer;
    char *m_begin = nullptr;
    char *m_pos = nullptr;
    char *m_end = nullptr;
};

// The bytes of all cells, to size the output once.
qsizetype textBytes(const ResultRows &rows)
{
    qsizetype total = 0;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        for (int c = 0; c < rows.columnCount(); ++c)
            total += rows.utf8(r, c).size();
    return total;
}

qsizetype cellCount(const ResultRows &rows)
{
    return rows.rowCount() * rows.columnCount();
}

// The text CSV and JSON write for each cell (Exporter::Forms), always valid
// UTF-8. Most cells are written straight from the rows' bytes; a rendered or
// repaired one is held until the next call.
class ShownCells
{
public:
    ShownCells(const ResultRows &rows, const Exporter::Forms &forms)
        : m_rows(rows)
        , m_forms(forms)
    {
    }

    QByteArrayView text(qsizetype row, int column)
    {
        const QByteArrayView bytes = m_rows.utf8(row, column);
        const bool valid = ExactText::validUtf8Prefix(bytes) == bytes.size();
        if (!valid)
            ++m_replaced;
        const ValueRenderer::Kind kind = kindOf(row, column);
        if (kind == ValueRenderer::Kind::AsSent && valid)
            return bytes;
        m_scratch = ValueRenderer::render(kind, bytes, ValueRenderer::Fraction::AllDigits);
        return m_scratch;
    }

    // Values written with U+FFFD in place of bytes that are not UTF-8.
    qsizetype replaced() const { return m_replaced; }

private:
    ValueRenderer::Kind kindOf(qsizetype row, int column) const
    {
        if (size_t(column) >= m_forms.columnKinds.size())
            return ValueRenderer::Kind::AsSent;
        if (!m_forms.typedCells.empty()) {
            const size_t cell = size_t(row) * size_t(m_rows.columnCount()) + size_t(column);
            if (cell < m_forms.typedCells.size() && m_forms.typedCells[cell])
                return ValueRenderer::Kind::AsSent;
        }
        return m_forms.columnKinds[size_t(column)];
    }

    const ResultRows &m_rows;
    const Exporter::Forms &m_forms;
    QByteArray m_scratch;
    qsizetype m_replaced = 0;
};

// ---- CSV -------------------------------------------------------------------

bool csvNeedsQuotes(QByteArrayView field)
{
    for (char c : field)
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

// UTF-8 never holds an ASCII byte inside a multi-byte sequence, so the special
// characters can be found byte by byte.
template<typename Out>
void appendCsvField(Out &out, QByteArrayView field)
{
    if (!csvNeedsQuotes(field)) {
        out.append(field);
        return;
    }
    out.append('"');
    qsizetype start = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '"') {
            out.append(field.sliced(start, i + 1 - start));
            out.append('"');
            start = i + 1;
        }
    }
    out.append(field.sliced(start));
    out.append('"');
}

// ---- JSON ------------------------------------------------------------------

template<typename Out>
void appendJsonString(Out &out, QByteArrayView text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.sliced(start, i - start));
        start = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(text.sliced(start));
    out.append('"');
}

// One member of the row objects: the key's line prefix and the column whose
// value it takes.
struct JsonMember
{
    QByteArray sortKey; // NFC form, UTF-8
    QByteArray prefix;  // indent, quoted key and " : "
    int column = 0;
};

// Columns named alike (canonically equivalent) form one member holding the
// later column's value; the first spelling names it.
std::vector<JsonMember> jsonMembers(const QStringList &columns)
{
    std::vector<JsonMember> members;
    for (int c = 0; c < int(columns.size()); ++c) {
        const QByteArray key = columns[c].normalized(QString::NormalizationForm_C).toUtf8();
        auto same = std::find_if(members.begin(), members.end(), [&](const JsonMember &m) { return m.sortKey == key; });
        if (same != members.end()) {
            same->column = c;
            continue;
        }
        JsonMember member;
        member.sortKey = key;
        member.prefix = QByteArray("    ");
        appendJsonString(member.prefix, columns[c].toUtf8());
        member.prefix.append(" : ");
        member.column = c;
        members.push_back(std::move(member));
    }
    // UTF-8 byte order is Unicode scalar order.
    std::sort(members.begin(), members.end(), [](const JsonMember &a, const JsonMember &b) {
        return std::lexicographical_compare(a.sortKey.begin(), a.sortKey.end(), b.sortKey.begin(), b.sortKey.end(),
                                            [](char x, char y) { return uchar(x) < uchar(y); });
    });
    return members;
}

// ---- INSERT ----------------------------------------------------------------

// The same text as SQLBuilder::quoteIdentifier / quoteLiteral, written from
// UTF-8 bytes so that no QString is made per cell.
template<typename Out>
void appendQuoted(Out &out, QByteArrayView text, char quote)
{
    out.append(quote);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == quote) {
            out.append(text.sliced(start, i + 1 - start));
            out.append(quote);
            start = i + 1;
        }
    }
    out.append(text.sliced(start));
    out.append(quote);
}

// A cell as a literal. Bytes that are not UTF-8 (a SQL_ASCII database) go
// through the one literal function, which writes them as escapes.
template<typename Out>
void appendLiteral(Out &out, QByteArrayView bytes)
{
    if (ExactText::validUtf8Prefix(bytes) == bytes.size())
        appendQuoted(out, bytes, '\'');
    else
        out.append(SQLBuilder::quoteLiteral(ExactText::fromBytes(bytes)).toUtf8());
}

} // namespace

namespace Exporter {

QByteArray csvUtf8(const QStringList &columns, const ResultRows &rows, const Forms &forms, qsizetype *replacedValues)
{
    ShownCells cells(rows, forms);
    ByteWriter out(textBytes(rows) + cellCount(rows) + rows.rowCount() + 64);
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (c > 0)
            out.append(',');
        appendCsvField(out, columns[c].toUtf8());
    }
    out.append('\n');
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            if (c > 0)
                out.append(',');
            if (!rows.isNull(r, c))
                appendCsvField(out, cells.text(r, c));
        }
        out.append('\n');
    }
    if (replacedValues)
        *replacedValues = cells.replaced();
    return out.take();
}

QString csv(const QStringList &columns, const ResultRows &rows, const Forms &forms)
{
    return QString::fromUtf8(csvUtf8(columns, rows, forms));
}

QByteArray jsonUtf8(const QStringList &columns, const ResultRows &rows, const Forms &forms, qsizetype *replacedValues)
{
    ShownCells cells(rows, forms);
    const std::vector<JsonMember> members = jsonMembers(columns);
    qsizetype prefixBytes = 0;
    for (const JsonMember &m : members)
        prefixBytes += m.prefix.size() + 4;

    ByteWriter out(textBytes(rows) + rows.rowCount() * (prefixBytes + 12) + 8);
    out.append("[\n");
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        out.append(r == 0 ? "  {\n" : ",\n  {\n");
        for (size_t m = 0; m < members.size(); ++m) {
            if (m > 0)
                out.append(",\n");
            out.append(members[m].prefix);
            const int c = members[m].column;
            if (c >= rows.columnCount() || rows.isNull(r, c))
                out.append("null");
            else
                appendJsonString(out, cells.text(r, c));
        }
        out.append("\n  }");
    }
    out.append("\n]");
    if (replacedValues)
        *replacedValues = cells.replaced();
    return out.take();
}

QString json(const QStringList &columns, const ResultRows &rows, const Forms &forms)
{
    return QString::fromUtf8(jsonUtf8(columns, rows, forms));
}

QByteArray insertStatementsUtf8(const QString &tableName, const QStringList &columns, const ResultRows &rows,
                                const QList<ColumnGeneration> &generation)
{
    const auto generationOf = [&](qsizetype c) {
        return c < generation.size() ? generation[c] : ColumnGeneration::None;
    };
    // The server computes a stored generated column; a value given for it is
    // refused.
    const auto written = [&](qsizetype c) { return generationOf(c) != ColumnGeneration::Stored; };

    QByteArray head = "INSERT INTO " + tableName.toUtf8();
    QByteArray columnList;
    bool overriding = false;
    bool leftOut = false;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (!written(c)) {
            leftOut = true;
            continue;
        }
        if (!columnList.isEmpty())
            columnList.append(", ");
        appendQuoted(columnList, columns[c].toUtf8(), '"');
        overriding = overriding || generationOf(c) == ColumnGeneration::IdentityAlways;
    }
    qsizetype valueCount = 0;
    for (int c = 0; c < rows.columnCount(); ++c)
        valueCount += written(c) ? 1 : 0;
    const bool defaultValues = leftOut && columnList.isEmpty() && valueCount == 0;
    if (defaultValues) {
        head.append(" DEFAULT VALUES;");
    } else {
        head.append(" (" + columnList + ")");
        if (overriding)
            head.append(" OVERRIDING SYSTEM VALUE");
        head.append(" VALUES (");
    }

    ByteWriter out(textBytes(rows) + cellCount(rows) * 4 + rows.rowCount() * (head.size() + 4));
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        if (r > 0)
            out.append('\n');
        out.append(head);
        if (defaultValues)
            continue;
        bool first = true;
        for (int c = 0; c < rows.columnCount(); ++c) {
            if (!written(c))
                continue;
            if (!first)
                out.append(", ");
            first = false;
            if (rows.isNull(r, c))
                out.append("NULL");
            else
                appendLiteral(out, rows.utf8(r, c));
        }
        out.append(");");
    }
    return out.take();
}

QString insertStatements(const QString &tableName, const QStringList &columns, const ResultRows &rows,
                         const QList<ColumnGeneration> &generation)
{
    return QString::fromUtf8(insertStatementsUtf8(tableName, columns, rows, generation));
}

} // namespace Exporter
