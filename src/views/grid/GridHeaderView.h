#pragma once

#include <QHeaderView>

#include <functional>

// The grid's column header. QHeaderView hands the style SortDown for an
// ascending sort, which Fusion draws as a downward arrow; the convention on
// Linux is the other way round, so this header draws ▲ for ascending and ▼
// for descending. The indicator's order (sortIndicatorOrder) keeps Qt's
// meaning.
//
// A column's name is shown isolated (BidiText) and cut here, so that what
// it holds cannot move the ellipsis into its middle.
class GridHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit GridHeaderView(QWidget *parent = nullptr);

    // Whether a click cannot sort now: the sections are then drawn as
    // disabled (they still resize).
    void setSortRefused(std::function<bool()> refused) { m_sortRefused = std::move(refused); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private:
    // The section being painted: the style option is made before Qt gives
    // it its rectangle.
    mutable QRect m_paintedSection;
    std::function<bool()> m_sortRefused;
};
