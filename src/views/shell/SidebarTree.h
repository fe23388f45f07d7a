#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

class SidebarRowDelegate;
class SidebarTreeModel;

// The sidebar's list of schema sections, tables and page links: a tree view
// over SidebarTreeModel whose rows SidebarRowDelegate paints, one height for
// all, so a schema of thousands of tables costs a few bytes per table and
// only the visible rows are ever drawn.
//
// Mouse: a click on a row chooses it (rowChosen); a click on a table's
// disclosure triangle opens or closes its page links instead. Keyboard:
// Up/Down (and Page Up/Down, Home/End) move between table and link rows,
// stepping over section rows while a table lies beyond; Right opens a table's
// links or a section, Left closes them or goes up to the section; Return,
// Enter and Space choose the current row. The current row of the focused view
// shows a focus ring; the hovered row a faint fill.
// GUI thread only.
class SidebarTree : public QTreeView
{
    Q_OBJECT

public:
    explicit SidebarTree(SidebarTreeModel *model, QWidget *parent = nullptr);

    SidebarTreeModel *treeModel() const { return m_model; }
    SidebarRowDelegate *rowDelegate() const { return m_delegate; }

    // The first table row shown (in an open section), or an invalid index.
    QModelIndex firstTable() const;

Q_SIGNALS:
    // A row was clicked, or chosen with Return, Enter or Space.
    void rowChosen(const QModelIndex &index);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;

private:
    bool isSection(const QModelIndex &index) const;

    SidebarTreeModel *m_model;
    SidebarRowDelegate *m_delegate;
    // The row under the left button's press, for the click on release.
    QPersistentModelIndex m_pressed;
};
