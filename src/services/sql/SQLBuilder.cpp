/*
 * Quotes identifiers and values for generated SQL. typedLiteral, qualified and quotedList are
 * built on quoteIdentifier and quoteLiteral.
 */
#include "services/sql/SQLBuilder.h"

#include "models/ExactText.h"

namespace SQLBuilder {

QString quoteIdentifier(const QString &name)
{
    QString out;
    out.reserve(name.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : name) {
        // An inner double quote is doubled. Example: a"b becomes "a""b".
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString quoteLiteral(const OptionalText &value)
{
    if (!value)
        return QStringLiteral("NULL");
    // A value holding raw bytes is written as an E'' string so that the statement text itself
    // stays UTF-8.
    if (ExactText::holdsRawBytes(*value)) {
        static const char hex[] = "0123456789abcdef";
        QString out;
        out.reserve(value->size() + 8);
        out += QLatin1String("E'");
        for (qsizetype i = 0; i < value->size(); ++i) {
            const QChar c = value->at(i);
            const int raw = ExactText::rawByte(c.unicode());
            // A unit that rawByte maps but that follows a high surrogate is the low half of a real
            // character, so it is copied rather than escaped.
            const bool pairedHalf = raw >= 0 && i > 0 && value->at(i - 1).isHighSurrogate();
            if (raw >= 0 && !pairedHalf) {
                // Two lowercase hex digits from the high and low nibble. Example: raw 0xC3 is
                // written \xc3.
                out += QLatin1String("\\x");
                out += QLatin1Char(hex[raw >> 4]);
                out += QLatin1Char(hex[raw & 0xF]);
                continue;
            }
            // Inside E'' a backslash starts an escape, so both the backslash and the single quote
            // are doubled.
            if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
                out += c;
            out += c;
        }
        out += QLatin1Char('\'');
        return out;
    }
    QString out;
    out.reserve(value->size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : *value) {
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString typedLiteral(const OptionalText &value, const QString &type)
{
    // NULL is written bare, with no cast after it.
    if (type.isEmpty() || !value)
        return quoteLiteral(value);
    return quoteLiteral(value) + QLatin1String("::") + type;
}

QString qualified(const TableRef &table)
{
    return quoteIdentifier(table.schema) + QLatin1Char('.') + quoteIdentifier(table.name);
}

QString quotedList(const QStringList &names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted.append(quoteIdentifier(name));
    return quoted.join(QLatin1String(", "));
}

} // namespace SQLBuilder
