#pragma once

#include <QString>

class QFontMetrics;

namespace ElidedText {

// metrics.elidedText(text, Qt::ElideRight, width) with the ellipsis last: Qt
// puts it before the directional controls it keeps of the cut-off end, inside
// whatever isolate or override the cut leaves open (BidiText), where it can
// show in the middle of the text.
QString elided(const QString &text, const QFontMetrics &metrics, int width);

} // namespace ElidedText
