/*
 * Paints every row of the sidebar's schema tree from the model's kind, active, table-kind and page
 * roles. The constants below fix where the arrow, icon and text begin inside a row, and title,
 * disclosureRect and paint all measure from the same rowRect, so the drawn triangle and title
 * match the rectangles other code can ask for. Row height depends only on the font, not on the
 * row.
 */
#include "views/shell/SidebarRowDelegate.h"

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "views/shell/SidebarTreeModel.h"
#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

using SymbolIcon::Symbol;
using RowKind = SidebarTreeModel::RowKind;

namespace {

// Offsets inside a row, from its left edge.
constexpr int highlightInset = 4;
// Derived text starts: a table title at 4 + 16 + 14 + 6 = 40 px, a page title at 34 + 10 + 6 = 50
// px, a section title at 20 px.
constexpr int disclosureLeft = 4;
constexpr int disclosureWidth = 16;
constexpr int tableIconSize = 14;
// A page icon starts at 4 + 16 + 14 = 34 px, so page links sit one disclosure step right of their
// table's arrow.
constexpr int pageIconLeft = disclosureLeft + disclosureWidth + 14;
constexpr int pageIconSize = 10;
constexpr int iconGap = 6;
constexpr int sectionTextLeft = 20;
constexpr int rightPadding = 8;
// Taken off the bottom of each item rectangle and added back in rowHeight, leaving a 1 px gap
// between highlights.
constexpr int rowGap = 1;

RowKind kindOf(const QModelIndex &index)
{
    // The role holds the kind as an int, which is cast straight back to the enum.
    return RowKind(index.data(SidebarTreeModel::RowKindRole).toInt());
}

// Data, and any value outside the listed cases, falls through to the table-cells symbol.
Symbol pageSymbol(TablePage page)
{
    switch (page) {
    case TablePage::Columns:
        return Symbol::ListBulletRectangle;
    case TablePage::Constraints:
        return Symbol::Key;
    case TablePage::Indexes:
        return Symbol::Bolt;
    case TablePage::Ddl:
        return Symbol::CurlyBraces;
    case TablePage::Data:
        break;
    }
    return Symbol::TableCells;
}

// Plain tables, and any unlisted kind, get the accent table-cells icon.
QPixmap tableIcon(TableKind kind)
{
    switch (kind) {
    case TableKind::View:
        return SymbolIcon::pixmap(Symbol::Eye, tableIconSize, SymbolIcon::purpleColor());
    case TableKind::Foreign:
        return SymbolIcon::pixmap(Symbol::Globe, tableIconSize, SymbolIcon::accentColor());
    case TableKind::Table:
        break;
    }
    return SymbolIcon::pixmap(Symbol::TableCells, tableIconSize, SymbolIcon::accentColor());
}

void fillTriangle(QPainter *p, const QColor &color, std::initializer_list<QPointF> points)
{
    p->setPen(Qt::NoPen);
    p->setBrush(color);
    p->drawPolygon(QPolygonF(QList<QPointF>(points)));
}

} // namespace

SidebarRowDelegate::SidebarRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// With a 17 px semibold body font, the row is max(17, 14) + 6 + 1 = 24 px high; a font under 14 px
// still leaves room for the icon.
int SidebarRowDelegate::rowHeight(const QFont &base)
{
    // The table line's height: its semibold title or its icon, with 3 px
    // above and below.
    const int text = QFontMetrics(ViewStyle::font(base, ViewStyle::bodySize, QFont::DemiBold)).height();
    return qMax(text, tableIconSize) + 6 + rowGap;
}

QRect SidebarRowDelegate::rowRect(const QRect &itemRect) const
{
    // With a 4 px margin, a 200 × 24 item at (0, 0) gives a 192 × 23 row at (4, 0).
    return itemRect.adjusted(m_sideMargin, 0, -m_sideMargin, -rowGap);
}

QRect SidebarRowDelegate::disclosureRect(const QRect &itemRect, const QModelIndex &index) const
{
    // Section and page rows return an empty rectangle, so a hit test against it never matches.
    if (kindOf(index) != RowKind::Table)
        return {};
    const QRect row = rowRect(itemRect);
    return QRect(row.x() + disclosureLeft, row.y(), disclosureWidth, row.height());
}

SidebarRowDelegate::Title SidebarRowDelegate::title(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = rowRect(option.rect);
    const bool active = index.data(SidebarTreeModel::ActiveRole).toBool();
    // Schema rows ignore this: their title is always semibold.
    const QFont::Weight weight = active ? QFont::DemiBold : QFont::Normal;
    Title title;
    int left = 0;
    switch (kindOf(index)) {
    case RowKind::Schema:
        title.font = ViewStyle::font(option.font, 11, QFont::DemiBold);
        left = sectionTextLeft;
        break;
    case RowKind::Table:
        title.font = ViewStyle::font(option.font, ViewStyle::bodySize, weight);
        left = disclosureLeft + disclosureWidth + tableIconSize + iconGap;
        break;
    case RowKind::Page:
        title.font = ViewStyle::font(option.font, 12, weight);
        left = pageIconLeft + pageIconSize + iconGap;
        break;
    }
    // The width is clamped at 0; for a 192 px table row it is 192 − 40 − 8 = 144 px.
    title.rect = QRect(row.x() + left, row.y(), qMax(0, row.width() - left - rightPadding), row.height());
    // One line: a line break inside a name shows as a blank.
    const QString text = ViewStyle::oneLine(index.data(Qt::DisplayRole).toString());
    title.text = ElidedText::elided(BidiText::isolated(text), QFontMetrics(title.font), title.rect.width());
    return title;
}

void SidebarRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowKind kind = kindOf(index);
    const QRect row = rowRect(option.rect);
    const bool active = index.data(SidebarTreeModel::ActiveRole).toBool();
    const QColor text = option.palette.color(QPalette::WindowText);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF highlight = QRectF(row).adjusted(highlightInset, 0, -highlightInset, 0);
    // An active row takes an 18 % accent fill, which wins over the 6 % text-coloured hover fill.
    if (active || option.state & QStyle::State_MouseOver) {
        QColor fill = active ? SymbolIcon::accentColor() : text;
        fill.setAlphaF(active ? 0.18 : 0.06);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(highlight, 6, 6);
    }

    const qreal mid = row.y() + row.height() / 2.0;
    const int x = row.x();
    const auto *tree = qobject_cast<const QTreeView *>(option.widget);
    // Outside a QTreeView no row counts as open, so every arrow points right.
    const bool open = tree && tree->isExpanded(index);
    switch (kind) {
    case RowKind::Schema: {
        // The section's own open or closed arrow, in the header's colour.
        const QColor arrow = SymbolIcon::secondaryColor();
        // Open arrows point down, closed arrows point right.
        if (open)
            fillTriangle(p, arrow, { { x + 6.5, mid - 2 }, { x + 13.5, mid - 2 }, { x + 10.0, mid + 2 } });
        else
            fillTriangle(p, arrow, { { x + 8.0, mid - 3.5 }, { x + 8.0, mid + 3.5 }, { x + 12.0, mid } });
        break;
    }
    case RowKind::Table: {
        QColor arrow = text;
        arrow.setAlphaF(0.6);
        const int d = x + disclosureLeft;
        if (open)
            fillTriangle(p, arrow, { { d + 4.0, mid - 2 }, { d + 12.0, mid - 2 }, { d + 8.0, mid + 3 } });
        else
            fillTriangle(p, arrow, { { d + 6.0, mid - 4 }, { d + 6.0, mid + 4 }, { d + 11.0, mid } });
        const auto tableKind = TableKind(index.data(SidebarTreeModel::TableKindRole).toInt());
        // The kind icon starts right after the 16 px disclosure area and is centred on the row's
        // middle.
        p->drawPixmap(QPointF(d + disclosureWidth, mid - tableIconSize / 2.0), tableIcon(tableKind));
        break;
    }
    case RowKind::Page: {
        const auto page = TablePage(index.data(SidebarTreeModel::PageRole).toInt());
        const QColor color = active ? SymbolIcon::accentColor() : SymbolIcon::secondaryColor();
        p->drawPixmap(
            QPointF(x + pageIconLeft, mid - pageIconSize / 2.0), SymbolIcon::pixmap(pageSymbol(page), pageIconSize, color));
        break;
    }
    }

    const Title title = this->title(option, index);
    p->setFont(title.font);
    // Section titles keep the secondary colour whether active or not.
    p->setPen(kind == RowKind::Schema ? SymbolIcon::secondaryColor() : text);
    p->drawText(title.rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title.text);

    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(SymbolIcon::accentColor(), 2));
        p->setBrush(Qt::NoBrush);
        // Inset 5 px and drawn with a 2 px pen, the ring's outer edge lands at 4 px, on the
        // highlight's edge.
        p->drawRoundedRect(QRectF(row).adjusted(5, 1, -5, -1), 6, 6);
    }
    // Restores the painter so the font, pen, brush and antialiasing set here do not leak into the
    // next row.
    p->restore();
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width comes from the option and the height from rowHeight, so every row measures the
    // same.
    return { option.rect.width(), rowHeight(option.font) };
}
