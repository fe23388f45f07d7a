/*
 * Turns editor text into strings with a chosen line break, picks the break a stored value can use,
 * and makes Shift+Return act as Return. fromDocument and fromSelection both pass their text
 * through withLineBreaks, which swaps U+2029 block breaks for the given break. lineBreakFor
 * returns a break only when the value uses a single style.
 */
#include "views/common/DocumentText.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Raw document text carries each block break as U+2029.
QString withLineBreaks(QString raw, const QString &lineBreak)
{
    // A one-character break such as "\n" takes the character replace.
    if (lineBreak.size() == 1) {
        raw.replace(QChar::ParagraphSeparator, lineBreak.at(0));
        return raw;
    }
    return raw.replace(QChar::ParagraphSeparator, lineBreak);
}

// Hands Shift+Return on to the editor as Return, so that everything the
// editor does with Return (a completion list, an indent) still applies.
class ShiftReturnFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && key->modifiers().testFlag(Qt::ShiftModifier)) {
                // Only Shift is dropped; the key, text, auto-repeat and count are kept.
                QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ShiftModifier, key->text(),
                    key->isAutoRepeat(), ushort(key->count()));
                QCoreApplication::sendEvent(watched, &plain);
                // Returning true swallows the original, so the editor never also sees
                // Shift+Return.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace DocumentText {

void plainLineBreaks(QPlainTextEdit *edit)
{
    // The filter is parented to edit and is deleted along with it.
    edit->installEventFilter(new ShiftReturnFilter(edit));
}


QString fromDocument(const QTextDocument *document, const QString &lineBreak)
{
    // Raw text keeps the characters as stored, with U+2029 between blocks.
    return withLineBreaks(document->toRawText(), lineBreak);
}

QString fromSelection(const QTextCursor &cursor, const QString &lineBreak)
{
    // selectedText also marks block breaks with U+2029.
    return withLineBreaks(cursor.selectedText(), lineBreak);
}

std::optional<QString> lineBreakFor(const QString &value)
{
    bool crlf = false;
    bool lf = false;
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        switch (value.at(i).unicode()) {
        case '\r':
            // A lone "\r", as in "a\rb" or a trailing "\r", could not come back unchanged, so
            // there is no break.
            if (i + 1 >= size || value.at(i + 1) != QLatin1Char('\n'))
                return std::nullopt;
            crlf = true;
            // Skips the "\n" of the pair, so a CRLF does not also count as LF.
            ++i;
            break;
        case '\n':
            lf = true;
            break;
        // A value already holding any of these characters gets no break.
        case QChar::ParagraphSeparator:
        case 0xfdd0:
        case 0xfdd1:
            return std::nullopt;
        default:
            break;
        }
    }
    // Mixed breaks, as in "a\r\nb\nc", have no single break to restore.
    if (crlf && lf)
        return std::nullopt;
    // A value without breaks, such as "abc", gets "\n".
    return crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

} // namespace DocumentText
