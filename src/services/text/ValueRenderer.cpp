/*
 * Converts the server's text for a cell into the form the application shows. render, displayText
 * and displayValue all go through renderInto. renderInto picks a converter by the Kind that
 * kindForType gives for a type OID, and writes into a fixed buffer on the stack. When the kind is
 * AsSent or a converter rejects its input, the caller falls back to the server's own text, made
 * valid UTF-8. Floats start from their shortest round-trip digits and switch between exponent and
 * fixed form by their decimal exponent. Timestamps are parsed field by field, shifted to UTC by
 * whole seconds of offset through day counts, and written back digit by digit. Calls share no
 * state.
 */
#include "services/text/ValueRenderer.h"

#include "models/ExactText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace {

// Type OIDs of the catalogue (pg_type.dat); stable across server versions.
constexpr unsigned int kBoolOid = 16;
constexpr unsigned int kFloat4Oid = 700;
constexpr unsigned int kFloat8Oid = 701;
constexpr unsigned int kTimestampOid = 1114;
constexpr unsigned int kTimestampTzOid = 1184;

// Longest rendered text of a bool, float or timestamp, with room to spare.
constexpr size_t kBufferSize = 64;

// The result of a converter. text is not terminated, and only its first length bytes count. Every
// converter writes ASCII only, which displayText relies on when it reads the result as Latin-1.
struct Rendered
{
    char text[kBufferSize];
    size_t length = 0;
};

// The server spellings Infinity, -Infinity and NaN become inf, -inf and nan. Any other text must
// parse completely as a finite Float, or false sends the caller to the fallback. exponentLimit is
// the decimal exponent at which fixed form gives way to exponent form: 8 for float4 and 16 for
// float8.
template<typename Float>
bool renderFloat(QByteArrayView in, int exponentLimit, Rendered &out)
{
    if (in == QByteArrayView("Infinity")) {
        std::memcpy(out.text, "inf", 3);
        out.length = 3;
        return true;
    }
    if (in == QByteArrayView("-Infinity")) {
        std::memcpy(out.text, "-inf", 4);
        out.length = 4;
        return true;
    }
    if (in == QByteArrayView("NaN")) {
        std::memcpy(out.text, "nan", 3);
        out.length = 3;
        return true;
    }
    Float value{};
    const char *first = in.data();
    const char *last = in.data() + in.size();
    const auto parsed = std::from_chars(first, last, value);
    if (parsed.ec != std::errc() || parsed.ptr != last || !std::isfinite(value))
        return false;

    // The shortest digits that read back as value, in exponent form, tell
    // the decimal exponent; small and large magnitudes keep that form.
    char *begin = out.text;
    // Scientific form with no precision given yields the shortest digits that read back as the
    // same value: 0.5 gives "5e-01", and 1e-05 gives "1e-05".
    auto sci = std::to_chars(begin, begin + kBufferSize, value, std::chars_format::scientific);
    if (sci.ec != std::errc())
        return false;
    const char *e = static_cast<const char *>(std::memchr(begin, 'e', size_t(sci.ptr - begin)));
    int exponent = 0;
    // The exponent starts after the 'e'. A leading '+' is skipped because from_chars for int
    // accepts '-' but not '+'.
    if (!e || std::from_chars(e + (e[1] == '+' ? 2 : 1), sci.ptr, exponent).ec != std::errc())
        return false;
    // Traces: 1e-05 has exponent -5, below -4, and stays "1e-05". 1e16 as a double has exponent
    // 16, not below 16, and stays "1e+16". 0.5 has exponent -1 and falls through to fixed form.
    // Zero always takes fixed form.
    if (value != 0 && (exponent < -4 || exponent >= exponentLimit)) {
        out.length = size_t(sci.ptr - begin);
        return true;
    }
    // Two bytes of the buffer are held back so the ".0" below always fits.
    auto fixed = std::to_chars(begin, begin + kBufferSize - 2, value, std::chars_format::fixed);
    if (fixed.ec != std::errc())
        return false;
    char *end = fixed.ptr;
    // Fixed form of a whole value has no point: 1.0 gives "1", which is extended here to "1.0".
    if (!std::memchr(begin, '.', size_t(end - begin))) {
        *end++ = '.';
        *end++ = '0';
    }
    out.length = size_t(end - begin);
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil. It splits a day count since 1970-01-01 into a year, a month from 1
// to 12 and a day. The year is left unchecked here, so the caller must range-check it.
void civilFromDays(int64_t z, int64_t &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be from 1 to 12. renderTimestamp checks the month before this is called, because the ||
// chain stops at the first failure.
int daysInMonth(int64_t y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly count digits at p.
bool digits(const char *&p, const char *end, int count, int &value)
{
    // Fails when fewer than count bytes remain or any of them is not a digit. p moves only on
    // success.
    if (end - p < count)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    p += count;
    return true;
}

bool expect(const char *&p, const char *end, char c)
{
    if (p == end || *p != c)
        return false;
    ++p;
    return true;
}

// Writes value as exactly width digits, zero-padded on the left, and moves out past them. Callers
// pass values that fit: years 1 to 9999 in 4 digits, everything else in 2.
void put(char *&out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += width;
}

// "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM[:SS]]]" (DateStyle ISO) into
// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, or with every fractional digit sent.
bool renderTimestamp(QByteArrayView in, ValueRenderer::Fraction fraction, Rendered &out)
{
    const char *p = in.data();
    const char *end = p + in.size();
    int year, month, day, hour, minute, second;
    // Every field must have exactly this width and separator. A missing zero-pad or a 'T' in place
    // of the blank fails here and shows the server's text.
    if (!digits(p, end, 4, year) || !expect(p, end, '-') || !digits(p, end, 2, month) || !expect(p, end, '-')
        || !digits(p, end, 2, day) || !expect(p, end, ' ') || !digits(p, end, 2, hour) || !expect(p, end, ':')
        || !digits(p, end, 2, minute) || !expect(p, end, ':') || !digits(p, end, 2, second))
        return false;
    // Ranges are checked before any arithmetic, so year 0000 and a day past the month's length
    // fall back to the server's text.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23
        || minute > 59 || second > 59)
        return false;
    // The fractional digits as sent; the fraction never changes the date
    // or time before it, since the offset is whole seconds.
    const char *fractionStart = p;
    qsizetype fractionDigits = 0;
    // A point must be followed by at least one digit. The digits are only located here and later
    // copied as text, never rounded, so ".123999" shows as ".123" in Milliseconds.
    if (p != end && *p == '.') {
        ++p;
        fractionStart = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        fractionDigits = p - fractionStart;
        if (fractionDigits == 0)
            return false;
    }
    // For example, ".5" shows as ".500" in either mode. ".1234567" shows as ".123" in Milliseconds
    // and with all seven digits in AllDigits.
    const qsizetype shownDigits
        = fraction == ValueRenderer::Fraction::AllDigits ? std::max<qsizetype>(fractionDigits, 3) : 3;
    // "YYYY-MM-DDTHH:MM:SS." and "Z" around the digits.
    if (shownDigits + 21 > qsizetype(kBufferSize))
        return false;
    int64_t offsetSeconds = 0;
    // The offset may be +HH, +HH:MM or +HH:MM:SS, with nothing after it. Any other trailing text,
    // such as a blank before an era suffix, returns false.
    if (p != end) {
        const char sign = *p++;
        if (sign != '+' && sign != '-')
            return false;
        int oh = 0, om = 0, os = 0;
        if (!digits(p, end, 2, oh))
            return false;
        if (p != end && (!expect(p, end, ':') || !digits(p, end, 2, om)))
            return false;
        if (p != end && (!expect(p, end, ':') || !digits(p, end, 2, os)))
            return false;
        if (p != end)
            return false;
        offsetSeconds = (int64_t(oh) * 3600 + om * 60 + os) * (sign == '-' ? -1 : 1);
    }
    // Local time as seconds since 1970-01-01. Subtracting the offset gives UTC, so 00:30 at +02
    // becomes 22:30 on the previous day.
    const int64_t local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    const int64_t utc = local - offsetSeconds;
    int64_t days = utc / 86400;
    int64_t secondsOfDay = utc % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. utc = -1
    // gives days 0 and -1 seconds, which becomes day -1 at 86399 seconds, shown as 23:59:59.
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
        --days;
    }
    int64_t y;
    int m, d;
    civilFromDays(days, y, m, d);
    // The shift can move a value near year 1 or year 9999 out of four digits. Such values fall
    // back to the server's text.
    if (y < 1 || y > 9999)
        return false;
    char *o = out.text;
    put(o, int(y), 4);
    *o++ = '-';
    put(o, m, 2);
    *o++ = '-';
    put(o, d, 2);
    *o++ = 'T';
    put(o, int(secondsOfDay / 3600), 2);
    *o++ = ':';
    put(o, int(secondsOfDay / 60 % 60), 2);
    *o++ = ':';
    put(o, int(secondsOfDay % 60), 2);
    *o++ = '.';
    // Missing digits are padded with '0'. Digits beyond shownDigits are dropped.
    for (qsizetype i = 0; i < shownDigits; ++i)
        *o++ = i < fractionDigits ? fractionStart[i] : '0';
    *o++ = 'Z';
    out.length = size_t(o - out.text);
    return true;
}

// Returns false whenever the server's own text should be shown: for AsSent, for a bool other than
// "t" or "f", and for any input a converter rejects.
bool renderInto(ValueRenderer::Kind kind, QByteArrayView in, ValueRenderer::Fraction fraction, Rendered &out)
{
    switch (kind) {
    case ValueRenderer::Kind::AsSent:
        return false;
    case ValueRenderer::Kind::Bool:
        if (in == QByteArrayView("t")) {
            std::memcpy(out.text, "true", 4);
            out.length = 4;
            return true;
        }
        if (in == QByteArrayView("f")) {
            std::memcpy(out.text, "false", 5);
            out.length = 5;
            return true;
        }
        return false;
    case ValueRenderer::Kind::Float4:
        return renderFloat<float>(in, 8, out);
    case ValueRenderer::Kind::Float8:
        return renderFloat<double>(in, 16, out);
    case ValueRenderer::Kind::Timestamp:
    case ValueRenderer::Kind::TimestampTz:
        return renderTimestamp(in, fraction, out);
    }
    // Reached only for a Kind value that is none of the enumerators.
    return false;
}

} // namespace

// Any OID not listed here, 0 included, gives AsSent.
ValueRenderer::Kind ValueRenderer::kindForType(unsigned int typeOid)
{
    switch (typeOid) {
    case kBoolOid:
        return Kind::Bool;
    case kFloat4Oid:
        return Kind::Float4;
    case kFloat8Oid:
        return Kind::Float8;
    case kTimestampOid:
        return Kind::Timestamp;
    case kTimestampTzOid:
        return Kind::TimestampTz;
    default:
        return Kind::AsSent;
    }
}

// The fallback is the server's text with its ill-formed UTF-8 repaired.
QByteArray ValueRenderer::render(Kind kind, QByteArrayView serverText, Fraction fraction)
{
    Rendered rendered;
    if (renderInto(kind, serverText, fraction, rendered))
        return QByteArray(rendered.text, qsizetype(rendered.length));
    return validUtf8(serverText);
}

// Rendered text is ASCII, so Latin-1 decoding is exact. A server text that is already valid UTF-8
// is decoded directly, without building a repaired copy.
QString ValueRenderer::displayText(Kind kind, QByteArrayView serverText)
{
    Rendered rendered;
    if (renderInto(kind, serverText, Fraction::Milliseconds, rendered))
        return QString::fromLatin1(rendered.text, qsizetype(rendered.length));
    if (validUtf8Prefix(serverText) == serverText.size())
        return QString::fromUtf8(serverText);
    return QString::fromUtf8(validUtf8(serverText));
}

// NULL is checked first, so a NULL cell never reaches the converters.
OptionalText ValueRenderer::displayValue(const ResultRows &rows, qsizetype row, int column, quint32 typeOid)
{
    if (rows.isNull(row, column))
        return std::nullopt;
    return displayText(kindForType(typeOid), rows.utf8(row, column));
}

qsizetype ValueRenderer::validUtf8Prefix(QByteArrayView text)
{
    return ExactText::validUtf8Prefix(text);
}

QByteArray ValueRenderer::validUtf8(QByteArrayView text)
{
    return ExactText::repairedUtf8(text);
}
