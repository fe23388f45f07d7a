/*
 * Shows one message as a symbol and a wrapping, selectable label, both tinted with one colour over
 * a translucent wash of that colour. setMessage stores the colour for paintEvent and schedules a
 * repaint; the label and the wash always use the same colour.
 */
#include "views/tabletab/MessageBanner.h"

#include "services/text/BidiText.h"
#include "views/style/ExactCopyLabel.h"
#include "views/style/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

MessageBanner::MessageBanner(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignTop);
    m_text = new ExactCopyLabel(this);
    m_text->setObjectName(QStringLiteral("bannerText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ViewStyle::setFont(m_text, ViewStyle::captionSize + 1);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void MessageBanner::setMessage(const QPixmap &symbol, const QString &text, const QColor &color)
{
    m_symbol->setPixmap(symbol);
    // An error quotes names and values: none may reorder the words around
    // it. Copied, it is the message as it stands.
    m_text->setConfinedText(text);
    ViewStyle::setTextColor(m_text, color);
    // m_color is kept only for paintEvent; update() schedules a repaint so the wash changes along
    // with the text.
    m_color = color;
    update();
}

QString MessageBanner::text() const
{
    return m_text->text();
}

void MessageBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor wash = m_color;
    // The wash reuses the message colour with the alpha from ViewStyle::washAlpha. Before the
    // first setMessage, m_color is a default-constructed QColor.
    wash.setAlphaF(ViewStyle::washAlpha);
    p.fillRect(rect(), wash);
}
