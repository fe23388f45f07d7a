/*
 * Bounds the messages a statement draws: add() keeps the first 100, cutting text, detail and hint
 * to 2000 characters, and only counts the rest. append() runs another set's messages through the
 * same add(), so merged batches stay within the bound. text() joins the kept messages in psql's
 * layout and adds a count line in both interface languages when any were dropped.
 */
#include "models/StatementMessages.h"

namespace {

QString cut(QString text)
{
    // Text over the limit is cut to keptLength and gets an ellipsis, so a cut text is at most
    // keptLength + 1 characters.
    if (text.size() <= StatementMessages::keptLength)
        return text;
    qsizetype end = StatementMessages::keptLength;
    // Never half of a surrogate pair.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    return text + QChar(0x2026);
}

} // namespace

void StatementMessages::add(StatementMessage message)
{
    // Once 100 are kept, later ones are only counted, never cut or stored.
    if (m_messages.size() >= kept) {
        ++m_notKept;
        return;
    }
    message.text = cut(std::move(message.text));
    message.detail = cut(std::move(message.detail));
    message.hint = cut(std::move(message.hint));
    m_messages.append(std::move(message));
}

void StatementMessages::append(const StatementMessages &other)
{
    // Through add(), so messages of other that find no room are counted as not kept; other's own
    // not-kept count is added after.
    for (const StatementMessage &message : other.m_messages)
        add(message);
    m_notKept += other.m_notKept;
}

InterfaceText StatementMessages::text() const
{
    QString lines;
    for (const StatementMessage &message : m_messages) {
        if (!lines.isEmpty())
            lines += QLatin1Char('\n');
        lines += message.severity + QStringLiteral(":  ") + message.text;
        if (!message.detail.isEmpty())
            lines += QStringLiteral("\nDETAIL:  ") + message.detail;
        if (!message.hint.isEmpty())
            lines += QStringLiteral("\nHINT:  ") + message.hint;
    }
    InterfaceText out = InterfaceText::same(lines);
    // The count line is added only when some were dropped, after a line break only when there are
    // lines before it.
    if (m_notKept > 0) {
        const QString separator = lines.isEmpty() ? QString() : QStringLiteral("\n");
        out = out + InterfaceText{ separator + QStringLiteral("… and %1 more (not kept)").arg(m_notKept),
                                   separator + QStringLiteral("…… 另有 %1 条（未保留）").arg(m_notKept) };
    }
    return out;
}
