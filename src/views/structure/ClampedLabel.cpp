#include "views/structure/ClampedLabel.h"

#include <QResizeEvent>
#include <QTextLayout>

ClampedLabel::ClampedLabel(int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(40);
}

void ClampedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    updateShown();
    updateGeometry();
}

QString ClampedLabel::clampedFor(int width, int *lineCount) const
{
    const QFontMetricsF metrics(font());
    const qreal available = qMax(10, width - contentsMargins().left() - contentsMargins().right());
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

int ClampedLabel::heightForWidth(int width) const
{
    int lines = 0;
    clampedFor(width, &lines);
    const QFontMetrics metrics(font());
    return qMin(lines, m_maxLines) * metrics.lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = qMin(metrics.horizontalAdvance(m_fullText.section(QLatin1Char('\n'), 0, 0)) + 4, 600);
    return { width, heightForWidth(qMax(width, this->width())) };
}

QSize ClampedLabel::minimumSizeHint() const
{
    return { minimumWidth(), QFontMetrics(font()).lineSpacing() };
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
