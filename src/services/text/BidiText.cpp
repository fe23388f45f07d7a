#include "services/text/BidiText.h"

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;

// Below the Hebrew block every character is left-to-right or neutral: the
// common text of a grid never reaches the table lookup.
constexpr char16_t kFirstRightToLeft = 0x0590;

bool isIsolateOpener(char32_t c)
{
    return c == 0x2066 || c == 0x2067 || c == kFirstStrongIsolate;
}

// Ends a paragraph for the bidirectional algorithm, or a line in Qt's layout.
bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// What a server's message or a statement puts around a value: quote marks,
// and the brackets of a key's values (Key (id)=(7) already exists).
bool isValueMark(char16_t c)
{
    switch (c) {
    case u'"':
    case u'\'':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case 0x00AB: // «
    case 0x00BB: // »
    case 0x2018: // ‘
    case 0x2019: // ’
    case 0x201C: // “
    case 0x201D: // ”
    case 0x300C: // 「
    case 0x300D: // 」
        return true;
    default:
        return false;
    }
}


// Whether c can reorder text: a right-to-left letter or number, or a control.
bool actsOnOrder(char32_t c)
{
    if (c < kFirstRightToLeft)
        return false;
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// Calls f(codePoint, utf16Length) for each code point of text.
template<typename F> void forEachCodePoint(QStringView text, F f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (!f(QChar::surrogateToUcs4(c, text[i + 1]), 2))
                return;
            ++i;
        } else if (!f(char32_t(c.unicode()), 1)) {
            return;
        }
    }
}

bool needsIsolation(QStringView text)
{
    bool needs = false;
    forEachCodePoint(text, [&needs](char32_t c, int) {
        needs = actsOnOrder(c);
        return !needs;
    });
    return needs;
}

} // namespace

namespace BidiText {

QString isolated(QStringView value)
{
    if (!needsIsolation(value))
        return value.toString();
    QString out;
    out.reserve(value.size() + 4);
    out.append(QChar(kFirstStrongIsolate));
    // The value's own isolates opened and not yet closed on this line.
    int open = 0;
    const auto close = [&out, &open] {
        for (; open > 0; --open)
            out.append(QChar(kPopIsolate));
        out.append(QChar(kPopIsolate));
    };
    qsizetype at = 0;
    forEachCodePoint(value, [&](char32_t c, int length) {
        const QStringView unit = value.mid(at, length);
        at += length;
        if (isLineBreak(c)) {
            close();
            out.append(unit);
            out.append(QChar(kFirstStrongIsolate));
        } else if (c == kPopIsolate) {
            if (open > 0) {
                --open;
                out.append(unit);
            }
        } else {
            if (isIsolateOpener(c))
                ++open;
            out.append(unit);
        }
        return true;
    });
    close();
    return out;
}

QString confined(QStringView text)
{
    if (!needsIsolation(text))
        return text.toString();
    QString out;
    out.reserve(text.size() + 8);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isValueMark(text[i].unicode()))
            continue;
        out.append(isolated(text.mid(start, i - start)));
        if (i < text.size())
            out.append(text[i]);
        start = i + 1;
    }
    return out;
}

bool isDirectionalControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace BidiText
