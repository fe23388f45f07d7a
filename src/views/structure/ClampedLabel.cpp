#include "views/structure/ClampedLabel.h"

#include <QResizeEvent>
#include <QTextLayout>

ClampedLabel::ClampedLabel(int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    // Every shown line already fits the width; wrapping lets the label
    // report the height of the lines it shows.
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(40);
}

void ClampedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    updateShown();
}

QString ClampedLabel::clampedFor(int width, int *lineCount) const
{
    const QFontMetricsF metrics(font());
    const qreal available = qMax(10, width - contentsMargins().left() - contentsMargins().right() - 1);
    QStringList shown;
    int lines = 0;
    // Hard line breaks count as lines too; each paragraph wraps on its own.
    const QStringList paragraphs = m_fullText.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            any = true;
            line.setLineWidth(available);
            ++lines;
            if (lines <= m_maxLines)
                shown << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (!any) {
            ++lines;
            if (lines <= m_maxLines)
                shown << QString();
        }
    }
    if (lineCount)
        *lineCount = lines;
    if (lines > m_maxLines && !shown.isEmpty()) {
        // The last shown line ends in an ellipsis that fits the width.
        QString last = shown.last();
        while (!last.isEmpty() && metrics.horizontalAdvance(last + QChar(0x2026)) > available)
            last.chop(1);
        shown.last() = last + QChar(0x2026);
    }
    return shown.join(QLatin1Char('\n'));
}

int ClampedLabel::wrappedLineCount() const
{
    int lines = 0;
    clampedFor(width(), &lines);
    return lines;
}

void ClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateShown();
}

void ClampedLabel::updateShown()
{
    const QString shown = clampedFor(width());
    if (shown != QLabel::text())
        setText(shown);
}
