/*
 * A single-line plain-text label that keeps its full text and shows it elided to the width it has,
 * cutting it again on every resize and font change. The size hint asks for the whole text, while
 * the minimum allows about three ellipses' width, so layouts can shrink it. A tooltip policy
 * decides when the full text shows as a tooltip.
 */
#include "views/style/ElidedLabel.h"

#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"
#include "views/style/ViewStyle.h"

#include <QEvent>
#include <QResizeEvent>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    // One line: line breaks inside a value show as blanks.
    m_fullText = ViewStyle::oneLine(text);
    updateShown();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return { metrics.horizontalAdvance(m_fullText) + margins.left() + margins.right() + 1,
        metrics.height() + margins.top() + margins.bottom() };
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
    // With an ellipsis 8 pixels wide, a 100-pixel text may shrink to 24; a 20-pixel text stays at
    // 20.
    return { qMin(sizeHint().width(), ellipsis * 3), sizeHint().height() };
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateShown();
        updateGeometry();
    }
}

void ElidedLabel::updateShown()
{
    const QMargins margins = contentsMargins();
    const int available = width() - margins.left() - margins.right();
    // The elided form is compared against this isolated text, not m_fullText, to tell whether
    // anything was cut.
    const QString whole = BidiText::isolated(m_fullText);
    const QString shown = ElidedText::elided(whole, QFontMetrics(font()), qMax(0, available));
    // Skips setText when the shown text has not changed.
    if (shown != text())
        setText(shown);
    const bool tip
        = m_toolTip == FullTextToolTip::Always || (m_toolTip == FullTextToolTip::WhenElided && shown != whole);
    // With Never the tooltip is left alone, so one set from outside stays.
    if (m_toolTip != FullTextToolTip::Never)
        setToolTip(tip ? ViewStyle::plainToolTip(m_fullText) : QString());
}

void ElidedLabel::setFullTextToolTip(FullTextToolTip when)
{
    m_toolTip = when;
    updateShown();
}
