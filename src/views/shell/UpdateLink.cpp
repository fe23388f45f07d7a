/*
 * Opens an address received from the network only when it parses strictly as https with a
 * non-empty host.
 */
#include "views/shell/UpdateLink.h"

#include <QDesktopServices>
#include <QUrl>

namespace UpdateLink {

bool open(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty())
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace UpdateLink
