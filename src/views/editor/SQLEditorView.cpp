#include "views/editor/SQLEditorView.h"

#include "views/common/MonospaceFont.h"
#include "views/editor/SQLHighlighter.h"
#include "views/editor/SQLTextEdit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QVBoxLayout>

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
    m_edit->setFont(editorFont(m_fontSize));
    layout->addWidget(m_edit);

    m_highlighter = new SQLHighlighter(m_edit->document());
    m_highlighter->setPalette(palette());

    m_candidates = new QStringListModel(this);
    m_completer = new QCompleter(m_candidates, this);
    m_completer->setWidget(m_edit);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_completer->setMaxVisibleItems(10);
    m_edit->setCompletionPopupVisible([this] { return m_completer->popup()->isVisible(); });

    QObject::connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
                     &SQLEditorView::insertCompletion);
    QObject::connect(m_edit, &SQLTextEdit::runRequested, this, &SQLEditorView::runRequested);
    QObject::connect(m_edit, &SQLTextEdit::completionRequested, this, &SQLEditorView::requestCompletion);
    QObject::connect(m_edit, &SQLTextEdit::completionDismissed, this, [this] { m_completer->popup()->hide(); });
    // Every text change that is not a replacement from outside is the user's:
    // typing, pasting, deleting, undo and redo.
    QObject::connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            Q_EMIT textEdited(m_edit->toPlainText());
    });
    QObject::connect(m_edit, &QPlainTextEdit::cursorPositionChanged, this, &SQLEditorView::emitSelection);
    QObject::connect(m_edit, &QPlainTextEdit::selectionChanged, this, &SQLEditorView::emitSelection);
}

SQLEditorView::~SQLEditorView() = default;

void SQLEditorView::setText(const QString &text)
{
    if (m_edit->toPlainText() == text)
        return;
    m_completer->popup()->hide();
    m_settingText = true;
    m_edit->setPlainText(text);
    m_settingText = false;
}

QString SQLEditorView::text() const
{
    return m_edit->toPlainText();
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
    m_highlighter->rehighlight();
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

void SQLEditorView::requestCompletion()
{
    const QString text = m_edit->toPlainText();
    const qsizetype caret = m_edit->textCursor().position();
    qsizetype start = caret;
    while (start > 0 && isWordUnit(text.at(start - 1)))
        --start;
    m_wordStart = start;
    QStringList candidates = m_engine.completions(text, start, caret - start);
    if (candidates.size() > maxCandidates)
        candidates.resize(maxCandidates);
    m_candidates->setStringList(candidates);

    QAbstractItemView *popup = m_completer->popup();
    if (candidates.isEmpty()) {
        popup->hide();
        return;
    }
    m_completer->setCompletionPrefix(QString());
    // None preselected: Return without a choice leaves the text alone.
    popup->setCurrentIndex(QModelIndex());
    QRect rect = m_edit->cursorRect();
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
    popup->setCurrentIndex(QModelIndex());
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
