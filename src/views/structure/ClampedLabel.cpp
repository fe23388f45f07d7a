#include "views/structure/ClampedLabel.h"

#include <QResizeEvent>
#include <QTextLayout>

ClampedLabel::ClampedLabel(int maxLines, QWidget *parent)
    : ExactCopyLabel(parent)
    , m_maxLines(qMax(1, maxLines))
{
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
    m_whole = BidiText::sqlShown(text);
    updateShown();
}

BidiText::Shown ClampedLabel::clampedFor(int width, int *lineCount) const
{
    const QFontMetricsF metrics(font());
    const qreal available = qMax(10, width - contentsMargins().left() - contentsMargins().right() - 1);
    const QString &whole = m_whole.text;
    // The shown lines as ranges of the whole shown text.
    QList<std::pair<qsizetype, qsizetype>> shown;
    int lines = 0;
    // Hard line breaks count as lines too; each paragraph wraps on its own.
    qsizetype start = 0;
    while (start <= whole.size()) {
        qsizetype end = whole.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = whole.size();
        const QString paragraph = whole.mid(start, end - start);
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
                shown.append({ start + line.textStart(), line.textLength() });
        }
        layout.endLayout();
        if (!any) {
            ++lines;
            if (lines <= m_maxLines)
                shown.append({ start, 0 });
        }
        start = end + 1;
    }
    if (lineCount)
        *lineCount = lines;
    BidiText::Shown out;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        auto [from, length] = shown.at(i);
        if (i > 0) {
            // A break the text has is its own; one where the label wraps is
            // added for display.
            const qsizetype before = from - 1;
            if (before >= 0 && whole.at(before) == QLatin1Char('\n') && shown.at(i - 1).first + shown.at(i - 1).second <= before) {
                out.text.append(QLatin1Char('\n'));
                out.origin.append(m_whole.origin.at(before));
            } else {
                out.appendMark(QLatin1Char('\n'));
            }
        }
        if (lines > m_maxLines && i == shown.size() - 1) {
            // The last shown line ends in an ellipsis that fits the width.
            while (length > 0
                && metrics.horizontalAdvance(whole.mid(from, length) + QChar(0x2026)) > available)
                --length;
        }
        out.text.append(QStringView(whole).mid(from, length));
        out.origin.append(m_whole.origin.mid(from, length));
        if (lines > m_maxLines && i == shown.size() - 1)
            out.appendMark(QChar(0x2026));
    }
    return out;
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
    setShown(m_fullText, clampedFor(width()));
}
