#pragma once

#include "models/GridCellState.h"
#include "models/Models.h"
#include "views/grid/GridMenuLabels.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class DataGridModel;
class QTableView;

// What the grid shows and whom it tells. The grid holds no data: it asks
// value and cellState for the cells it paints. An absent callback makes its
// command do nothing.
struct DataGridInputs
{
    QStringList columns;
    qsizetype rowCount = 0;
    std::function<OptionalText(qsizetype row, int column)> value;
    std::function<GridCellState(qsizetype row, int column)> cellState; // absent: Normal
    std::optional<SortState> sort;
    bool editable = false;
    std::function<void(const QString &columnName)> onSort;
    std::function<void()> onNearBottom;
    // text: the whole text as typed; changed: whether it differs from the text
    // shown when editing began.
    std::function<void(qsizetype row, int column, const QString &text, bool changed)> onEdit;
    std::function<void(const QList<qsizetype> &rows)> onSelectionChange; // ascending
    std::function<std::optional<QString>(int column)> fkTargetName;
    std::function<void(qsizetype row, int column)> onFKJump;
    std::function<void(qsizetype row, int column)> onViewCell;
    std::function<void(qsizetype row, int column)> onSetNull;
    GridMenuLabels menuLabels;
    double fontSize = 12;
};

// A read-mostly grid of text cells over the caller's data: a QTableView over
// a thin model that converts only the cells it paints. It reports header
// clicks, finished in-place edits, selection changes, context-menu commands
// and the approach of the scroll position to the end (for paging); every
// decision about the data is the caller's, which passes new inputs.
//
// Row structure follows the incremental notifications below, so appending a
// page or staging an edit never resets the view. GUI thread only.
class DataGridView : public QWidget
{
    Q_OBJECT

public:
    explicit DataGridView(QWidget *parent = nullptr);
    ~DataGridView() override;

    // Replaces the latest inputs. New column names rebuild the columns (and
    // reset rows); a rowCount that differs from the grid's own count without a
    // notification below resets rows.
    void setInputs(DataGridInputs inputs);
    const DataGridInputs &inputs() const { return m_inputs; }

    // Incremental notifications; the caller's value/cellState already answer
    // the new state. Each keeps inputs().rowCount in step.
    void rowsInserted(qsizetype first, qsizetype count);
    void rowsRemoved(qsizetype first, qsizetype count);
    void cellChanged(qsizetype row, int column);
    void rowsChanged(qsizetype first, qsizetype last); // inclusive
    void resetRows(qsizetype rowCount);

    QTableView *tableView() const { return m_table; }

private:
    void rebuildColumns();
    void fitColumnsOnce();
    void applySortIndicator();
    void applyRowHeight();
    void headerClicked(int section);
    void reportSelection();
    void checkNearBottom();
    void showContextMenu(const QPoint &viewportPos);

    DataGridInputs m_inputs;
    QTableView *m_table = nullptr;
    DataGridModel *m_model = nullptr;
    QStringList m_installedColumns;
    bool m_didFitColumns = false;
    std::optional<qint64> m_lastNearBottomFireMs;
    QElapsedTimer m_clock;
};
