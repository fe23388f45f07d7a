#include "views/grid/GridHeaderView.h"

#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"

#include <QStyleOptionHeader>

GridHeaderView::GridHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{ }

void GridHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    m_paintedSection = rect;
    QHeaderView::paintSection(painter, rect, logicalIndex);
    m_paintedSection = QRect();
}

void GridHeaderView::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (option->sortIndicator == QStyleOptionHeader::SortDown)
        option->sortIndicator = QStyleOptionHeader::SortUp;
    else if (option->sortIndicator == QStyleOptionHeader::SortUp)
        option->sortIndicator = QStyleOptionHeader::SortDown;

    if (m_sortRefused && m_sortRefused()) {
        // The style draws a label's text in the palette's current group.
        option->state &= ~QStyle::State_Enabled;
        option->palette.setCurrentColorGroup(QPalette::Disabled);
    }
    option->text = BidiText::isolated(option->text);
    if (m_paintedSection.isValid()) {
        // Cut to the label's room as the style would cut it, which then
        // finds nothing left to cut.
        QStyleOptionHeader placed = *option;
        placed.rect = m_paintedSection;
        const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &placed, this).width();
        option->text = ElidedText::elided(option->text, option->fontMetrics, room);
    }
}
