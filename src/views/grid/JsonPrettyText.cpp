#include "views/grid/JsonPrettyText.h"

#include "views/grid/GridColumnWidths.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace JsonPrettyText {

std::optional<QString> pretty(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
        return std::nullopt;
    QString out = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

bool opensPretty(const std::optional<QString> &value)
{
    if (!value || GridColumnWidths::characterCount(*value, 41) <= 40)
        return false;
    for (const QChar c : *value) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        return c == QLatin1Char('{') || c == QLatin1Char('[');
    }
    return false;
}

} // namespace JsonPrettyText
