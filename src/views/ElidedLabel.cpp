/*
 * Shows a label's full text cut to the label's width. setFullText and every resize call refresh,
 * which elides the stored text to the contents width. The full text goes into the tooltip only
 * when the shown text was shortened.
 */
#include "views/ElidedLabel.h"

#include "views/ViewStyle.h"

#include <QFontMetrics>

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // An ignored horizontal policy lets layouts give the label less width than its text needs.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    refresh();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::refresh()
{
    const int room = contentsRect().width();
    // Eliding works on whole grapheme clusters, so a character is never cut.
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideRight, qMax(room, 0));
    setText(shown);
    setToolTip(shown == m_fullText ? QString() : ViewStyle::plainToolTip(m_fullText));
}
