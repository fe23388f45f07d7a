/*
 * Builds a pill-shaped chip for one filter clause: a label of the clause's display text in an 11
 * px fixed-width font, capped at a width of maximumCharacters, and a flat remove button that emits
 * removeRequested with the id stored at construction. setRemoveRefusal drives the button's enabled
 * state and tooltip, and paintEvent draws the tinted capsule behind both children.
 */
#include "views/tabletab/FilterChip.h"

#include "services/text/BidiText.h"
#include "views/style/ElidedLabel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/FocusRing.h"
#include "views/style/ViewStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

FilterChip::FilterChip(const FilterClause &clause, QWidget *parent)
    : QFrame(parent)
    , m_id(clause.id)
{
    setObjectName(QStringLiteral("filterChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    // A long value is cut short with an ellipsis (the whole filter is the
    // tooltip), so the chip never outgrows the bar and its remove button
    // stays in view.
    // The column and the value cannot reorder the operator between them.
    FilterClause shown = clause;
    // Only the copy used for display is changed; m_id and the caller's clause keep the raw column
    // and value.
    shown.column = BidiText::isolated(clause.column);
    shown.value = BidiText::isolated(clause.value);
    m_text = new ElidedLabel(shown.display(), this);
    m_text->setFullTextToolTip(ElidedLabel::FullTextToolTip::WhenElided);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_text->setFont(mono);
    // The cap is counted in widths of 'm', and in a fixed-width font every character advances the
    // same. So with maximumCharacters at 40 and an 'm' 7 px wide, the label is capped at 280 px.
    m_text->setMaximumWidth(QFontMetrics(mono).horizontalAdvance(QLatin1Char('m')) * maximumCharacters);
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("filterChipRemove"));
    m_remove->setAutoRaise(true);
    m_remove->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::XMarkCircleFill, 10, SymbolIcon::secondaryColor()));
    m_remove->setIconSize(QSize(10, 10));
    FocusRing::install(m_remove);
    row->addWidget(m_text);
    row->addWidget(m_remove);
    // The lambda reads m_id when clicked. Since this chip is the connection's context object, the
    // connection ends when the chip is destroyed.
    QObject::connect(m_remove, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(m_id); });
}

void FilterChip::setRemoveRefusal(const QString &reason)
{
    // An empty reason enables the button, so passing an empty string undoes an earlier refusal;
    // any other text disables it.
    m_remove->setEnabled(reason.isEmpty());
    m_remove->setToolTip(ViewStyle::plainToolTip(reason));
}

QString FilterChip::text() const
{
    // fullText() is the unshortened display text, while shownText() returns what the label
    // currently shows.
    return m_text->fullText();
}

QString FilterChip::shownText() const
{
    return m_text->text();
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = SymbolIcon::accentColor();
    fill.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The half-pixel inset keeps the antialiased edge inside the widget. A radius of half the
    // height makes the ends semicircles: a 22 px tall chip gets a radius of 11.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}
