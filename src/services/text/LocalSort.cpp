#include "services/text/LocalSort.h"

#include "services/text/ValueRenderer.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// The sort key of one cell, read once before sorting. head holds what most
// comparisons need without touching the cell's bytes: for a number its bits
// mapped so that unsigned order is numeric order, for a text its first eight
// bytes in big-endian order (zero-padded).
struct Key
{
    enum Kind : unsigned char { Number = 0, Text = 1, Null = 2 };

    uint64_t head = 0;
    const char *data = nullptr; // Text: UTF-8 bytes (NFC)
    uint32_t size = 0;
    Kind kind = Null;
};

uint64_t numberHead(double value)
{
    // One NaN above every other number, and -0 equal to 0.
    if (std::isnan(value))
        value = std::numeric_limits<double>::quiet_NaN();
    else if (value == 0)
        value = 0;
    const auto bits = std::bit_cast<uint64_t>(value);
    return (bits & (uint64_t(1) << 63)) ? ~bits : bits | (uint64_t(1) << 63);
}

uint64_t textHead(const char *data, qsizetype size)
{
    uint64_t head = 0;
    for (int i = 0; i < 8; ++i)
        head = (head << 8) | (i < size ? static_cast<unsigned char>(data[i]) : 0u);
    return head;
}

bool exponentIsNegative(std::string_view text, bool hex)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = text[i];
        const bool marker = hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E');
        if (marker)
            return text[i + 1] == '-';
    }
    return false;
}

// The whole text read as a floating-point number: an optional sign, then a
// decimal or "0x" hexadecimal number with optional fraction and exponent, or
// "inf", "infinity", "nan" in any letter case. No blanks anywhere.
std::optional<double> readNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;

    bool hex = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
        if (text.front() == '+' || text.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value,
                                           hex ? std::chars_format::hex : std::chars_format::general);
    if (ptr != end)
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        value = exponentIsNegative(text, hex) ? 0.0 : std::numeric_limits<double>::infinity();
    else if (ec != std::errc())
        return std::nullopt;
    return negative ? -value : value;
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Keeps the NFC forms of texts that are not in NFC already, so keys can point
// into them. A deque never moves its elements.
using NormalizedStore = std::deque<QByteArray>;

Key makeKey(QByteArrayView utf8, bool isNull, NormalizedStore &store)
{
    Key key;
    if (isNull)
        return key;
    if (const auto number = readNumber(std::string_view(utf8.data(), size_t(utf8.size())))) {
        key.kind = Key::Number;
        key.head = numberHead(*number);
        return key;
    }
    key.kind = Key::Text;
    const char *data = utf8.data();
    qsizetype size = utf8.size();
    if (!isAscii(utf8)) {
        const QString text = QString::fromUtf8(utf8);
        const QString nfc = text.normalized(QString::NormalizationForm_C);
        if (nfc != text) {
            store.push_back(nfc.toUtf8());
            data = store.back().constData();
            size = store.back().size();
        }
    }
    key.data = data;
    key.size = uint32_t(std::min<qsizetype>(size, std::numeric_limits<uint32_t>::max()));
    key.head = textHead(data, size);
    return key;
}

int compareKeys(const Key &a, const Key &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    if (a.head != b.head)
        return a.head < b.head ? -1 : 1;
    if (a.kind != Key::Text)
        return 0;
    // UTF-8 byte order is Unicode scalar order.
    const uint32_t common = std::min(a.size, b.size);
    if (common > 8) {
        const int c = std::memcmp(a.data + 8, b.data + 8, common - 8);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return a.size < b.size ? -1 : (b.size < a.size ? 1 : 0);
}

} // namespace

namespace LocalSort {

int compare(const OptionalText &a, const OptionalText &b)
{
    NormalizedStore store;
    const QByteArray aBytes = a ? a->toUtf8() : QByteArray();
    const QByteArray bBytes = b ? b->toUtf8() : QByteArray();
    return compareKeys(makeKey(aBytes, !a.has_value(), store), makeKey(bBytes, !b.has_value(), store));
}

std::vector<qsizetype> order(const ResultRows &rows, int column, bool ascending, quint32 typeOid)
{
    const qsizetype count = rows.rowCount();
    std::vector<qsizetype> out(size_t(count), 0);
    if (column < 0 || column >= rows.columnCount()) {
        for (qsizetype i = 0; i < count; ++i)
            out[size_t(i)] = i;
        return out;
    }

    // Sorting the keys together with their row index keeps every comparison
    // on contiguous memory instead of jumping through an index table.
    struct Item
    {
        Key key;
        qsizetype row;
    };
    NormalizedStore store;
    std::vector<Item> items;
    items.reserve(size_t(count));
    const ValueRenderer::Kind kind = ValueRenderer::kindForType(typeOid);
    const bool byShownForm = kind == ValueRenderer::Kind::Timestamp || kind == ValueRenderer::Kind::TimestampTz;
    NormalizedStore shown;
    for (qsizetype r = 0; r < count; ++r) {
        QByteArrayView cell = rows.utf8(r, column);
        if (byShownForm && !rows.isNull(r, column)) {
            shown.push_back(ValueRenderer::render(kind, cell));
            cell = shown.back();
        }
        items.push_back({makeKey(cell, rows.isNull(r, column), store), r});
    }

    if (ascending)
        std::stable_sort(items.begin(), items.end(),
                         [](const Item &a, const Item &b) { return compareKeys(a.key, b.key) < 0; });
    else
        std::stable_sort(items.begin(), items.end(),
                         [](const Item &a, const Item &b) { return compareKeys(a.key, b.key) > 0; });

    for (size_t i = 0; i < items.size(); ++i)
        out[i] = items[i].row;
    return out;
}

ResultRows sorted(const ResultRows &rows, int column, bool ascending)
{
    return rows.reordered(order(rows, column, ascending));
}

} // namespace LocalSort
