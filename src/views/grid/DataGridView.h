#pragma once

#include "models/GridCellState.h"
#include "models/FilterTypes.h"
#include "models/ResultRows.h"
#include "views/grid/GridMenuLabels.h"
#include "views/grid/UniformRowTableView.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class DataGridModel;
class QKeyEvent;
class QTableView;

// What the grid shows and whom it tells. The grid holds no data: it asks
// value and cellState for the cells it paints. An absent callback makes its
// command do nothing.
struct DataGridInputs
{
    QStringList columns;
    qsizetype rowCount = 0;
    std::function<OptionalText(qsizetype row, int column)> value;
    // The text an in-place edit starts from, where it differs from value: a
    // cell's exact text that value shows repaired (absent: value).
    std::function<OptionalText(qsizetype row, int column)> editText;
    std::function<GridCellState(qsizetype row, int column)> cellState; // absent: Normal
    std::optional<SortState> sort;
    bool editable = false;
    std::function<void(const QString &columnName)> onSort;
    // Why a header click cannot sort now, or none: the header then looks
    // disabled and its tooltip, and a click on it, say why.
    std::function<std::optional<QString>()> sortRefusal;
    std::function<void()> onNearBottom;
    // text: the whole text as typed; changed: whether it differs from the text
    // shown when editing began.
    std::function<void(qsizetype row, int column, const QString &text, bool changed)> onEdit;
    std::function<void(const QList<qsizetype> &rows)> onSelectionChange; // ascending
    // The Delete key on an editable grid with rows selected: those rows,
    // ascending.
    std::function<void(const QList<qsizetype> &rows)> onDeleteRows;
    // Ctrl+End took the user to the last row the grid has; the caller may
    // load the rest. From then on the grid follows the end (the last row
    // current and in view) as rows arrive, until the caller calls
    // stopFollowingEnd() or the user does anything else (a key, a click, the
    // wheel), which onEndRunStopped reports.
    std::function<void()> onEndRequested;
    std::function<void()> onEndRunStopped;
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
// page or staging an edit never resets the view. While the table hears one
// of them, what it does in answer (moving the current cell off a removed
// row, clamping the scroll position) neither scrolls nor asks for a page,
// and whatever arrives meanwhile (new inputs, a further notice, a paging
// check) waits for a queued call after it, in order: the row count never
// changes under a notice. GUI thread only.
class DataGridView : public QWidget
{
    Q_OBJECT

public:
    explicit DataGridView(QWidget *parent = nullptr);
    ~DataGridView() override;

    // Replaces the latest inputs. New column names rebuild the columns (and
    // reset rows); a rowCount that differs from the grid's own count without a
    // notification below resets rows. Called while a notification is being
    // heard, it is applied after it.
    void setInputs(DataGridInputs inputs);
    const DataGridInputs &inputs() const { return m_inputs; }

    // Incremental notifications; the caller's value/cellState already answer
    // the new state. Each keeps inputs().rowCount in step, already while the
    // view is being told.
    void rowsInserted(qsizetype first, qsizetype count);
    void rowsRemoved(qsizetype first, qsizetype count);
    void cellChanged(qsizetype row, int column);
    void rowsChanged(qsizetype first, qsizetype last); // inclusive
    void resetRows(qsizetype rowCount);

    QTableView *tableView() const { return m_table; }

    // The selected rows, ascending: exactly the highlighted rows.
    QList<qsizetype> selectedRows() const;
    // Makes a cell current and scrolls it into view, leaving the selection
    // as it is, and gives the grid the keyboard focus.
    void showCell(qsizetype row, int column);
    // Ends an open in-place edit as Return would: its text goes to onEdit and
    // the editor closes. Does nothing while no cell is being edited.
    void commitOpenEdit();
    bool isFollowingEnd() const { return m_followingEnd; }
    void stopFollowingEnd();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildColumns();
    void fitColumnsOnce();
    // Fits the columns to the header and a bounded sample of rows; with
    // keepUserWidths, only those still at the width the grid gave them.
    void fitColumns(bool keepUserWidths);
    // The header's room for a column's name, its margins and sort indicator.
    int headerTextWidth(int column) const;
    int numberColumnWidth(int column, int fitted, const QString &widest) const;
    void widenNumberColumns(qsizetype first, qsizetype count);
    void applySortIndicator();
    void applyRowHeight();
    void headerClicked(int section);
    std::optional<QString> sortRefusal() const;
    void reportSelection();
    void checkNearBottom();
    void showContextMenu(const QPoint &viewportPos);
    void rowsWereReset();
    // Whether a notification is being passed to the table, or work that came
    // up during one still waits: new work then queues behind it.
    bool isBusyWithNotice() const { return m_noticeDepth > 0 || !m_deferred.isEmpty(); }
    // Passes a notification to the table: scrolls are held meanwhile.
    void passNotice(const std::function<void()> &notice);
    void defer(std::function<void()> work);
    void runDeferred();
    bool handleKey(QKeyEvent *event);
    void followEnd();
    // The user did something else than asking for the end.
    void interruptEndRun();

    DataGridInputs m_inputs;
    UniformRowTableView *m_table = nullptr;
    DataGridModel *m_model = nullptr;
    QStringList m_installedColumns;
    bool m_didFitColumns = false;
    // Per column, the width the grid last fitted it to: a column still that
    // wide has not been sized by the user. Number columns widen as pages
    // bring longer numbers.
    QList<int> m_fittedWidths;
    QList<bool> m_numberColumns;
    std::optional<qint64> m_lastNearBottomFireMs;
    bool m_followingEnd = false;
    bool m_forwardingKey = false;
    QElapsedTimer m_clock;
    int m_noticeDepth = 0;
    QList<std::function<void()>> m_deferred;
    bool m_deferredQueued = false;
    bool m_nearBottomDeferred = false;
};
