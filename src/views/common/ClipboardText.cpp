#include "views/common/ClipboardText.h"

#include "models/ExactText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

namespace {

QList<QPointer<QWidget>> &openEditors()
{
    static QList<QPointer<QWidget>> editors;
    return editors;
}

void putBackShown(QClipboard *clipboard, QClipboard::Mode mode)
{
    // Only while such an editor is open: otherwise the clipboard is not
    // read, so another program's copy is never fetched here.
    QList<QPointer<QWidget>> &editors = openEditors();
    editors.removeAll(nullptr);
    if (editors.isEmpty())
        return;
    const QMimeData *data = clipboard->mimeData(mode);
    if (!data || !data->hasText())
        return;
    const QString text = data->text();
    // Put back only when it changes, so the change this makes ends here.
    if (ExactText::holdsRawBytes(text))
        clipboard->setText(ExactText::shown(text), mode);
}

} // namespace

namespace ClipboardText {

void watchWhileOpen(QWidget *editor)
{
    static bool watching = false;
    if (!watching) {
        watching = true;
        QClipboard *clipboard = QGuiApplication::clipboard();
        QObject::connect(clipboard, &QClipboard::changed, clipboard,
            [clipboard](QClipboard::Mode mode) { putBackShown(clipboard, mode); });
    }
    QList<QPointer<QWidget>> &editors = openEditors();
    editors.removeAll(nullptr);
    if (!editors.contains(editor))
        editors.append(editor);
}

} // namespace ClipboardText
