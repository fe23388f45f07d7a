#pragma once

#include "services/text/BidiText.h"

#include <QLabel>

// A selectable plain-text label that shows a text in a form made for
// display (BidiText: values isolated, direction controls of SQL made
// visible) and copies the original it was made from: Ctrl+C, the context
// menu's Copy and, where the desktop has one, the mouse selection put the
// original of the selected part on the clipboard, without any character
// added for display. Every label whose text the user may copy shows outside
// text through it. GUI thread only.
class QMessageBox;

class ExactCopyLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ExactCopyLabel(QWidget *parent = nullptr);

    // The text shown as it is; setText() does the same.
    void setOriginalText(const QString &text);
    void setText(const QString &text) { setOriginalText(text); }
    // Each quoted stretch of the text isolated (BidiText::confined): a
    // message that quotes names and values.
    void setConfinedText(const QString &text);
    // The text isolated as one value (BidiText::isolated).
    void setIsolatedText(const QString &text);
    // SQL or DDL: direction controls shown as visible substitutes
    // (BidiText::sqlShown).
    void setSqlText(const QString &text);
    // Any shown form of text.
    void setShown(const QString &original, BidiText::Shown shown);

    const QString &originalText() const { return m_original; }
    const BidiText::Shown &shown() const { return m_shown; }
    // The original of the selected part, or an empty text.
    QString selectedOriginal() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Puts the original of the selection where a copy from the label just
    // put the shown text.
    void putOriginal(int mode);

    QString m_original;
    BidiText::Shown m_shown;
};

namespace ExactCopy {

// A message box whose informative text is shown in the form shown
// (setInformativeText(shown.text) is done here) copies original from it:
// its informative label's selection copies as ExactCopyLabel's does.
void setInformativeText(QMessageBox *box, const QString &original, const BidiText::Shown &shown);

} // namespace ExactCopy
