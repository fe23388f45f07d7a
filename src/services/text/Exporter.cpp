#include "services/text/Exporter.h"

#include "models/ExactText.h"
#include "services/sql/SQLBuilder.h"

#include <algorithm>
#include <cstring>
#include <limits>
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
    qsizetype size() const { return m_pos - m_begin; }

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

// One shown row of the export at a time: its stored row, or the text the
// user typed in place of a cell.
class RowReader
{
public:
    explicit RowReader(const Exporter::Rows &rows)
        : m_rows(rows)
    {
    }

    void seek(qsizetype row)
    {
        m_stored = m_rows.order.empty() ? row : m_rows.order[size_t(row)];
        m_typed = nullptr;
        if (!m_rows.typed.empty()) {
            const auto it = m_rows.typed.find(int(row));
            if (it != m_rows.typed.end())
                m_typed = &it->second;
        }
    }

    // The typed text of the cell, or null when it holds its stored text.
    const OptionalText *typed(int column) const
    {
        if (!m_typed)
            return nullptr;
        const auto it = m_typed->find(column);
        return it == m_typed->end() ? nullptr : &it->second;
    }
    bool isNull(int column) const
    {
        const OptionalText *text = typed(column);
        return text ? !text->has_value() : m_rows.stored.isNull(m_stored, column);
    }
    // The cell's bytes (empty for NULL); valid until the next call.
    QByteArrayView bytes(int column)
    {
        if (const OptionalText *text = typed(column)) {
            m_scratch = text->has_value() ? ExactText::toBytes(**text) : QByteArray();
            return m_scratch;
        }
        return m_rows.stored.utf8(m_stored, column);
    }

private:
    const Exporter::Rows &m_rows;
    qsizetype m_stored = 0;
    const std::map<int, OptionalText> *m_typed = nullptr;
    QByteArray m_scratch;
};

// The stored bytes of rows [first, end), to size the output once.
qsizetype textBytes(const Exporter::Rows &rows, qsizetype first, qsizetype end)
{
    qsizetype total = 0;
    for (qsizetype r = first; r < end; ++r) {
        const qsizetype stored = rows.order.empty() ? r : rows.order[size_t(r)];
        for (int c = 0; c < rows.columnCount(); ++c)
            total += rows.stored.utf8(stored, c).size();
    }
    return total;
}

// The text CSV and JSON write for each cell of the current row (Exporter::
// Forms), always valid UTF-8. Most cells are written straight from the rows'
// bytes; a rendered or repaired one is held until the next call.
class ShownCells
{
public:
    ShownCells(const Exporter::Rows &rows, const Exporter::Forms &forms)
        : m_reader(rows)
        , m_forms(forms)
    {
    }

    void seek(qsizetype row) { m_reader.seek(row); }
    bool isNull(int column) const { return m_reader.isNull(column); }

    QByteArrayView text(int column)
    {
        const bool typed = m_reader.typed(column) != nullptr;
        const QByteArrayView bytes = m_reader.bytes(column);
        const bool valid = ExactText::validUtf8Prefix(bytes) == bytes.size();
        if (!valid)
            ++m_replaced;
        const ValueRenderer::Kind kind = typed || size_t(column) >= m_forms.columnKinds.size()
            ? ValueRenderer::Kind::AsSent
            : m_forms.columnKinds[size_t(column)];
        if (kind == ValueRenderer::Kind::AsSent && valid)
            return bytes;
        m_rendered = ValueRenderer::render(kind, bytes, ValueRenderer::Fraction::AllDigits);
        return m_rendered;
    }

    // Values written with U+FFFD in place of bytes that are not UTF-8.
    qsizetype replaced() const { return m_replaced; }

private:
    RowReader m_reader;
    const Exporter::Forms &m_forms;
    QByteArray m_rendered;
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

struct TextPieces::State
{
    State(Format format, const QStringList &columns, const Rows &rows, const Forms &forms)
        : format(format)
        , columns(columns)
        , rows(rows)
        , forms(forms)
        , cells(rows, this->forms)
    {
        if (format == Format::Json) {
            members = jsonMembers(columns);
            for (const JsonMember &m : members)
                jsonRowBytes += m.prefix.size() + 4;
        }
    }

    void opening(ByteWriter &out) const
    {
        if (format == Format::Json) {
            out.append("[\n");
            return;
        }
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out.append(',');
            appendCsvField(out, columns[c].toUtf8());
        }
        out.append('\n');
    }

    void row(ByteWriter &out, qsizetype r)
    {
        cells.seek(r);
        if (format == Format::Csv) {
            for (int c = 0; c < rows.columnCount(); ++c) {
                if (c > 0)
                    out.append(',');
                if (!cells.isNull(c))
                    appendCsvField(out, cells.text(c));
            }
            out.append('\n');
            return;
        }
        out.append(r == 0 ? "  {\n" : ",\n  {\n");
        for (size_t m = 0; m < members.size(); ++m) {
            if (m > 0)
                out.append(",\n");
            out.append(members[m].prefix);
            const int c = members[m].column;
            if (c >= rows.columnCount() || cells.isNull(c))
                out.append("null");
            else
                appendJsonString(out, cells.text(c));
        }
        out.append("\n  }");
    }

    void closing(ByteWriter &out) const
    {
        if (format == Format::Json)
            out.append("\n]");
    }

    // Room for rows [first, end) and what comes around them.
    qsizetype expectedSize(qsizetype first, qsizetype end) const
    {
        const qsizetype count = end - first;
        const qsizetype perRow = format == Format::Csv ? rows.columnCount() + 1 : jsonRowBytes + 12;
        return textBytes(rows, first, end) + count * perRow + 64;
    }

    Format format;
    const QStringList &columns;
    const Rows &rows;
    // A copy: the caller's forms are often a temporary.
    const Forms forms;
    ShownCells cells;
    std::vector<JsonMember> members;
    qsizetype jsonRowBytes = 0;
    qsizetype nextRow = 0;
    bool opened = false;
    bool closed = false;
};

TextPieces::TextPieces(Format format, const QStringList &columns, const Rows &rows, const Forms &forms)
    : d(std::make_unique<State>(format, columns, rows, forms))
{
}

TextPieces::~TextPieces() = default;

bool TextPieces::atEnd() const
{
    return d->closed;
}

QByteArray TextPieces::next(qsizetype maxBytes, std::vector<qsizetype> *rowEnds)
{
    if (rowEnds)
        rowEnds->clear();
    if (d->closed)
        return {};
    const qsizetype rowCount = d->rows.rowCount();
    // The whole text is sized from the stored bytes; a piece holds about
    // maxBytes and grows when its last row does not fit.
    const qsizetype room = maxBytes == std::numeric_limits<qsizetype>::max()
        ? d->expectedSize(d->nextRow, rowCount)
        : maxBytes + maxBytes / 4;
    ByteWriter out(room);
    if (!d->opened) {
        d->opening(out);
        d->opened = true;
    }
    do {
        if (d->nextRow == rowCount)
            break;
        d->row(out, d->nextRow++);
        if (rowEnds)
            rowEnds->push_back(out.size());
    } while (out.size() < maxBytes);
    if (d->nextRow == rowCount) {
        d->closing(out);
        d->closed = true;
    }
    return out.take();
}

qsizetype TextPieces::rowsDone() const
{
    return d->nextRow;
}

qsizetype TextPieces::replacedValues() const
{
    return d->cells.replaced();
}

namespace {
// The whole text in one piece.
QByteArray wholeText(Format format, const QStringList &columns, const Rows &rows, const Forms &forms,
                     qsizetype *replacedValues)
{
    TextPieces pieces(format, columns, rows, forms);
    const QByteArray text = pieces.next(std::numeric_limits<qsizetype>::max());
    if (replacedValues)
        *replacedValues = pieces.replacedValues();
    return text;
}
} // namespace

QByteArray csvUtf8(const QStringList &columns, const Rows &rows, const Forms &forms, qsizetype *replacedValues)
{
    return wholeText(Format::Csv, columns, rows, forms, replacedValues);
}

QString csv(const QStringList &columns, const Rows &rows, const Forms &forms)
{
    return QString::fromUtf8(csvUtf8(columns, rows, forms));
}

QByteArray jsonUtf8(const QStringList &columns, const Rows &rows, const Forms &forms, qsizetype *replacedValues)
{
    return wholeText(Format::Json, columns, rows, forms, replacedValues);
}

QString json(const QStringList &columns, const Rows &rows, const Forms &forms)
{
    return QString::fromUtf8(jsonUtf8(columns, rows, forms));
}

QList<int> jsonUnwrittenColumns(const QStringList &columns)
{
    std::vector<bool> written(size_t(columns.size()), false);
    for (const JsonMember &member : jsonMembers(columns))
        written[size_t(member.column)] = true;
    QList<int> out;
    for (int c = 0; c < int(columns.size()); ++c) {
        if (!written[size_t(c)])
            out.append(c);
    }
    return out;
}

QByteArray insertStatementsUtf8(const QString &tableName, const QStringList &columns, const Rows &rows,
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

    const qsizetype rowCount = rows.rowCount();
    ByteWriter out(textBytes(rows, 0, rowCount) + rowCount * (rows.columnCount() * 4 + head.size() + 4));
    RowReader cells(rows);
    for (qsizetype r = 0; r < rowCount; ++r) {
        if (r > 0)
            out.append('\n');
        out.append(head);
        if (defaultValues)
            continue;
        cells.seek(r);
        bool first = true;
        for (int c = 0; c < rows.columnCount(); ++c) {
            if (!written(c))
                continue;
            if (!first)
                out.append(", ");
            first = false;
            if (cells.isNull(c))
                out.append("NULL");
            else
                appendLiteral(out, cells.bytes(c));
        }
        out.append(");");
    }
    return out.take();
}

QString insertStatements(const QString &tableName, const QStringList &columns, const Rows &rows,
                         const QList<ColumnGeneration> &generation)
{
    return QString::fromUtf8(insertStatementsUtf8(tableName, columns, rows, generation));
}

} // namespace Exporter
