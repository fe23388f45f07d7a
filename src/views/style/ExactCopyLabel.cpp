/*
 * Keeps the original text beside the form a QLabel shows, and turns every copy out of the label
 * into the original of the selected part. Each setter passes the original and its BidiText::Shown
 * form to setShown(). selectedOriginal() maps the label's selection through Shown::originalOf()
 * and serves the key, context-menu and mouse-release paths. ExactCopyFilter does the same through
 * an event filter for a label made elsewhere, and ExactCopy::setInformativeText attaches one to a
 * message box's informative label.
 */
#include "views/style/ExactCopyLabel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QMouseEvent>

ExactCopyLabel::ExactCopyLabel(QWidget *parent)
    : QLabel(parent)
{
    // Rich text would turn the label's selection positions into positions in the rendered document
    // rather than in m_shown.text, and selectedOriginal() depends on the two matching.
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

// Both fields are stored before the label changes, so selectedOriginal() never pairs a new shown
// text with an old original.
void ExactCopyLabel::setShown(const QString &original, BidiText::Shown shown)
{
    m_original = original;
    m_shown = std::move(shown);
    if (m_shown.text != QLabel::text())
        QLabel::setText(m_shown.text);
}

// The selection is the span [start, start + length) of the shown string. For example, "abc"
// selected at 4 asks originalOf() for 4 to 7.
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

// mode carries a QClipboard::Mode. An empty original leaves whatever the clipboard already holds.
void ExactCopyLabel::putOriginal(int mode)
{
    const QString original = selectedOriginal();
    if (!original.isEmpty())
        QGuiApplication::clipboard()->setText(original, QClipboard::Mode(mode));
}

void ExactCopyLabel::keyPressEvent(QKeyEvent *event)
{
    // The comparison matches the event against the platform's Copy binding. Accepting and
    // returning keeps QLabel from putting the shown text there instead.
    if (event == QKeySequence::Copy && hasSelectedText()) {
        event->accept();
        putOriginal(QClipboard::Clipboard);
        return;
    }
    QLabel::keyPressEvent(event);
}

void ExactCopyLabel::contextMenuEvent(QContextMenuEvent *event)
{
    // A label that cannot be selected keeps QLabel's own context-menu handling.
    if (!(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // The text control's own menu, in Qt's words for the window's language,
    // its Copy taking the original.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The original is taken when the menu opens, so Copy puts that selection on the clipboard even
    // if the selection changes while the menu is up.
    const QString original = selectedOriginal();
    // The tab separates the menu text from the shortcut text, which then shows on the right of the
    // item, for example "&Copy\tCtrl+C".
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
    // The selection covers the whole shown string, 0 to its length, because positions are the
    // shown text's.
    QObject::connect(all, &QAction::triggered, this, [this] { setSelection(0, int(text().size())); });
    event->accept();
    menu->popup(event->globalPos());
}

void ExactCopyLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // QLabel handles the release first, so its selection and its own copy to the selection
    // clipboard are done before the original replaces them.
    QLabel::mouseReleaseEvent(event);
    // The desktop's selection clipboard receives the selection as it is
    // made; the original replaces it once the button is up.
    if (QGuiApplication::clipboard()->supportsSelection() && hasSelectedText())
        putOriginal(QClipboard::Selection);
}

namespace {

// What ExactCopyLabel does, for a label made elsewhere (a message box's).
class ExactCopyFilter : public QObject
{
public:
    // The filter is a child of the label, so it is deleted along with it.
    ExactCopyFilter(QLabel *label, QString original, BidiText::Shown shown)
        : QObject(label)
        , m_label(label)
        , m_original(std::move(original))
        , m_shown(std::move(shown))
    {
        label->installEventFilter(this);
    }

    // Unlike the label's own method, a missing selection or a changed text falls back to the
    // label's selectedText(), which is empty when nothing is selected.
    QString selectedOriginal() const
    {
        if (!m_label->hasSelectedText() || m_label->text() != m_shown.text)
            return m_label->selectedText();
        const qsizetype from = m_label->selectionStart();
        return m_shown.originalOf(m_original, from, from + m_label->selectedText().size());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_label)
            return false;
        // Returning true consumes the key, so the label's own copy of the shown text never runs.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event) == QKeySequence::Copy
            && m_label->hasSelectedText()) {
            QGuiApplication::clipboard()->setText(selectedOriginal());
            return true;
        }
        // The release is not consumed. The zero-delay timer runs after the label has handled it,
        // and the QPointer drops the work if the filter has gone by then.
        if (event->type() == QEvent::MouseButtonRelease) {
            // After the label has put the shown selection there.
            const QPointer<ExactCopyFilter> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && QGuiApplication::clipboard()->supportsSelection() && self->m_label->hasSelectedText())
                    QGuiApplication::clipboard()->setText(self->selectedOriginal(), QClipboard::Selection);
            });
        }
        // The menu replaces the label's own and offers only Copy, with no shortcut text. It is
        // consumed, so no second menu appears.
        if (event->type() == QEvent::ContextMenu) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            auto *menu = new QMenu(m_label);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const QString original = selectedOriginal();
            QAction *copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
            copy->setEnabled(!original.isEmpty());
            QObject::connect(
                copy, &QAction::triggered, this, [original] { QGuiApplication::clipboard()->setText(original); });
            menu->popup(menuEvent->globalPos());
            return true;
        }
        return false;
    }

private:
    QLabel *m_label;
    QString m_original;
    BidiText::Shown m_shown;
};

} // namespace

namespace ExactCopy {

// The label is looked up after setInformativeText() has put shown.text in it, because the filter
// maps a selection only while the label holds exactly that text. If no label has that object name,
// the box still shows the text but copies it as shown.
void setInformativeText(QMessageBox *box, const QString &original, const BidiText::Shown &shown)
{
    box->setInformativeText(shown.text);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        new ExactCopyFilter(label, original, shown);
}

} // namespace ExactCopy
