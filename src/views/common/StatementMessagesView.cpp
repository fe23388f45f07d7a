/*
 * Shows a statement's messages as a strip. Both setMessages() and setLanguage() go through
 * refresh(). refresh() rebuilds the confined text in the current language, sets the text view's
 * height from its paragraph count, and shows or hides the whole widget. paintEvent() washes the
 * background in the same orange as the sign and the text.
 */
#include "views/common/StatementMessagesView.h"

#include "services/text/BidiText.h"
#include "views/style/MonospaceFont.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace {
// A single tone is shared by the sign, the text and the background wash.
QColor messageColor()
{
    return ViewStyle::tone(ViewStyle::Tone::Orange);
}
} // namespace

StatementMessagesView::StatementMessagesView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statementMessages"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    m_symbol = new QLabel(this);
    m_symbol->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::ExclamationTriangle, 12, messageColor()));
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("statementMessagesText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Unfilled, the view lets the wash painted by paintEvent() show through.
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setAutoFillBackground(false);
    m_text->document()->setDocumentMargin(0);
    QFont mono = MonospaceFont::fixed();
    mono.setPixelSize(ViewStyle::captionSize + 1);
    m_text->setFont(mono);
    ViewStyle::setTextColor(m_text, messageColor());
    // The height is fixed; refresh() sets it from the lines.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_text, 1);
    hide();
}

void StatementMessagesView::setMessages(const StatementMessages &messages)
{
    // Skips the refresh when the messages equal the stored ones and whether text is shown already
    // matches whether there are messages.
    if (messages == m_messages && !m_shown.isEmpty() == !messages.isEmpty())
        return;
    m_messages = messages;
    refresh();
}

void StatementMessagesView::setLanguage(AppLanguage language)
{
    if (language == m_language)
        return;
    m_language = language;
    refresh();
}

QString StatementMessagesView::text() const
{
    return m_shown;
}

void StatementMessagesView::refresh()
{
    // A notice quotes names and values: none may reorder the words around it.
    const QString text = m_messages.isEmpty() ? QString() : BidiText::confined(m_messages.text().in(m_language));
    if (text != m_shown) {
        m_shown = text;
        m_text->setPlainText(text);
    }
    if (!text.isEmpty()) {
        // As tall as the lines, up to maxLines; more scroll inside (a line
        // wrapped in a narrow window too).
        const int lines = qBound(1, m_text->document()->blockCount(), maxLines);
        m_text->setFixedHeight(lines * m_text->fontMetrics().lineSpacing() + 2);
    }
    // With no messages, the whole strip is hidden.
    setVisible(!text.isEmpty());
}

void StatementMessagesView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor wash = messageColor();
    wash.setAlphaF(ViewStyle::washAlpha);
    p.fillRect(rect(), wash);
}
