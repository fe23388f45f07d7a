/*
 * Maps server bytes to a QString and back without loss: fromBytes copies each well-formed UTF-8
 * run and turns each byte of an ill-formed run into U+DC00 plus the byte, and toBytes writes those
 * characters back as the raw bytes. sequenceLength drives both scanners by the Unicode table of
 * well-formed sequences, and isRawAt tells an escaped byte from a low surrogate that completes a
 * pair. repairedUtf8 and shown put one U+FFFD for each ill-formed run instead, for display. No
 * state is kept between calls.
 */
#include "models/ExactText.h"

#include <cstdint>
#include <cstring>

namespace {

// The length of the well-formed UTF-8 sequence starting at p (at most end),
// or 0 when it is not one; the length of the longest start of a well-formed
// sequence in invalidLength then (at least 1), which one U+FFFD replaces.
int sequenceLength(const unsigned char *p, const unsigned char *end, int &invalidLength)
{
    const unsigned char lead = *p;
    int need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong two-byte forms, and bytes 80..BF and F5..FF never lead,
    // so each of them is a one-byte ill-formed sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        invalidLength = 1;
        return 0;
    }
    const unsigned char *q = p + 1;
    for (int i = 0; i < need; ++i, ++q) {
        // A missing or out-of-range byte ends the sequence there: for E2 82 41 the subpart E2 82
        // is two bytes long and gets one replacement, and 41 is read afresh.
        if (q >= end || *q < low || *q > high) {
            invalidLength = int(q - p);
            return 0;
        }
        // Only the second byte has a narrowed range; later ones take any continuation byte.
        low = 0x80;
        high = 0xBF;
    }
    return need + 1;
}

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Whether the character at i is an escaped byte: a lone low surrogate in the
// byte range (one that follows a high surrogate is half of a real character).
bool isRawAt(QStringView text, qsizetype i)
{
    // U+1F4A9 is D83D DCA9; its low half falls in the byte range, so the high surrogate before it
    // keeps it from being read as byte A9.
    return ExactText::rawByte(text[i].unicode()) >= 0 && (i == 0 || !isHighSurrogate(text[i - 1].unicode()));
}

} // namespace

namespace ExactText {

qsizetype validUtf8Prefix(QByteArrayView text)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *p = begin;
    const unsigned char *end = begin + text.size();
    for (;;) {
        // ASCII eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            // memcpy loads the eight bytes with no alignment demand, and one mask tests the top
            // bit of all of them.
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        while (p < end && *p < 0x80)
            ++p;
        if (p == end)
            return text.size();
        int invalid = 0;
        const int length = sequenceLength(p, end, invalid);
        if (length == 0)
            return qsizetype(p - begin);
        p += length;
    }
}

qsizetype invalidSequenceLength(QByteArrayView text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    // Starting at 1 makes the answer at least 1; text must not be empty, since sequenceLength
    // reads the lead byte first.
    int invalid = 1;
    sequenceLength(p, p + text.size(), invalid);
    return invalid;
}

QString fromBytes(QByteArrayView bytes)
{
    qsizetype valid = validUtf8Prefix(bytes);
    if (valid == bytes.size())
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    for (;;) {
        out += QString::fromUtf8(bytes.first(valid));
        bytes = bytes.sliced(valid);
        if (bytes.isEmpty())
            return out;
        const qsizetype invalid = invalidSequenceLength(bytes);
        for (qsizetype i = 0; i < invalid; ++i)
            out += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
        bytes = bytes.sliced(invalid);
        valid = validUtf8Prefix(bytes);
    }
}

bool holdsRawBytes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLowSurrogate(text[i].unicode()) && isRawAt(text, i))
            return true;
    }
    return false;
}

QByteArray repairedUtf8(QByteArrayView bytes)
{
    qsizetype valid = validUtf8Prefix(bytes);
    if (valid == bytes.size())
        return bytes.toByteArray();
    static constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
    QByteArray out;
    out.reserve(bytes.size() + 16);
    for (;;) {
        out.append(bytes.first(valid));
        bytes = bytes.sliced(valid);
        if (bytes.isEmpty())
            return out;
        out.append(kReplacement, 3);
        bytes = bytes.sliced(invalidSequenceLength(bytes));
        valid = validUtf8Prefix(bytes);
    }
}

QString shown(QStringView text)
{
    if (!holdsRawBytes(text))
        return text.toString();
    // Going back to the bytes repairs an escaped run exactly as the server's bytes would be
    // repaired: caf plus U+DCE9 shows as caf plus U+FFFD.
    return QString::fromUtf8(repairedUtf8(toBytes(text)));
}

QByteArray toBytes(QStringView text)
{
    if (!holdsRawBytes(text))
        return text.toUtf8();
    QByteArray out;
    // Three bytes per UTF-16 unit bounds the output, since a surrogate pair takes four bytes for
    // two units.
    out.reserve(text.size() * 3);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isRawAt(text, i))
            continue;
        out += text.sliced(start, i - start).toUtf8();
        out += char(rawByte(text[i].unicode()));
        start = i + 1;
    }
    out += text.sliced(start).toUtf8();
    return out;
}

} // namespace ExactText
