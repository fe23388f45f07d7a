/*
 * Checks how ValueRenderer turns a server's text for a value into what is shown. A table of
 * RenderCase rows drives one parameterized test, which requires render() (bytes) and displayText()
 * (QString) to agree on the same expected text. kindName and PrintTo only make each row's test
 * name readable. Separate tests cover the AllDigits fraction mode, the mapping from type OIDs to
 * kinds, and UTF-8 repair. The UTF-8 test also checks that the raw bytes survive a trip through
 * ResultRows and ExactText.
 */
#include "models/ExactText.h"
#include "services/text/ValueRenderer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One expectation: the value's kind, the text as the server sent it, and the text both render()
// and displayText() must give for it.
struct RenderCase
{
    ValueRenderer::Kind kind;
    const char *serverText;
    const char *shown;
};

// Returns "?" for a value outside the listed enumerators, so a bad case still prints instead of
// failing to build a name.
const char *kindName(ValueRenderer::Kind kind)
{
    switch (kind) {
    case ValueRenderer::Kind::AsSent:
        return "AsSent";
    case ValueRenderer::Kind::Bool:
        return "Bool";
    case ValueRenderer::Kind::Float4:
        return "Float4";
    case ValueRenderer::Kind::Float8:
        return "Float8";
    case ValueRenderer::Kind::Timestamp:
        return "Timestamp";
    case ValueRenderer::Kind::TimestampTz:
        return "TimestampTz";
    }
    return "?";
}

// Names the case in test listings: the kind and the server's text.
void PrintTo(const RenderCase &c, std::ostream *os)
{
    *os << kindName(c.kind) << " \"" << c.serverText << '"';
}

class ValueRendererTest : public ::testing::TestWithParam<RenderCase>
{
};

// Both entry points are compared with one expected text, so the byte and QString paths cannot
// drift apart.
TEST_P(ValueRendererTest, RendersServerText)
{
    const RenderCase &c = GetParam();
    // The server text is appended to the failure message so a failing row is identifiable without
    // the parameter index.
    EXPECT_EQ(ValueRenderer::render(c.kind, QByteArrayView(c.serverText)), QByteArray(c.shown)) << c.serverText;

    EXPECT_EQ(ValueRenderer::displayText(c.kind, QByteArrayView(c.serverText)), QString::fromUtf8(c.shown));
}

using K = ValueRenderer::Kind;

// Timestamps come out in UTC with exactly three fraction digits, padded or cut: ".25" becomes
// ".250" and ".123999" becomes ".123", which is truncated, not rounded. TimestampTz subtracts the
// offset: "08:30:00+09" minus nine hours is "23:30:00" on the previous day, and "10:00:00.5-03:30"
// plus 3:30 is "13:30:00.500". When the shift would leave years 0001..9999, the text stays as
// sent: 0001 at +01 would fall into year 0, and 9999-12-31 23:00 at -01 would cross into year
// 10000. Float8 switches to exponent form at 1e+16, and Float4 at 1e+08.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueRendererTest,
    ::testing::Values(
        RenderCase{K::Bool, "t", "true"}, RenderCase{K::Bool, "f", "false"},
        RenderCase{K::Float8, "1", "1.0"}, RenderCase{K::Float8, "-0", "-0.0"}, RenderCase{K::Float8, "0", "0.0"},
        RenderCase{K::Float8, "0.1", "0.1"}, RenderCase{K::Float8, "1e-05", "1e-05"},
        RenderCase{K::Float8, "0.0001", "0.0001"}, RenderCase{K::Float8, "1e+16", "1e+16"},
        RenderCase{K::Float8, "1e+15", "1000000000000000.0"}, RenderCase{K::Float8, "123.456", "123.456"},
        // extra_float_digits = 3 on an old server sends 17 digits; shown shortest.
        RenderCase{K::Float8, "0.10000000000000001", "0.1"},
        RenderCase{K::Float8, "Infinity", "inf"}, RenderCase{K::Float8, "-Infinity", "-inf"},
        RenderCase{K::Float8, "NaN", "nan"}, RenderCase{K::Float8, "1.7976931348623157e+308", "1.7976931348623157e+308"},
        RenderCase{K::Float4, "0.5", "0.5"}, RenderCase{K::Float4, "0.1", "0.1"},
        RenderCase{K::Float4, "1e+08", "1e+08"}, RenderCase{K::Float4, "1e+07", "10000000.0"},
        RenderCase{K::Timestamp, "2024-03-05 14:07:09.25", "2024-03-05T14:07:09.250Z"},
        RenderCase{K::Timestamp, "2024-03-05 14:07:09", "2024-03-05T14:07:09.000Z"},
        RenderCase{K::Timestamp, "2024-03-05 14:07:09.123999", "2024-03-05T14:07:09.123Z"},
        RenderCase{K::TimestampTz, "2024-03-06 08:30:00+09", "2024-03-05T23:30:00.000Z"},
        RenderCase{K::TimestampTz, "2024-03-05 10:00:00.5-03:30", "2024-03-05T13:30:00.500Z"},
        RenderCase{K::TimestampTz, "1880-01-01 09:18:59+09:18:59", "1880-01-01T00:00:00.000Z"},
        RenderCase{K::TimestampTz, "2024-02-29 00:00:00+01", "2024-02-28T23:00:00.000Z"},
        RenderCase{K::TimestampTz, "0001-01-01 00:00:00+01", "0001-01-01 00:00:00+01"},
        RenderCase{K::TimestampTz, "9999-12-31 23:00:00-01", "9999-12-31 23:00:00-01"},
        // Texts that are not the ISO form stay as the server sent them.
        RenderCase{K::TimestampTz, "infinity", "infinity"}, RenderCase{K::Timestamp, "-infinity", "-infinity"},
        RenderCase{K::Timestamp, "0044-03-15 12:00:00 BC", "0044-03-15 12:00:00 BC"},
        RenderCase{K::Timestamp, "12345-01-01 00:00:00", "12345-01-01 00:00:00"},
        RenderCase{K::TimestampTz, "03/05/2024 14:07:09.25 JST", "03/05/2024 14:07:09.25 JST"},
        RenderCase{K::Timestamp, "2023-02-29 00:00:00", "2023-02-29 00:00:00"},
        RenderCase{K::AsSent, "{1,2,3}", "{1,2,3}"}, RenderCase{K::AsSent, "", ""}));

// Files keep every fractional digit the server sent, and never fewer than
// the grid's three; everything else renders as shown.
TEST(ValueRendererFraction, AllDigitsKeepsWhatTheServerSent)
{
    // Cases for the AllDigits mode: a row's expected output sits beside its input.
    const struct
    {
        K kind;
        const char *serverText;
        const char *rendered;
    } cases[] = {
        {K::TimestampTz, "2024-03-05 09:07:09.250123-05", "2024-03-05T14:07:09.250123Z"},
        {K::Timestamp, "2024-03-05 14:07:09.000001", "2024-03-05T14:07:09.000001Z"},
        {K::Timestamp, "2024-03-05 14:07:09.25", "2024-03-05T14:07:09.250Z"},
        {K::TimestampTz, "2024-03-06 01:00:00+09:30", "2024-03-05T15:30:00.000Z"},
        {K::TimestampTz, "infinity", "infinity"},
        {K::Float8, "1", "1.0"},
        {K::Bool, "t", "true"},
    };
    // With AllDigits, six fraction digits such as ".250123" survive whole, while ".25" is still
    // padded to three. Kinds without a fraction render the same as in the default mode.
    for (const auto &c : cases)
        EXPECT_EQ(ValueRenderer::render(c.kind, QByteArrayView(c.serverText), ValueRenderer::Fraction::AllDigits),
                  QByteArray(c.rendered))
            << c.serverText;
}

// Each listed OID must map to the kind asserted beside it. Any OID not given its own kind falls
// back to AsSent.
TEST(ValueRendererKinds, TypeOidsPickTheirRendering)
{
    EXPECT_EQ(ValueRenderer::kindForType(16), K::Bool);
    EXPECT_EQ(ValueRenderer::kindForType(700), K::Float4);
    EXPECT_EQ(ValueRenderer::kindForType(701), K::Float8);
    EXPECT_EQ(ValueRenderer::kindForType(1114), K::Timestamp);
    EXPECT_EQ(ValueRenderer::kindForType(1184), K::TimestampTz);
    // int, numeric, uuid, date, jsonb, arrays, interval, bytea: the server's text.
    for (unsigned int oid : {20u, 21u, 23u, 1700u, 2950u, 1082u, 3802u, 1007u, 1186u, 17u, 869u})
        EXPECT_EQ(ValueRenderer::kindForType(oid), K::AsSent) << oid;
}

// Ill-formed UTF-8 must be replaced with U+FFFD when shown, while every store of the raw value
// gives back the input bytes unchanged.
TEST(ValueRendererUtf8, IllFormedSequencesBecomeReplacementCharacters)
{
    const QByteArray r = "\xEF\xBF\xBD"; // U+FFFD
    const struct
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"", ""},
        {"plain ascii text longer than eight bytes", "plain ascii text longer than eight bytes"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"\xFF", r},
        {"caf\xE9", "caf" + r},                      // LATIN1 é
        {"abcdefgh\xE9xyz", "abcdefgh" + r + "xyz"}, // after the 8-byte fast path
        {"\xC0\xAF", r + r},                         // overlong lead bytes are never valid
        {"\xE0\x80\xAF", r + r + r},                 // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},                 // UTF-16 surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},         // beyond U+10FFFF
        {"\xE4\xB8", r},                             // truncated: one replacement for the start
        {"\xF0\x9F\x98x", r + "x"},
        {"\x80\x80", r + r},                         // lone continuation bytes
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ValueRenderer::validUtf8(c.in), c.out) << c.in.toHex().constData();
        // validUtf8Prefix gives the length of the well-formed start. That length equals the whole
        // size exactly when repair changes nothing.
        EXPECT_EQ(ValueRenderer::validUtf8Prefix(c.in) == c.in.size(), c.in == c.out) << c.in.toHex().constData();
        EXPECT_EQ(ValueRenderer::render(K::AsSent, c.in), c.out) << c.in.toHex().constData();
        EXPECT_EQ(ValueRenderer::displayText(K::AsSent, c.in), QString::fromUtf8(c.out)) << c.in.toHex().constData();
        // The row store keeps the bytes, and their exact text gives them back.
        ResultRows rows(1);
        // The row store is fed the unrepaired bytes, which must come back byte for byte.
        rows.appendCell(c.in);
        EXPECT_EQ(rows.utf8(0, 0).toByteArray(), c.in) << c.in.toHex().constData();
        // ExactText must round-trip the bytes.
        const QString exact = ExactText::fromBytes(c.in);
        EXPECT_EQ(ExactText::toBytes(exact), c.in) << c.in.toHex().constData();
        // holdsRawBytes must hold exactly when the input needed repair.
        EXPECT_EQ(ExactText::holdsRawBytes(exact), c.in != c.out) << c.in.toHex().constData();
    }
}

} // namespace
