/*
 * A test fixture that keeps table data and per-cell states in its own members and hands them to a
 * DataGridView through lambdas that capture this. It records each callback the grid makes in lists
 * and counters the test can check afterwards. Call show() before cellCenter() or contextMenu(),
 * since those read the laid-out table view.
 */
#pragma once

#include "views/grid/DataGridView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include <memory>
#include <vector>

// A small table held by the test, with per-cell states and a record of every
// callback, wired into a shown DataGridView.
struct GridFixture
{
    struct Edit
    {
        qsizetype row;
        int column;
        QString text;
        bool changed;
    };

    QStringList columns;
    std::vector<std::vector<OptionalText>> rows;
    QHash<QPair<qsizetype, int>, GridCellState> states;
    std::optional<QString> fkColumn1; // the foreign-key target of column 1

    QStringList sorts;
    int nearBottomCalls = 0;
    std::vector<Edit> edits;
    QList<QList<qsizetype>> selections;
    QList<QPair<qsizetype, int>> jumps, views, nulls;

    // Declared after every member its lambdas touch, so the grid is destroyed first and no
    // callback can reach an already destroyed member.
    std::unique_ptr<DataGridView> grid = std::make_unique<DataGridView>();

    DataGridInputs inputs(bool editable = true)
    {
        DataGridInputs in;
        in.columns = columns;
        in.rowCount = qsizetype(rows.size());
        // at() throws on a row or column outside the table, rather than reading past the vectors.
        in.value = [this](qsizetype r, int c) { return rows.at(size_t(r)).at(size_t(c)); };
        // Cells with no entry in states read as Normal, so a test sets only the cells it cares
        // about.
        in.cellState = [this](qsizetype r, int c) { return states.value({ r, c }, GridCellState::Normal); };
        in.editable = editable;
        in.onSort = [this](const QString &name) { sorts.append(name); };
        in.onNearBottom = [this] { ++nearBottomCalls; };
        in.onEdit = [this](qsizetype r, int c, const QString &text, bool changed) {
            edits.push_back({ r, c, text, changed });
        };
        in.onSelectionChange = [this](const QList<qsizetype> &selected) { selections.append(selected); };
        // Only column 1 can have a foreign-key target, and only while fkColumn1 holds a value.
        in.fkTargetName = [this](int c) { return c == 1 ? fkColumn1 : std::nullopt; };
        in.onFKJump = [this](qsizetype r, int c) { jumps.append({ r, c }); };
        in.onViewCell = [this](qsizetype r, int c) { views.append({ r, c }); };
        in.onSetNull = [this](qsizetype r, int c) { nulls.append({ r, c }); };
        in.menuLabels = GridMenuLabels::forLanguage(AppLanguage::En);
        return in;
    }

    void show(bool editable = true, QSize size = { 640, 400 })
    {
        grid->setInputs(inputs(editable));
        grid->resize(size);
        grid->show();
        // Lets pending layout and show events run, so cell rectangles are valid when the test
        // reads them.
        QCoreApplication::processEvents();
    }

    QWidget *viewport() const { return grid->tableView()->viewport(); }

    QPoint cellCenter(int row, int column) const
    {
        QTableView *table = grid->tableView();
        return table->visualRect(table->model()->index(row, column)).center();
    }

    // Opens the context menu at a viewport point; the menu shown, if any.
    QMenu *contextMenu(QPoint pos)
    {
        // Deletes menus left from earlier calls, so findChild below can only return the menu this
        // event opens, or nullptr if none opened.
        qDeleteAll(grid->findChildren<QMenu *>());
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport()->mapToGlobal(pos));
        QApplication::sendEvent(viewport(), &event);
        return grid->findChild<QMenu *>();
    }

    static QStringList actionTexts(const QMenu *menu)
    {
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
};
