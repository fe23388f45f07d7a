#pragma once

#include "views/grid/CellDetailView.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;

class DataGridView;
class MessageBanner;
class PendingEditsPanel;
class QShortcut;
class QToolButton;
class SQLEditorView;
class StatementMessagesView;
class TableTabModel;

// The data page of a table tab: the SQL bar (editor, Run, Copy), the
// information banner (custom result or read-only table), the red error
// banner, the grid of the loaded rows and, while edits are staged, the
// pending-edits panel. The grid's selection is reported through
// selectionChanged for the toolbar's delete command.
//
// Holds no data of its own: every value comes from the model and every edit
// goes through TableTabModel::setCell. GUI thread only.
class TableDataPage : public QWidget
{
    Q_OBJECT

public:
    TableDataPage(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);
    ~TableDataPage() override;

    SQLEditorView *editor() const { return m_editor; }
    QToolButton *runButton() const { return m_run; }
    QToolButton *copyButton() const { return m_copy; }
    // Null while the page shows no such banner.
    MessageBanner *infoBanner() const;
    MessageBanner *errorBanner() const;
    PendingEditsPanel *pendingPanel() const { return m_pending; }
    // The server's warnings and notices of the SQL bar's statement or the
    // last commit (hidden while there are none).
    StatementMessagesView *messagesView() const { return m_messages; }
    DataGridView *grid() const { return m_grid; }
    // The open cell viewer, or null.
    CellDetailView *cellViewer() const { return m_viewer; }

    // Shows why an export failed in the error banner, until the next load,
    // run or commit clears the tab's error or the next export succeeds.
    void showExportFailure(const InterfaceText &message);
    void clearExportFailure();

    // Puts the current cell on the first column of a display row (a row
    // just added) and scrolls it into view; the selection stays.
    void showNewRow(qsizetype row);

Q_SIGNALS:
    // The grid's selected display rows, ascending.
    void selectionChanged(const QList<qsizetype> &rows);

private:
    // Hands the grid the model's current columns, sort, editability, texts
    // and font. The row count stays the grid's own: rows change only through
    // the incremental notifications, so this never resets the rows.
    void refreshGridInputs();
    void connectGridToModel();
    void resetGridRows();
    void loadToEnd();
    void editCell(qsizetype row, int column, const QString &text, bool changed);
    // Commit and Ctrl+S: an open cell edit is staged first, as Return would,
    // so the typed value is committed with the rest.
    void commitStaged();
    // Follows a foreign-key cell, asking first about staged edits that the
    // jump would drop.
    void jumpToForeignKey(qsizetype row, int column);
    // Run and Ctrl+Return of the SQL bar: asks first when running would drop
    // staged edits.
    void runSqlBar();
    void openCellViewer(qsizetype row, int column);
    void closeViewerWithoutColumn();
    void refreshViewerRefusal();
    void refreshBanners();
    void refreshPending();
    void copySQL();
    // The SQL bar's editor: tall enough for two lines of its font.
    void fitSqlBarHeight();

    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;
    SQLEditorView *m_editor = nullptr;
    QToolButton *m_run = nullptr;
    QToolButton *m_copy = nullptr;
    MessageBanner *m_info = nullptr;
    MessageBanner *m_error = nullptr;
    StatementMessagesView *m_messages = nullptr;
    bool m_runShowsStop = false;
    PendingEditsPanel *m_pending = nullptr;
    // Ctrl+S while nothing is staged (the panel, whose Commit button owns the
    // shortcut otherwise, is hidden): a cell being edited is the first change.
    QShortcut *m_commitFirstEdit = nullptr;
    DataGridView *m_grid = nullptr;
    QPointer<CellDetailView> m_viewer;
    int m_viewerColumn = -1;
    std::optional<InterfaceText> m_exportFailure;
};
