/*
 * Returns freedesktop theme icons, preferring the "-symbolic" variant, after naming Adwaita once
 * per process as the theme when none or only hicolor is set, and always as the fallback.
 */
#include "views/style/Icons.h"

namespace Icons {

QIcon themed(const QString &name)
{
    static const bool themeReady = [] {
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(themeReady);
    const QIcon symbolic = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    if (!symbolic.isNull())
        return symbolic;
    return QIcon::fromTheme(name);
}

} // namespace Icons
