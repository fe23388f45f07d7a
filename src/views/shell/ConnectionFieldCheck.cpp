/*
 * Parses and formats connection-form port numbers in the default locale, and picks the first
 * invalid form field as a sentence in the requested language. The port is checked before the host,
 * so a form with both wrong reports only the port.
 */
#include "views/shell/ConnectionFieldCheck.h"

#include <QLocale>

namespace ConnectionFieldCheck {

namespace {

constexpr qint64 minPort = 1;
constexpr qint64 maxPort = 65535;

QLocale portLocale()
{
    QLocale locale;
    // RejectGroupSeparator makes text such as "5,432" fail to parse in an English locale instead
    // of reading as 5432. OmitGroupSeparator makes portText write "5432" with no separator, so its
    // output always parses back.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

std::optional<qint64> port(const QString &text)
{
    bool ok = false;
    // Surrounding blanks are dropped first. Empty or non-numeric text leaves ok false. For example
    // "0" and "70000" give none, and " 5432 " gives 5432.
    const qint64 value = portLocale().toLongLong(text.trimmed(), &ok);
    if (!ok || value < minPort || value > maxPort)
        return std::nullopt;
    return value;
}

QString portText(qint64 port)
{
    return portLocale().toString(port);
}

std::optional<QString> problem(const QString &portText, const QString &host, AppLanguage language)
{
    if (!port(portText))
        return Language::pick(language, QStringLiteral("Port: enter a number from 1 to 65535."),
            QStringLiteral("端口：请输入 1 到 65535 之间的数字。"));
    if (host.trimmed().isEmpty())
        return Language::pick(language, QStringLiteral("Host: enter a host name or address."),
            QStringLiteral("主机：请输入主机名或地址。"));
    return std::nullopt;
}

} // namespace ConnectionFieldCheck
