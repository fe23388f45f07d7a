#include "views/editor/SQLTextEdit.h"

#include "services/text/BidiText.h"
#include "views/style/KeyText.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QToolTip>

namespace {

// One typed character that may continue or qualify a name: a letter of any
// script, "_" or ".".
bool asksForCompletion(const QString &typed)
{
    if (typed.isEmpty())
        return false;
    char32_t code = typed.at(0).unicode();
    if (typed.size() == 2 && typed.at(0).isHighSurrogate() && typed.at(1).isLowSurrogate())
        code = QChar::surrogateToUcs4(typed.at(0), typed.at(1));
    else if (typed.size() != 1)
        return false;
    return code == U'_' || code == U'.' || QChar::isLetter(code);
}

} // namespace

QString SQLTextEdit::directionNotice(QStringView line, AppLanguage language)
{
    QStringList codes;
    for (QChar c : line) {
        if (!BidiText::isDirectionControl(c.unicode()))
            continue;
        const QString code
            = QStringLiteral("U+") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        if (!codes.contains(code))
            codes.append(code);
    }
    if (codes.isEmpty())
        return {};
    return Language::pick(language,
        QStringLiteral("This line holds a direction control character (%1): it may show in another order than "
                       "the text that is run"),
        QStringLiteral("此行含有方向控制字符（%1）：显示的顺序可能与执行的文本不同"))
        .arg(codes.join(QStringLiteral(", ")));
}

bool SQLTextEdit::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // Over a flagged line the tooltip says why it is flagged.
        auto *help = static_cast<QHelpEvent *>(event);
        const QTextBlock block = cursorForPosition(help->pos()).block();
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        const QString notice = block.isValid() && box.contains(help->pos()) ? directionNotice(block.text(), m_language)
                                                                           : QString();
        if (!notice.isEmpty()) {
            // Below the notice, the line as it reads with each control shown
            // where it stands.
            constexpr qsizetype shownLength = 160;
            QString line = BidiText::sqlShownText(block.text());
            if (line.size() > shownLength)
                line = line.left(shownLength) + QChar(0x2026);
            QToolTip::showText(help->globalPos(), notice + QLatin1Char('\n') + line, viewport());
            return true;
        }
    }
    return QPlainTextEdit::viewportEvent(event);
}

SQLTextEdit::SQLTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setViewportMargins(6, 8, 6, 8);
}

void SQLTextEdit::setCompletionPopupVisible(std::function<bool()> visible)
{
    m_popupVisible = std::move(visible);
}

void SQLTextEdit::setCompletionChosen(std::function<bool()> chosen)
{
    m_chosen = std::move(chosen);
}

void SQLTextEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool popupOpen = m_popupVisible && m_popupVisible();
    if (event->key() == Qt::Key_Return && (modifiers & Qt::ControlModifier)) {
        if (popupOpen)
            Q_EMIT completionDismissed();
        Q_EMIT runRequested();
        event->accept();
        return;
    }

    const QKeySequence pressed(event->keyCombination());
    if (pressed == KeyText::leaveEditorKey() || pressed == KeyText::leaveEditorKey(true)) {
        if (popupOpen)
            Q_EMIT completionDismissed();
        // Qt's text editors take Tab themselves and refuse to pass the focus
        // on; the widget's own walk along the focus chain does it.
        QWidget::focusNextPrevChild(pressed == KeyText::leaveEditorKey());
        event->accept();
        return;
    }

    if (popupOpen) {
        switch (event->key()) {
        case Qt::Key_Tab:
            Q_EMIT completionAccepted();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_chosen && m_chosen()) {
                Q_EMIT completionAccepted();
                event->accept();
                return;
            }
            // Nothing chosen: the list goes and the line breaks, so typing
            // on past an offered name never swallows the Return.
            Q_EMIT completionDismissed();
            break;
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            // The completer's popup takes these.
            event->ignore();
            return;
        default:
            break;
        }
    }

    QPlainTextEdit::keyPressEvent(event);

    const bool shortcut = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!shortcut && asksForCompletion(event->text()))
        Q_EMIT completionRequested();
    else if (popupOpen)
        Q_EMIT completionDismissed();
}
