#include "views/editor/SQLEditorView.h"

#include "views/common/DocumentText.h"
#include "views/style/MonospaceFont.h"
#include "views/editor/SQLHighlighter.h"
#include "views/editor/SQLTextEdit.h"
#include "views/style/FocusRing.h"
#include "views/style/KeyText.h"

#include "services/sql/SQLTokenizer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

QFont editorFont(double pointSize)
{
    QFont font = MonospaceFont::fixed();
    font.setPointSizeF(pointSize);
    return font;
}

// The characters of the partial word before the caret.
bool isWordUnit(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isSurrogate() || c.isMark();
}

// How far completion looks for the ends of the statement around the caret,
// either way; a statement longer than that is read only this far.
constexpr qsizetype kStatementReach = 64 * 1024;

bool isStatementEnd(const QString &line, const SQLTokenizer::Token &token)
{
    return token.kind == SQLTokenizer::Kind::Symbol && line.at(token.start) == QLatin1Char(';');
}

} // namespace

SQLEditorView::SQLEditorView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new SQLTextEdit(this);
    m_edit->setObjectName(QStringLiteral("sqlEditor"));
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_edit->setUndoRedoEnabled(true);
    DocumentText::plainLineBreaks(m_edit);
    m_edit->setFont(editorFont(m_fontSize));
    // The borderless editor would show only its caret.
    FocusRing::installOverlay(m_edit);
    layout->addWidget(m_edit);
    setLanguage(AppLanguage::En);

    m_highlighter = new SQLHighlighter(m_edit->document());
    m_highlighter->setPalette(palette());

    m_candidates = new QStringListModel(this);
    m_completer = new QCompleter(m_candidates, this);
    m_completer->setWidget(m_edit);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_completer->setMaxVisibleItems(10);
    m_completer->popup()->setFont(m_edit->font());
    // After the completer's own filter, so this one sees the list's events
    // first.
    m_completer->popup()->installEventFilter(this);
    m_edit->setCompletionPopupVisible([this] { return m_completer->popup()->isVisible(); });
    m_edit->setCompletionChosen([this] { return m_completer->popup()->currentIndex().isValid(); });

    QObject::connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
                     &SQLEditorView::insertCompletion);
    QObject::connect(m_edit, &SQLTextEdit::runRequested, this, &SQLEditorView::runRequested);
    QObject::connect(m_edit, &SQLTextEdit::completionRequested, this, &SQLEditorView::requestCompletion);
    QObject::connect(m_edit, &SQLTextEdit::completionDismissed, this, [this] { m_completer->popup()->hide(); });
    QObject::connect(m_edit, &SQLTextEdit::completionAccepted, this, &SQLEditorView::acceptCompletion);
    // The document reports each change's range before textChanged, so a
    // holder of its own copy of the text is current before textEdited.
    QObject::connect(m_edit->document(), &QTextDocument::contentsChange, this, &SQLEditorView::followChange);
    // Every text change that is not a replacement from outside is the user's:
    // typing, pasting, deleting, undo and redo.
    QObject::connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        // The whole text is copied out only for a listener that wants it.
        if (!m_settingText && isSignalConnected(QMetaMethod::fromSignal(&SQLEditorView::textEdited)))
            Q_EMIT textEdited(text());
    });
    QObject::connect(m_edit, &QPlainTextEdit::cursorPositionChanged, this, &SQLEditorView::emitSelection);
    QObject::connect(m_edit, &QPlainTextEdit::selectionChanged, this, &SQLEditorView::emitSelection);
}

SQLEditorView::~SQLEditorView() = default;

void SQLEditorView::setText(const QString &text)
{
    if (text.size() == m_length && this->text() == text)
        return;
    m_completer->popup()->hide();
    m_settingText = true;
    m_edit->setPlainText(text);
    m_settingText = false;
    m_length = textLength();
}

void SQLEditorView::replaceText(const QString &text)
{
    m_completer->popup()->hide();
    QTextCursor cursor(m_edit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    m_edit->setTextCursor(cursor);
}

QString SQLEditorView::text() const
{
    return DocumentText::fromDocument(m_edit->document());
}

qsizetype SQLEditorView::textLength() const
{
    return m_edit->document()->characterCount() - 1;
}

QString SQLEditorView::textRange(qsizetype from, qsizetype to) const
{
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    return DocumentText::fromSelection(cursor);
}

void SQLEditorView::followChange(int position, int removed, int added)
{
    if (m_settingText)
        return;
    // The document counts a final paragraph separator that the plain text
    // has not; a change reaching the end may include it on both sides.
    const qsizetype before = m_length;
    m_length = textLength();
    const qsizetype at = std::clamp<qsizetype>(position, 0, before);
    const qsizetype gone = std::clamp<qsizetype>(removed, 0, before - at);
    const qsizetype come = std::clamp<qsizetype>(added, 0, m_length - at);
    if (before - gone + come != m_length) {
        // Not seen in practice: should a range ever disagree with the
        // document, the whole text is reported replaced.
        Q_EMIT textReplaced(0, before, text());
        return;
    }
    Q_EMIT textReplaced(at, gone, textRange(at, at + come));
}

void SQLEditorView::setSchema(const QList<SchemaGroup> &schema)
{
    m_engine.setSchema(schema);
}

void SQLEditorView::setFontSize(double pointSize)
{
    if (pointSize <= 0 || pointSize == m_fontSize)
        return;
    m_fontSize = pointSize;
    m_edit->setFont(editorFont(pointSize));
    m_completer->popup()->setFont(m_edit->font());
    m_highlighter->rehighlight();
}

void SQLEditorView::setLanguage(AppLanguage language)
{
    m_edit->setLanguage(language);
    const QString next = KeyText::keyName(KeyText::leaveEditorKey());
    const QString back = KeyText::keyName(KeyText::leaveEditorKey(true));
    // Plain text: shown on one line (a rich-text tip wraps a Chinese line).
    m_edit->setToolTip(Language::pick(language, QStringLiteral("Tab indents. %1 moves on to the next control, %2 back."),
        QStringLiteral("Tab 键缩进。%1 移到下一个控件，%2 移回上一个。"))
            .arg(next, back));
}

QPlainTextEdit *SQLEditorView::textEdit() const
{
    return m_edit;
}

void SQLEditorView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        m_highlighter->setPalette(palette());
    QWidget::changeEvent(event);
}

bool SQLEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // A press outside the open list: the completer would close the list and
    // swallow the press, so a click on Run or another field would only close
    // the list. The list closes and the press goes on to what lies under the
    // pointer, as the window system would have delivered it.
    QAbstractItemView *popup = m_completer->popup();
    if (watched != popup || event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    const auto *press = static_cast<QMouseEvent *>(event);
    const QPoint global = press->globalPosition().toPoint();
    if (popup->rect().contains(popup->mapFromGlobal(global)))
        return QWidget::eventFilter(watched, event);
    // Qt's own replay of such a press (on the platforms that have one) would
    // deliver it twice.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    popup->hide();
    QWidget *target = QApplication::widgetAt(global);
    QWindow *window = target ? target->window()->windowHandle() : nullptr;
    if (window) {
        const QPointF local = window->mapFromGlobal(press->globalPosition());
        QMouseEvent again(QEvent::MouseButtonPress, local, local, press->globalPosition(), press->button(),
            press->buttons(), press->modifiers(), press->pointingDevice());
        QCoreApplication::sendEvent(window, &again);
    }
    return true;
}

void SQLEditorView::emitSelection()
{
    // Caret moves and selection changes arrive as two signals; report each
    // resulting range once.
    const QTextCursor cursor = m_edit->textCursor();
    const std::pair<qsizetype, qsizetype> range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    if (range == m_lastSelection)
        return;
    m_lastSelection = range;
    Q_EMIT selectionChanged(range.first, range.second);
}

std::pair<qsizetype, qsizetype> SQLEditorView::statementAround(qsizetype caret) const
{
    // Each line is read from the state the colouring left at its start, so a
    // ";" inside a string, a quoted name, a comment or a dollar body ends
    // nothing, and only the lines of this statement are read.
    QTextDocument *document = m_edit->document();
    const QTextBlock caretBlock = document->findBlock(int(caret));
    qsizetype start = 0;
    for (QTextBlock block = caretBlock; block.isValid(); block = block.previous()) {
        const QString line = block.text();
        const qsizetype limit = block == caretBlock ? caret - block.position() : line.size();
        SQLTokenizer tokenizer(line, m_highlighter->stateAtStart(block));
        SQLTokenizer::Token token;
        qsizetype end = -1;
        while (tokenizer.next(token) && token.start < limit) {
            if (isStatementEnd(line, token))
                end = token.start;
        }
        if (end >= 0) {
            start = block.position() + end + 1;
            break;
        }
        if (caret - block.position() > kStatementReach) {
            start = block.position();
            break;
        }
    }
    const qsizetype length = textLength();
    qsizetype end = length;
    for (QTextBlock block = caretBlock; block.isValid(); block = block.next()) {
        const QString line = block.text();
        const qsizetype from = block == caretBlock ? caret - block.position() : 0;
        SQLTokenizer tokenizer(line, m_highlighter->stateAtStart(block));
        SQLTokenizer::Token token;
        qsizetype found = -1;
        while (found < 0 && tokenizer.next(token)) {
            if (token.start >= from && isStatementEnd(line, token))
                found = token.start;
        }
        if (found >= 0) {
            end = block.position() + found;
            break;
        }
        if (block.position() + line.size() - caret > kStatementReach) {
            end = block.position() + line.size();
            break;
        }
    }
    start = std::clamp<qsizetype>(start, 0, caret);
    end = std::clamp<qsizetype>(end, caret, length);
    return {start, end};
}

void SQLEditorView::requestCompletion()
{
    const qsizetype caret = m_edit->textCursor().position();
    const auto [statementStart, statementEnd] = statementAround(caret);
    // The engine reads names and aliases from the statement being written,
    // not from the rest of the script.
    const QString statement = textRange(statementStart, statementEnd);
    const qsizetype caretInStatement = caret - statementStart;
    qsizetype start = caretInStatement;
    while (start > 0 && isWordUnit(statement.at(start - 1)))
        --start;
    m_wordStart = statementStart + start;
    QStringList candidates = m_engine.completions(statement, start, caretInStatement - start);
    if (candidates.size() > maxCandidates)
        candidates.resize(maxCandidates);
    m_candidates->setStringList(candidates);

    QAbstractItemView *popup = m_completer->popup();
    if (candidates.isEmpty()) {
        popup->hide();
        return;
    }
    m_completer->setCompletionPrefix(QString());
    // None preselected: Return without a choice breaks the line.
    popup->setCurrentIndex(QModelIndex());
    // The caret's rectangle is the viewport's; the completer places its list
    // under a rectangle of the editor widget, whose viewport sits inside the
    // frame and margins. Unmoved, the list would cover the line being typed.
    QRect rect = m_edit->cursorRect().translated(m_edit->viewport()->geometry().topLeft());
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
    popup->setCurrentIndex(QModelIndex());
}

void SQLEditorView::acceptCompletion()
{
    // The entry the user moved to, else the first one.
    QAbstractItemView *popup = m_completer->popup();
    QModelIndex chosen = popup->currentIndex();
    if (!chosen.isValid() && popup->model())
        chosen = popup->model()->index(0, 0);
    popup->hide();
    if (chosen.isValid())
        insertCompletion(chosen.data().toString());
}

void SQLEditorView::insertCompletion(const QString &candidate)
{
    QTextCursor cursor = m_edit->textCursor();
    const qsizetype caret = cursor.position();
    if (m_wordStart > caret)
        return;
    cursor.setPosition(int(m_wordStart));
    cursor.setPosition(int(caret), QTextCursor::KeepAnchor);
    cursor.insertText(candidate);
    m_edit->setTextCursor(cursor);
}
