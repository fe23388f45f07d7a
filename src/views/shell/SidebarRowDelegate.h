#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Paints the rows of the sidebar's schema tree (SidebarTreeModel):
// - a section row: a disclosure arrow and "schema · N" in small semibold
//   secondary text;
// - a table row: a disclosure triangle, the icon of its kind (table, view,
//   foreign table) and its name, semibold on the rounded accent highlight
//   while the selected tab shows its data page;
// - a page link: indented, a small page icon (accent while active, else
//   secondary) and the page's title.
// Every row shares one height, so the view never measures rows one by one.
// A hovered row gets a faint fill and the current row of a focused view a
// focus ring. Names that do not fit are cut with "…".
// GUI thread only.
class SidebarRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SidebarRowDelegate(QObject *parent = nullptr);

    // The room left free on each side of the list: 4 px, 10 px in the flat
    // style.
    void setSideMargin(int margin) { m_sideMargin = margin; }
    int sideMargin() const { return m_sideMargin; }

    // The height of every row (the 1 px gap below a row included).
    static int rowHeight(const QFont &base);

    // Where a row is drawn inside its item rectangle (the margins and the gap
    // taken off).
    QRect rowRect(const QRect &itemRect) const;
    // The disclosure triangle's area of a table row; empty for other rows.
    QRect disclosureRect(const QRect &itemRect, const QModelIndex &index) const;

    // A row's title as painted: its font, the rectangle it is drawn into, and
    // the text after cutting to that width.
    struct Title
    {
        QFont font;
        QRect rect;
        QString text;
    };
    Title title(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_sideMargin = 4;
};
