/*
 * Keeps the full text apart from what the label shows. It rebuilds the shown text whenever the
 * text, the size or the font changes: newlines become spaces, and the line is cut with a right
 * ellipsis to the contents width. The full text also becomes the tooltip.
 */
#include "views/querytab/ElidedLabel.h"

#include "views/ViewStyle.h"

#include <QEvent>

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // With the horizontal policy ignored, a layout may shrink the label to any width and the text
    // is elided to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    // An unchanged text skips both the tooltip and a new elision.
    if (text == m_fullText)
        return;
    m_fullText = text;
    setToolTip(ViewStyle::plainToolTip(text));
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().height() };
}

QSize ElidedLabel::sizeHint() const
{
    return minimumSizeHint();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    // A statement spanning lines still shows on one line.
    QString line = m_fullText;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setText(fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, contentsRect().width())));
}
