#include "views/style/ExactCopyLabel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

ExactCopyLabel::ExactCopyLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void ExactCopyLabel::setOriginalText(const QString &text)
{
    setShown(text, BidiText::unchanged(text));
}

void ExactCopyLabel::setConfinedText(const QString &text)
{
    setShown(text, BidiText::confinedShown(text));
}

void ExactCopyLabel::setIsolatedText(const QString &text)
{
    setShown(text, BidiText::isolatedShown(text));
}

void ExactCopyLabel::setSqlText(const QString &text)
{
    setShown(text, BidiText::sqlShown(text));
}

void ExactCopyLabel::setShown(const QString &original, BidiText::Shown shown)
{
    m_original = original;
    m_shown = std::move(shown);
    if (m_shown.text != QLabel::text())
        QLabel::setText(m_shown.text);
}

QString ExactCopyLabel::selectedOriginal() const
{
    if (!hasSelectedText())
        return {};
    // Set through QLabel itself: it shows what it holds.
    if (QLabel::text() != m_shown.text)
        return selectedText();
    // A plain text's positions are the shown string's: a line break is one.
    const qsizetype from = selectionStart();
    return m_shown.originalOf(m_original, from, from + selectedText().size());
}

void ExactCopyLabel::putOriginal(int mode)
{
    const QString original = selectedOriginal();
    if (!original.isEmpty())
        QGuiApplication::clipboard()->setText(original, QClipboard::Mode(mode));
}

void ExactCopyLabel::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy && hasSelectedText()) {
        event->accept();
        putOriginal(QClipboard::Clipboard);
        return;
    }
    QLabel::keyPressEvent(event);
}

void ExactCopyLabel::contextMenuEvent(QContextMenuEvent *event)
{
    // The label's own menu runs its Copy while it is open: what that puts on
    // the clipboard is replaced by the original at once.
    const QString original = selectedOriginal();
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMetaObject::Connection replace
        = QObject::connect(clipboard, &QClipboard::changed, this, [clipboard, original](QClipboard::Mode mode) {
              if (mode == QClipboard::Clipboard && !original.isEmpty() && clipboard->text(mode) != original)
                  clipboard->setText(original, mode);
          });
    QLabel::contextMenuEvent(event);
    QObject::disconnect(replace);
}

void ExactCopyLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // The desktop's selection clipboard receives the selection as it is
    // made; the original replaces it once the button is up.
    if (QGuiApplication::clipboard()->supportsSelection() && hasSelectedText())
        putOriginal(QClipboard::Selection);
}
