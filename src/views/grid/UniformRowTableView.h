#pragma once

#include <QTableView>

// A table view whose rows all have one height (the vertical header's default
// section size), laid out by arithmetic. A QTableView keeps one header
// section per row, which for a million-row result costs megabytes; this view
// keeps nothing per row. The vertical header stays hidden and holds no model;
// columns, widths and the sort indicator live in the horizontal header as
// usual. Row-level members of QTableView that read the vertical header
// (rowAt, rowHeight, rowViewportPosition) do not apply; use indexAt and
// visualRect.
class UniformRowTableView : public QTableView
{
    Q_OBJECT

public:
    explicit UniformRowTableView(QWidget *parent = nullptr);

    int uniformRowHeight() const;

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    QModelIndex indexAt(const QPoint &pos) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    // While held, scrollTo() does nothing: the view's own scroll to a
    // current cell that a change of rows moved stays where it is.
    void setScrollsHeld(bool held) { m_scrollsHeld = held; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Shift turns the wheel sideways, as it does in browsers and
    // spreadsheets on Linux desktops, by the wheel's own steps.
    void wheelEvent(QWheelEvent *event) override;
    void updateGeometries() override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool isIndexHidden(const QModelIndex &index) const override;

private:
    int rowCountShown() const;
    int columnCountShown() const;
    // The content y of a row's top edge, in 64 bits: rows times height may
    // pass the int range.
    qint64 rowTop(int row) const;
    int rowAtContentY(qint64 y) const;

    bool m_inGeometryUpdate = false;
    bool m_scrollsHeld = false;
};
