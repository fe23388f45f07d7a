/*
 * Writes the self-check report and counts its checks. Each check goes through report, which counts
 * it and writes a ✓ or ✗ line. Every output line passes through line, which encodes the text as
 * UTF-8 and appends a newline. describe turns expected and actual values into quoted, escaped
 * text. finish writes the totals and turns the failure count into an exit status.
 */
#include "testing/CheckReporter.h"

#include <algorithm>

namespace {

// A text in double quotes with quotes, backslashes and control characters
// escaped, so that blanks and line breaks show in a failure report.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString joinQuoted(const QStringList &items)
{
    QStringList parts;
    parts.reserve(items.size());
    for (const QString &item : items)
        parts.append(quoted(item));
    return parts.join(QStringLiteral(", "));
}

} // namespace

void CheckReporter::header(const QString &title)
{
    line(QStringLiteral("== ") + title + QStringLiteral(" =="));
}

bool CheckReporter::check(bool condition, const QString &name, std::source_location where)
{
    report(condition, name, where);
    return condition;
}

int CheckReporter::finish()
{
    line(QString());
    if (m_failureCount > 0)
        line(QStringLiteral("FAIL (%1/%2 checks failed)").arg(m_failureCount).arg(m_checkCount));
    else
        line(QStringLiteral("PASS (%1 checks)").arg(m_checkCount));
    m_out.flush();
    // Returns 1 on any failure and 0 otherwise, including when no check ran.
    return m_failureCount > 0 ? 1 : 0;
}

QString CheckReporter::describe(const OptionalText &text)
{
    return text ? quoted(*text) : QStringLiteral("nil");
}

QString CheckReporter::describe(const QStringList &list)
{
    return QLatin1Char('[') + joinQuoted(list) + QLatin1Char(']');
}

QString CheckReporter::describe(const QSet<QString> &set)
{
    QStringList items(set.cbegin(), set.cend());
    // A set has no fixed iteration order, so its items are sorted to make the printed form
    // repeatable.
    std::sort(items.begin(), items.end());
    return QLatin1Char('{') + joinQuoted(items) + QLatin1Char('}');
}

void CheckReporter::report(bool passed, const QString &name, const std::source_location &where)
{
    ++m_checkCount;
    if (passed) {
        line(QStringLiteral("  ✓ ") + name);
        return;
    }
    ++m_failureCount;
    // A failure line adds the file and line of the caller, taken from the default argument at the
    // call site of check or checkEqual.
    line(QStringLiteral("  ✗ ") + name + QStringLiteral("  (") + QString::fromUtf8(where.file_name())
         + QLatin1Char(':') + QString::number(where.line()) + QLatin1Char(')'));
}

void CheckReporter::line(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    m_out.write(bytes.constData(), std::streamsize(bytes.size()));
    m_out.put('\n');
}
