#include "views/shell/SidebarTree.h"

#include "views/shell/SidebarRowDelegate.h"
#include "views/shell/SidebarTreeModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

SidebarTree::SidebarTree(SidebarTreeModel *model, QWidget *parent)
    : QTreeView(parent)
    , m_model(model)
    , m_delegate(new SidebarRowDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    // The delegate draws the disclosure marks and every inset itself.
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    // The sidebar column's background shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

bool SidebarTree::isSection(const QModelIndex &index) const
{
    return m_model->rowKind(index) == SidebarTreeModel::RowKind::Schema;
}

QModelIndex SidebarTree::firstTable() const
{
    for (int s = 0; s < m_model->rowCount(); ++s) {
        const QModelIndex section = m_model->index(s, 0);
        if (isExpanded(section) && m_model->rowCount(section) > 0)
            return m_model->index(0, 0, section);
    }
    return {};
}

QModelIndex SidebarTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTreeView::moveCursor(action, modifiers);
    bool down = true;
    switch (action) {
    case MoveDown:
    case MovePageDown:
    case MoveHome:
    case MoveNext:
        break;
    case MoveUp:
    case MovePageUp:
    case MoveEnd:
    case MovePrevious:
        down = false;
        break;
    default:
        // Left and Right keep the tree's own steps: Left from a closed table
        // goes up to its section, so a section stays reachable.
        return next;
    }
    // Section rows are headings: step over them while a table or link row
    // lies beyond; when none does, the section row itself is the stop (the
    // sections after the last open one stay reachable).
    QModelIndex probe = next;
    while (probe.isValid() && isSection(probe))
        probe = down ? indexBelow(probe) : indexAbove(probe);
    return probe.isValid() ? probe : next;
}

void SidebarTree::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            event->accept();
            Q_EMIT rowChosen(currentIndex());
            return;
        }
        break;
    case Qt::Key_Asterisk:
        // Would open every table of a section at once.
        event->accept();
        return;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

void SidebarTree::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->position().toPoint()))
                                                  : QPersistentModelIndex();
    QTreeView::mousePressEvent(event);
}

void SidebarTree::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index == m_pressed;
    m_pressed = QPersistentModelIndex();
    QTreeView::mouseReleaseEvent(event);
    if (!click)
        return;
    if (m_delegate->disclosureRect(visualRect(index), index).contains(at)) {
        setExpanded(index, !isExpanded(index));
        return;
    }
    Q_EMIT rowChosen(index);
}

void SidebarTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click, as on any button: no expanding on double-click.
    mousePressEvent(event);
}

void SidebarTree::mouseMoveEvent(QMouseEvent *event)
{
    const Qt::CursorShape shape
        = indexAt(event->position().toPoint()).isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
    QTreeView::mouseMoveEvent(event);
}

void SidebarTree::drawBranches(QPainter *, const QRect &, const QModelIndex &) const
{
    // The rows draw their own disclosure marks.
}
