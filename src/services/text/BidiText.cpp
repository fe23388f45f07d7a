#include "services/text/BidiText.h"

#include <algorithm>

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

QString Shown::originalOf(QStringView original, qsizetype from, qsizetype to) const
{
    from = std::max<qsizetype>(from, 0);
    to = std::min<qsizetype>(to, origin.size());
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = from; i < to; ++i) {
        const qsizetype at = origin.at(i);
        if (at < 0)
            continue;
        if (first < 0)
            first = at;
        last = at;
    }
    if (first < 0 || last >= original.size())
        return {};
    // A surrogate pair is one character: never half of it.
    if (last + 1 < original.size() && original[last].isHighSurrogate() && original[last + 1].isLowSurrogate())
        ++last;
    if (first > 0 && original[first].isLowSurrogate() && original[first - 1].isHighSurrogate())
        --first;
    return original.mid(first, last - first + 1).toString();
}

void Shown::append(const Shown &part, qsizetype offset)
{
    text.append(part.text);
    origin.reserve(origin.size() + part.origin.size());
    for (qsizetype at : part.origin)
        origin.append(at < 0 ? -1 : at + offset);
}

void Shown::appendMark(QChar c)
{
    text.append(c);
    origin.append(-1);
}

Shown unchanged(QStringView text)
{
    Shown shown;
    shown.text = text.toString();
    shown.origin.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        shown.origin[i] = i;
    return shown;
}

Shown isolatedShown(QStringView value)
{
    if (!needsIsolation(value))
        return unchanged(value);
    Shown out;
    out.text.reserve(value.size() + 4);
    out.origin.reserve(value.size() + 4);
    const auto keep = [&out](QStringView unit, qsizetype at) {
        for (qsizetype i = 0; i < unit.size(); ++i) {
            out.text.append(unit[i]);
            out.origin.append(at + i);
        }
    };
    out.appendMark(QChar(kFirstStrongIsolate));
    // The value's own isolates opened and not yet closed on this line.
    int open = 0;
    const auto close = [&out, &open] {
        for (; open > 0; --open)
            out.appendMark(QChar(kPopIsolate));
        out.appendMark(QChar(kPopIsolate));
    };
    qsizetype at = 0;
    forEachCodePoint(value, [&](char32_t c, int length) {
        const QStringView unit = value.mid(at, length);
        const qsizetype unitAt = at;
        at += length;
        if (isLineBreak(c)) {
            close();
            keep(unit, unitAt);
            out.appendMark(QChar(kFirstStrongIsolate));
        } else if (c == kPopIsolate) {
            if (open > 0) {
                --open;
                keep(unit, unitAt);
            }
        } else {
            if (isIsolateOpener(c))
                ++open;
            keep(unit, unitAt);
        }
        return true;
    });
    close();
    return out;
}

QString isolated(QStringView value)
{
    if (!needsIsolation(value))
        return value.toString();
    return isolatedShown(value).text;
}

Shown confinedShown(QStringView text)
{
    if (!needsIsolation(text))
        return unchanged(text);
    Shown out;
    out.text.reserve(text.size() + 8);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isValueMark(text[i].unicode()))
            continue;
        out.append(isolatedShown(text.mid(start, i - start)), start);
        if (i < text.size()) {
            out.text.append(text[i]);
            out.origin.append(i);
        }
        start = i + 1;
    }
    return out;
}

QString confined(QStringView text)
{
    if (!needsIsolation(text))
        return text.toString();
    return confinedShown(text).text;
}

bool isDirectionalControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isDirectionControl(char32_t c)
{
    return isDirectionalControl(c) || c == 0x200E || c == 0x200F || c == 0x061C;
}

QChar controlSubstitute(QChar c)
{
    // Arrows and brackets that say which way each one steers, neutral
    // themselves, in fonts every desktop has.
    switch (c.unicode()) {
    case 0x200E: // left-to-right mark
        return QChar(0x21C0); // ⇀
    case 0x200F: // right-to-left mark
        return QChar(0x21BD); // ↽
    case 0x061C: // Arabic letter mark
        return QChar(0x21BC); // ↼
    case 0x202A: // left-to-right embedding
        return QChar(0x21D2); // ⇒
    case 0x202B: // right-to-left embedding
        return QChar(0x21D0); // ⇐
    case 0x202C: // pop directional formatting
        return QChar(0x21A5); // ↥
    case 0x202D: // left-to-right override
        return QChar(0x21DB); // ⇛
    case 0x202E: // right-to-left override
        return QChar(0x21DA); // ⇚
    case 0x2066: // left-to-right isolate
        return QChar(0x21E5); // ⇥
    case 0x2067: // right-to-left isolate
        return QChar(0x21E4); // ⇤
    case 0x2068: // first-strong isolate
        return QChar(0x21B9); // ↹
    case 0x2069: // pop directional isolate
        return QChar(0x21A7); // ↧
    default:
        return c;
    }
}

bool holdsDirectionControl(QStringView text)
{
    for (QChar c : text) {
        if (isDirectionControl(c.unicode()))
            return true;
    }
    return false;
}

Shown sqlShown(QStringView sql)
{
    QString visible = sql.toString();
    for (QChar &c : visible)
        c = controlSubstitute(c);
    // One character for one: the positions of the confined text's
    // origins are those of the original.
    return confinedShown(visible);
}

QString sqlShownText(QStringView sql)
{
    return sqlShown(sql).text;
}

} // namespace BidiText
