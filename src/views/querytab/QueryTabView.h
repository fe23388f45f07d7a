#pragma once

#include "models/AppSettings.h"
#include "views/common/ExportMenu.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class CellDetailView;
class DataGridView;
struct DataGridInputs;
class HistoryPopover;
class QSplitter;
class QueryResultPane;
class QueryTabModel;
class QueryTabToolbar;
class SQLEditorView;

// The screen of a query tab: a toolbar and the SQL editor above a movable
// split, the outcome of the last run below it (error row, result switcher,
// and the grid, the "statement executed" label or the empty-state hint).
//
// Made afresh for each selection of its tab, so its own state (an open
// history popover or cell viewer) starts afresh; the shared model keeps the
// text and the results. Everything shown is read from the model and the
// application state's language and font sizes each time they change; the
// view writes only the model's text, selection and selected result, and
// asks it to run or cancel. GUI thread only.
class QueryTabView : public QWidget
{
    Q_OBJECT

public:
    QueryTabView(AppState *app, std::shared_ptr<QueryTabModel> model, QWidget *parent = nullptr);
    ~QueryTabView() override;

    QueryTabModel *model() const { return m_model.get(); }

private:
    AppLanguage language() const;
    void retranslate();
    void showRunState();
    void showOutcome();
    void showHistory();
    ExportSource exportSource() const;
    void showExportFailure(const InterfaceText &message);
    DataGridInputs gridInputs();
    void showGrid();
    void viewCell(qsizetype row, int column);
    void closeCellViewer();

    QPointer<AppState> m_app;
    std::shared_ptr<QueryTabModel> m_model;
    QSplitter *m_splitter = nullptr;
    QueryTabToolbar *m_toolbar = nullptr;
    SQLEditorView *m_editor = nullptr;
    QueryResultPane *m_results = nullptr;
    ExportMenu *m_export = nullptr;
    DataGridView *m_grid = nullptr;
    QPointer<CellDetailView> m_cellViewer;
    QPointer<HistoryPopover> m_history;
    bool m_applyingEdit = false;
};
