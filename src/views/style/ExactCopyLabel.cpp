#include "views/style/ExactCopyLabel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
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
    if (!(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // The text control's own menu, in Qt's words for the window's language,
    // its Copy taking the original.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString original = selectedOriginal();
    const auto shortcut = [](QKeySequence::StandardKey key) {
        return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
    };
    QAction *copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy")
        + shortcut(QKeySequence::Copy));
    copy->setEnabled(!original.isEmpty());
    QObject::connect(copy, &QAction::triggered, this, [original] { QGuiApplication::clipboard()->setText(original); });
    menu->addSeparator();
    QAction *all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All")
        + shortcut(QKeySequence::SelectAll));
    all->setEnabled(!text().isEmpty());
    QObject::connect(all, &QAction::triggered, this, [this] { setSelection(0, int(text().size())); });
    event->accept();
    menu->popup(event->globalPos());
}

void ExactCopyLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // The desktop's selection clipboard receives the selection as it is
    // made; the original replaces it once the button is up.
    if (QGuiApplication::clipboard()->supportsSelection() && hasSelectedText())
        putOriginal(QClipboard::Selection);
}
