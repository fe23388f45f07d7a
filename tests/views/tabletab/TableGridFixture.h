#pragma once

// The table tab's grid as a user drives it: cells by position, the context
// menu, header clicks. Shared by the grid tests of the table tab.

#include "TableTabViewFixture.h"

#include "views/grid/DataGridView.h"
#include "views/tabletab/TableDataPage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace tabletab_test {

class TableGridTest : public TableTabViewTest
{
protected:
    QTableView *table() const { return m_view->dataPage()->grid()->tableView(); }
    QWidget *viewport() const { return table()->viewport(); }

    QPoint cellCenter(int row, int column) const
    {
        table()->scrollTo(table()->model()->index(row, column));
        return table()->visualRect(table()->model()->index(row, column)).center();
    }

    // Double-clicks a cell, replaces its text when given, ends with Return.
    void editCell(int row, int column, const std::optional<QString> &text)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QPoint at = cellCenter(row, column);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
        auto *editor = viewport()->findChild<QLineEdit *>();
        ASSERT_TRUE(editor) << "no in-place editor at " << row << "," << column;
        if (text) {
            editor->selectAll();
            QTest::keyClicks(editor, *text);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // Opens the grid's context menu on a cell and chooses the item whose text
    // starts with label.
    void chooseFromMenu(int row, int column, const QString &label)
    {
        qDeleteAll(m_view->dataPage()->grid()->findChildren<QMenu *>());
        const QPoint at = cellCenter(row, column);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &event);
        auto *menu = m_view->dataPage()->grid()->findChild<QMenu *>();
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(label)) {
                action->trigger();
                menu->close();
                return;
            }
        }
        FAIL() << "no menu item " << label.toStdString();
    }

    void clickHeader(int column)
    {
        QHeaderView *header = table()->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
};


} // namespace tabletab_test
