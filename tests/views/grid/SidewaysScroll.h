#pragma once

// The ways a user scrolls a grid sideways, with real events: dragging the
// horizontal bar's thumb, clicking its trough and its arrow, Shift with the
// wheel, a tilt wheel and the keyboard. Shared by the grid's own tests and
// those of the two tabs that show it.

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <vector>

namespace sideways_scroll {

enum class Way { DragThumb, TroughClicks, ArrowClicks, ShiftWheel, TiltWheel, EndKey };

inline const char *name(Way way)
{
    switch (way) {
    case Way::DragThumb:
        return "dragging the thumb";
    case Way::TroughClicks:
        return "clicking the trough";
    case Way::ArrowClicks:
        return "clicking the arrow";
    case Way::ShiftWheel:
        return "Shift and the wheel";
    case Way::TiltWheel:
        return "a tilt wheel";
    case Way::EndKey:
        return "the End key";
    }
    return "";
}

inline const std::vector<Way> &allWays()
{
    static const std::vector<Way> ways = { Way::DragThumb, Way::TroughClicks, Way::ArrowClicks, Way::ShiftWheel,
        Way::TiltWheel, Way::EndKey };
    return ways;
}

// Where the style draws a part of the bar.
inline QRect barPart(const QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// Lets the view lay out: a resized column updates the view on a timer, and
// the scroll area shows or hides its bars on a queued call after that.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

inline void wheel(QWidget *target, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(
        at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    QCoreApplication::processEvents();
}

// Drags the thumb by dx pixels, pressing it at its centre.
inline void dragThumb(QScrollBar *bar, int dx)
{
    const QPoint from = barPart(bar, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, from + QPoint(dx / 2, 0));
    QTest::mouseMove(bar, from + QPoint(dx, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(dx, 0));
    QCoreApplication::processEvents();
}

// Repeats a step until the bar stops moving (at most limit times).
inline void repeatWhileMoving(QScrollBar *bar, const std::function<void()> &step, int limit = 400)
{
    for (int i = 0; i < limit && bar->value() < bar->maximum(); ++i) {
        const int before = bar->value();
        step();
        if (bar->value() == before)
            return;
    }
}

// Scrolls the table to its right end the given way. The keyboard moves the
// current cell to the last column, of the row shown first.
inline void scrollToRightEnd(QTableView *table, Way way)
{
    QScrollBar *bar = table->horizontalScrollBar();
    QWidget *viewport = table->viewport();
    switch (way) {
    case Way::DragThumb:
        dragThumb(bar, bar->width());
        break;
    case Way::TroughClicks:
        repeatWhileMoving(bar, [bar] {
            const QRect trough = barPart(bar, QStyle::SC_ScrollBarAddPage);
            if (trough.isValid() && !trough.isEmpty())
                QTest::mouseClick(bar, Qt::LeftButton, {}, trough.center());
        });
        break;
    case Way::ArrowClicks:
        repeatWhileMoving(bar, [bar] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, barPart(bar, QStyle::SC_ScrollBarAddLine).center());
        });
        break;
    case Way::ShiftWheel:
        repeatWhileMoving(bar, [viewport] { wheel(viewport, QPoint(0, -120), Qt::ShiftModifier); });
        break;
    case Way::TiltWheel:
        repeatWhileMoving(bar, [viewport] { wheel(viewport, QPoint(-120, 0), Qt::NoModifier); });
        break;
    case Way::EndKey: {
        const QModelIndex first = table->indexAt(QPoint(1, 1));
        table->setFocus();
        table->selectionModel()->setCurrentIndex(first.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
        QTest::keyClick(table, Qt::Key_End);
        QCoreApplication::processEvents();
        break;
    }
    }
}

// The last column, whole, between the viewport's edges.
inline bool lastColumnWhole(const QTableView *table)
{
    const int last = table->horizontalHeader()->count() - 1;
    const QModelIndex index = table->model()->index(table->indexAt(QPoint(1, 1)).row(), last);
    const QRect cell = table->visualRect(index);
    return index.isValid() && cell.left() >= 0 && cell.right() <= table->viewport()->rect().right();
}

// The columns are wider than the viewport.
inline bool columnsOverflow(const QTableView *table)
{
    return table->horizontalHeader()->length() > table->viewport()->width();
}

} // namespace sideways_scroll
