/*
 * Moves the ellipsis of Qt's right elision to the very end of the string. Directional controls
 * that Qt kept after the ellipsis stay where they are, and the mark (one ellipsis character or
 * three full stops) goes after them. Text that fits, a cut with no trailing controls, or a cut
 * with no recognised mark comes back as Qt made it.
 */
#include "views/style/ElidedText.h"

#include "services/text/BidiText.h"

#include <QFontMetrics>

namespace {
constexpr char16_t kEllipsis = 0x2026;
} // namespace

namespace ElidedText {

QString elided(const QString &text, const QFontMetrics &metrics, int width)
{
    QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    if (shown == text)
        return shown;
    // Example: with c a control, "ab…c" ends the scan at 3 and finds mark 1, so the result is
    // "abc…".
    qsizetype end = shown.size();
    while (end > 0 && BidiText::isDirectionalControl(shown.at(end - 1).unicode()))
        --end;
    if (end == shown.size())
        return shown;
    // The ellipsis, or the three full stops of a font without one.
    qsizetype mark = 0;
    if (end >= 1 && shown.at(end - 1) == QChar(kEllipsis))
        mark = 1;
    else if (end >= 3 && QStringView(shown).mid(end - 3, 3) == u"...")
        mark = 3;
    if (mark == 0)
        return shown;
    const QString ellipsis = shown.mid(end - mark, mark);
    shown.remove(end - mark, mark);
    shown.append(ellipsis);
    return shown;
}

} // namespace ElidedText
