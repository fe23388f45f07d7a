#include "views/grid/UniformRowTableView.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// The larger of a delta's two directions, as a sideways delta.
QPoint sideways(QPoint delta)
{
    return { std::abs(delta.y()) > std::abs(delta.x()) ? delta.y() : delta.x(), 0 };
}
} // namespace

UniformRowTableView::UniformRowTableView(QWidget *parent)
    : QTableView(parent)
{
    verticalHeader()->hide();
    setVerticalScrollMode(ScrollPerPixel);
}

int UniformRowTableView::uniformRowHeight() const
{
    return std::max(1, verticalHeader()->defaultSectionSize());
}

int UniformRowTableView::rowCountShown() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformRowTableView::columnCountShown() const
{
    return horizontalHeader()->count();
}

qint64 UniformRowTableView::rowTop(int row) const
{
    return qint64(row) * uniformRowHeight();
}

int UniformRowTableView::rowAtContentY(qint64 y) const
{
    if (y < 0)
        return -1;
    const qint64 row = y / uniformRowHeight();
    return row < rowCountShown() ? int(row) : -1;
}

void UniformRowTableView::setModel(QAbstractItemModel *model)
{
    // QTableView::setModel would hand the model to the vertical header, which
    // then keeps a section for every row.
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    horizontalHeader()->setModel(model);
    QAbstractItemView::setModel(model);
    if (!model)
        return;
    // The scroll range follows the row count, which no header tracks here.
    const auto rowCountChanged = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, rowCountChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowCountChanged);
    connect(model, &QAbstractItemModel::modelReset, this, rowCountChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, rowCountChanged);
}

void UniformRowTableView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    horizontalHeader()->setSelectionModel(selectionModel);
    QAbstractItemView::setSelectionModel(selectionModel);
}

int UniformRowTableView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QModelIndex UniformRowTableView::indexAt(const QPoint &pos) const
{
    if (!model() || pos.y() < 0)
        return {};
    const int row = rowAtContentY(qint64(pos.y()) + verticalOffset());
    const int column = horizontalHeader()->logicalIndexAt(pos.x());
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

QRect UniformRowTableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return {};
    const QHeaderView *header = horizontalHeader();
    const int top = clampToInt(rowTop(index.row()) - verticalOffset());
    return { header->sectionViewportPosition(index.column()), top, header->sectionSize(index.column()),
        uniformRowHeight() };
}

void UniformRowTableView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (m_scrollsHeld || !index.isValid() || index.model() != model())
        return;
    const int height = uniformRowHeight();
    const int viewHeight = viewport()->height();
    const qint64 top = rowTop(index.row());
    const qint64 offset = verticalOffset();
    QScrollBar *vertical = verticalScrollBar();
    switch (hint) {
    case EnsureVisible:
        if (top < offset)
            vertical->setValue(clampToInt(top));
        else if (top + height > offset + viewHeight)
            vertical->setValue(clampToInt(top + height - viewHeight));
        break;
    case PositionAtTop:
        vertical->setValue(clampToInt(top));
        break;
    case PositionAtBottom:
        vertical->setValue(clampToInt(top + height - viewHeight));
        break;
    case PositionAtCenter:
        vertical->setValue(clampToInt(top - (viewHeight - height) / 2));
        break;
    }

    const QHeaderView *header = horizontalHeader();
    const int left = header->sectionPosition(index.column());
    const int width = header->sectionSize(index.column());
    const int viewWidth = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    if (left < horizontal->value())
        horizontal->setValue(left);
    else if (left + width > horizontal->value() + viewWidth)
        horizontal->setValue(std::min(left, left + width - viewWidth));
}

void UniformRowTableView::updateGeometries()
{
    if (m_inGeometryUpdate)
        return;
    m_inGeometryUpdate = true;
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    const int keptTop = vertical->value();
    const int keptLeft = horizontal->value();
    const int heardVerticalMin = vertical->minimum();
    const int heardVerticalMax = vertical->maximum();
    const int heardHorizontalMin = horizontal->minimum();
    const int heardHorizontalMax = horizontal->maximum();
    {
        // QTableView places the headers, then sets the vertical range from
        // its vertical header, which holds no rows here: that range is empty
        // and would pull the value, the user's place, back to the first row.
        // Its horizontal range assumes the rows fit, so it may do the same to
        // the horizontal value. Nobody hears of either; both ranges are set
        // again below.
        const QSignalBlocker blockVertical(vertical);
        const QSignalBlocker blockHorizontal(horizontal);
        QTableView::updateGeometries();
        // The scroll area shows or hides a bar when it hears its range
        // change. Back to the ranges it last heard of, so that setting the
        // real ones below tells it of every change, also one QTableView made
        // in silence (columns growing wider than the view need the bar).
        vertical->setRange(heardVerticalMin, heardVerticalMax);
        horizontal->setRange(heardHorizontalMin, heardHorizontalMax);
    }
    // Like QTableView, measure against the viewport without scroll bars when
    // everything fits in it; it takes the real content height to know.
    const QHeaderView *header = horizontalHeader();
    const qint64 contentHeight = rowTop(rowCountShown());
    QSize shown = viewport()->size();
    const QSize most = maximumViewportSize();
    if (most.width() >= header->length() && most.height() >= contentHeight)
        shown = most;
    horizontal->setPageStep(std::max(1, shown.width()));
    // A wheel notch or an arrow click moves a part of a column, not a view's
    // width of columns.
    horizontal->setSingleStep(std::max(uniformRowHeight(), shown.width() / 12));
    horizontal->setRange(0, std::max(0, header->length() - shown.width()));
    vertical->setSingleStep(uniformRowHeight());
    vertical->setPageStep(std::max(1, shown.height()));
    vertical->setRange(0, clampToInt(std::max<qint64>(0, contentHeight - shown.height())));
    // Back to where the user was; the range clamps it when rows went away or
    // the view grew past the end.
    vertical->setValue(keptTop);
    horizontal->setValue(keptLeft);
    // The header may have followed the value while it was moved aside.
    horizontalHeader()->setOffset(horizontal->value());
    // Editors were placed while the value read the first row.
    updateEditorGeometries();
    m_inGeometryUpdate = false;
}

void UniformRowTableView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        QTableView::wheelEvent(event);
        return;
    }
    // The scroll bar takes Shift as "a page at a time": it gets the turn
    // without it.
    QWheelEvent turn(event->position(), event->globalPosition(), sideways(event->pixelDelta()),
        sideways(event->angleDelta()), event->buttons(), event->modifiers() & ~Qt::ShiftModifier, event->phase(),
        event->inverted(), event->source(), event->pointingDevice());
    QCoreApplication::sendEvent(horizontalScrollBar(), &turn);
    event->setAccepted(turn.isAccepted());
}

void UniformRowTableView::paintEvent(QPaintEvent *event)
{
    const int rows = rowCountShown();
    const int columns = columnCountShown();
    if (rows == 0 || columns == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QHeaderView *header = horizontalHeader();
    const int height = uniformRowHeight();
    const qint64 offset = verticalOffset();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    const QItemSelectionModel *selection = selectionModel();

    const QRect area = event->rect();
    const int firstRow = std::max(0, int((offset + std::max(0, area.top())) / height));
    const int lastRow = std::min(rows - 1, int((offset + area.bottom()) / height));
    int firstColumn = header->logicalIndexAt(area.left());
    int lastColumn = header->logicalIndexAt(area.right());
    if (firstColumn < 0)
        firstColumn = 0;
    if (lastColumn < 0)
        lastColumn = columns - 1;

    for (int row = firstRow; row <= lastRow; ++row) {
        const int top = clampToInt(rowTop(row) - offset);
        const bool alternate = alternatingRowColors() && (row & 1);
        if (alternate)
            painter.fillRect(QRect(0, top, viewport()->width(), height), base.palette.brush(QPalette::AlternateBase));
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem option = base;
            option.rect = QRect(header->sectionViewportPosition(column), top, header->sectionSize(column), height);
            if (alternate)
                option.features |= QStyleOptionViewItem::Alternate;
            if (selection && selection->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (index == current) {
                option.state |= QStyle::State_HasFocus;
                if (!focused)
                    option.state &= ~QStyle::State_HasFocus;
            }
            if (!focused)
                option.palette.setCurrentColorGroup(QPalette::Inactive);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

QModelIndex UniformRowTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const int rows = rowCountShown();
    const int columns = columnCountShown();
    if (rows == 0 || columns == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    int column = current.column();
    const int page = std::max(1, viewport()->height() / uniformRowHeight());
    switch (cursorAction) {
    case MoveUp:
        --row;
        break;
    case MoveDown:
        ++row;
        break;
    case MoveLeft:
    case MovePrevious:
        --column;
        break;
    case MoveRight:
    case MoveNext:
        ++column;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        if (modifiers & Qt::ControlModifier)
            row = 0;
        column = 0;
        break;
    case MoveEnd:
        if (modifiers & Qt::ControlModifier)
            row = rows - 1;
        column = columns - 1;
        break;
    }
    return model()->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1), rootIndex());
}

void UniformRowTableView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const int rows = rowCountShown();
    const int columns = columnCountShown();
    if (!selectionModel() || rows == 0 || columns == 0)
        return;
    const QRect area = rect.normalized();
    const qint64 offset = verticalOffset();
    const int height = uniformRowHeight();
    const int top = int(std::clamp<qint64>((offset + area.top()) / height, 0, rows - 1));
    const int bottom = int(std::clamp<qint64>((offset + area.bottom()) / height, 0, rows - 1));
    const QHeaderView *header = horizontalHeader();
    int left = header->logicalIndexAt(area.left());
    int right = header->logicalIndexAt(area.right());
    if (left < 0)
        left = area.left() < header->sectionViewportPosition(0) ? 0 : columns - 1;
    if (right < 0)
        right = area.right() < header->sectionViewportPosition(0) ? 0 : columns - 1;
    const QItemSelection selection(model()->index(top, std::min(left, right), rootIndex()),
        model()->index(bottom, std::max(left, right), rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion UniformRowTableView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect view = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        const QRect topLeft = visualRect(range.topLeft());
        const QRect bottomRight = visualRect(range.bottomRight());
        region += QRect(topLeft.topLeft(), bottomRight.bottomRight()).intersected(view);
    }
    return region;
}

bool UniformRowTableView::isIndexHidden(const QModelIndex &index) const
{
    return horizontalHeader()->isSectionHidden(index.column());
}
