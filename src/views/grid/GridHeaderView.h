#pragma once

#include <QHeaderView>

// The grid's column header. QHeaderView hands the style SortDown for an
// ascending sort, which Fusion draws as a downward arrow; the convention on
// Linux is the other way round, so this header draws ▲ for ascending and ▼
// for descending. The indicator's order (sortIndicatorOrder) keeps Qt's
// meaning.
class GridHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit GridHeaderView(QWidget *parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;
};
