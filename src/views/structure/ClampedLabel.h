#pragma once

#include "views/style/ExactCopyLabel.h"

// A selectable label of SQL that wraps its text and shows at most a given
// number of lines; text beyond them is cut and the last shown line ends in
// an ellipsis. fullText() keeps the whole text, which is shown in its SQL
// form (direction controls made visible, BidiText::sqlShown) and copied as
// it is. The cut is made for the label's current width and again whenever
// the width changes; the label's height follows the lines shown. GUI thread
// only.
class ClampedLabel : public ExactCopyLabel
{
    Q_OBJECT

public:
    ClampedLabel(int maxLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    int maxLines() const { return m_maxLines; }
    // The number of lines the whole text takes at the current width.
    int wrappedLineCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The shown text for a width: whole lines of the full text up to the
    // limit, the last one elided when more follow.
    BidiText::Shown clampedFor(int width, int *lineCount = nullptr) const;
    void updateShown();

    int m_maxLines;
    QString m_fullText;
    BidiText::Shown m_whole;
};
