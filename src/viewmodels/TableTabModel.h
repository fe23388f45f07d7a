#pragma once

#include "models/GridCellState.h"
#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "models/FilterTypes.h"
#include "models/ResultRows.h"
#include "models/StagedRowEdits.h"
#include "models/StatementMessages.h"
#include "services/db/LoadedRows.h"
#include "viewmodels/TableRowEdits.h"
#include "viewmodels/TableRowLoader.h"
#include "viewmodels/TableStructureModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <set>
#include <vector>

class TabContext;
class TableStructureModel;

// The state behind one table tab: the table's rows page by page (or the
// result of the SQL bar's statement), its filters and sort, the staged row
// edits and their commit. The loading of the rows is the tab's
// TableRowLoader, and the staged edits and their commit its TableRowEdits,
// both behind the tab's own methods; the table's structure with its staged
// DDL is the tab's TableStructureModel (structure()).
//
// Lives on the GUI thread; every member is used there. Each published field
// has its own change signal, emitted on every assignment, also when the value
// does not change. Operations that talk to the server return at once and
// finish in a coroutine on the GUI thread; load() is the one that callers
// await. A coroutine resumed after the model or its application context is gone
// stops without touching either. Failures land in error() as readable text in
// both languages (the view shows the form of the interface language of the
// moment), never as exceptions.
//
// The application context is held weakly: without it every operation that
// needs the server does nothing.
//
// Row and column indexes are positions: display rows are the loaded rows
// followed by the staged new rows; a column index names the entry of
// shownColumns() at that position.
class TableTabModel : public QObject
{
    Q_OBJECT

public:
    static constexpr int pageSize = 500;

    // Staged edits: loaded row index -> (column index -> new value), loaded
    // row indexes staged for deletion, staged new rows (one value per column).
    using RowUpdates = StagedRowEdits::RowUpdates;
    using RowDeletes = StagedRowEdits::RowDeletes;
    using RowInserts = StagedRowEdits::RowInserts;

    // Fetches nothing; initialLoad() starts the first load.
    TableTabModel(TabContext *app, const TableInfo &table, QObject *parent = nullptr);
    ~TableTabModel() override;

    // ---- Constant ---------------------------------------------------------
    QUuid id() const { return m_id; }
    const TableRef &ref() const { return m_ref; }
    TableKind kind() const { return m_kind; }
    TabContext *context() const;

    // ---- Published fields -------------------------------------------------
    // The table's columns. Set from the schema tree at creation; replaced by
    // the catalogue's column list when the table's columns changed (after a
    // structure apply, or on the next reload once a page showed other
    // columns).
    const QList<ColumnInfo> &columnInfos() const { return m_columnInfos; }
    TablePage page() const { return m_page; }
    // Stores the page and reports it to the application context. Leaving the
    // data page ends its open cell editors first.
    void setPage(TablePage page);
    // The loaded rows as read from the server. What the grid shows is
    // displayValue(): a local sort of a custom result reorders that, and
    // staged edits show there, not here.
    const ResultRows &rows() const { return m_loaded.stored(); }
    // The stored row index of each shown row (a local sort of a custom
    // result); empty while the rows are shown as stored.
    const std::vector<qsizetype> &shownOrder() const { return m_loaded.order(); }
    const QStringList &pkColumns() const { return m_pkColumns; }
    // False until the first key lookup answered: until then an empty
    // pkColumns() says nothing about the table. Changes with pkColumns()
    // (announced by pkColumnsChanged).
    bool keysKnown() const { return m_keysKnown; }
    // Why the last key lookup failed (the tab is then read-only until a
    // reload looks again); none once one answered. Announced by
    // pkColumnsChanged, set before it.
    const std::optional<InterfaceText> &keyLookupFailure() const { return m_keyLookupFailure; }
    const QHash<QString, FKTarget> &fkTargets() const { return m_fkTargets; }
    // Columns whose values are compared as typed literals (composite types),
    // read with the keys.
    const LiteralTypes &literalTypes() const { return m_literalTypes; }
    const QString &sqlText() const { return m_sqlText; }
    void setSqlText(const QString &text);
    bool isCustomResult() const { return m_isCustomResult; }
    // The column names of the rows shown when they differ from columns(): a
    // custom result's own columns, or a page whose columns no longer match
    // the tab's column list.
    const std::optional<QStringList> &resultColumns() const { return m_resultColumns; }
    const std::optional<SortState> &sort() const { return m_sort; }
    const QList<FilterClause> &filters() const { return m_filters; }
    // Replaces the filters without loading (the caller reloads).
    void setFilters(const QList<FilterClause> &filters);
    bool isLoading() const { return m_rowLoader.isLoading(); }
    // No page is read after the loaded rows: the last one was read, or a
    // page failed and the reading waits for a reload (cutShort(): the rows
    // loaded are then not all there are).
    bool reachedEnd() const { return m_rowLoader.reachedEnd(); }
    bool cutShort() const { return m_rowLoader.cutShort(); }
    double elapsedMS() const { return m_rowLoader.elapsedMS(); }
    const std::optional<InterfaceText> &error() const { return m_error; }
    // True from a loaded page whose column names differ from columns() until
    // the column list is read again; the tab is read-only meanwhile.
    bool columnsOutOfDate() const { return m_columnsOutOfDate; }
    // A reload from the first page asked for while a load ran; it runs when
    // that load ends. The tab is read-only meanwhile.
    bool reloadQueued() const { return m_rowLoader.reloadQueued(); }
    // While a page of the rows waits in the connection's queue behind
    // another tab's work: what that work is ("Waiting for query “x”…").
    // Announced by waitChanged.
    std::optional<InterfaceText> waitingFor() const;

    const RowUpdates &updates() const { return m_rowEdits.staged().updates(); }
    const RowDeletes &deletes() const { return m_rowEdits.staged().deletes(); }
    const RowInserts &inserts() const { return m_rowEdits.staged().inserts(); }
    const StagedRowEdits &stagedEdits() const { return m_rowEdits.staged(); }
    // The add-row control: appends a row of NULLs, one per column, while the
    // tab is editable; does nothing otherwise.
    void addInsertRow() { m_rowEdits.addInsertRow(); }
    bool isCommitting() const { return m_rowEdits.isCommitting(); }
    // The commit runs and can still be stopped (its COMMIT has not gone
    // out); announced by commitStoppableChanged. stopCommit() stops it: nothing
    // is committed, and the edits stay staged.
    bool commitStoppable() const { return m_rowEdits.commitStoppable(); }
    void stopCommit() { m_rowEdits.stopCommit(); }
    // The server's warnings and notices of the last SQL bar statement or
    // commit; cleared as the next of them starts.
    const StatementMessages &serverMessages() const { return m_serverMessages; }
    // The last commit lost its connection while COMMIT ran: the server may
    // hold its work, which is still staged. Until the staged edits are
    // discarded (a reload does that) or committed, committing them again
    // could apply them twice.
    bool commitOutcomeUnknown() const { return m_rowEdits.commitOutcomeUnknown(); }

    // The structure pages' model; lives as long as the tab.
    TableStructureModel *structure() const { return m_structure; }

    // ---- Derived values ---------------------------------------------------
    QStringList columns() const;
    // The grid's column list: resultColumns() when present, else columns().
    QStringList shownColumns() const;
    // Key columns known, all of them in the loaded rows' columns with the
    // server's exact text at hand, browsing the table (no custom result),
    // columns up to date, no reload queued, and no stagingRefusal().
    bool isEditable() const { return m_rowEdits.isEditable(); }
    // Why no row edit can be staged now because work on its way holds the
    // rows: a commit, a structure apply, the SQL bar's statement
    // (TableRowEdits::stagingRefusal); or nothing.
    std::optional<InterfaceText> stagingRefusal() const { return m_rowEdits.stagingRefusal(); }
    // Why the cell cannot be edited now (the cell viewer says it): work on
    // its way (stagingRefusal()), a row marked for deletion, a custom
    // result, a view or a table without a usable key, a reload on its way;
    // nothing when it can.
    std::optional<InterfaceText> readOnlyReason(qsizetype row, int column) const;
    // Why a cell edit would not be staged now, or nothing: stagingRefusal(),
    // or why a table that takes no edits at the moment does not (its columns
    // changed, its rows are about to be read again, another result is
    // shown). A form that edits a cell asks it before it hands its value
    // over.
    std::optional<InterfaceText> editRefusal() const;
    // Why the staged edits cannot be discarded now (a commit carries them),
    // or nothing.
    std::optional<InterfaceText> discardRefusal() const { return m_rowEdits.discardRefusal(); }
    bool hasPending() const { return m_rowEdits.hasPending(); }
    // Staged cells, plus rows staged for deletion, plus staged new rows.
    int pendingCount() const { return m_rowEdits.pendingCount(); }
    // The statements a commit would run now (updates, deletes, inserts);
    // none while editsUnaddressable().
    QStringList pendingSQL() const { return m_rowEdits.pendingSQL(); }
    // Staged cell changes or deletions that the table's key can no longer
    // address (a structure apply dropped or changed it): kept for Discard
    // only; commit() refuses them with unaddressableText().
    bool editsUnaddressable() const { return m_rowEdits.editsUnaddressable(); }
    static InterfaceText unaddressableText() { return TableRowEdits::unaddressableText(); }
    qsizetype displayRowCount() const;
    // The SELECT that reproduces the loaded rows (limit = loaded rows, at
    // least one page; offset 0): the SQL bar's text after every load.
    QString currentSQL() const;
    std::optional<FKTarget> fkTarget(int column) const;

    // ---- Cells ------------------------------------------------------------
    OptionalText displayValue(qsizetype row, int column) const { return m_rowEdits.displayValue(row, column); }
    GridCellState cellState(qsizetype row, int column) const { return m_rowEdits.cellState(row, column); }
    // The server's exact text of a cell (a staged value as typed; bytes that
    // are not UTF-8 kept, see ExactText); differs from displayValue() where
    // the shown form is derived (timestamps, bool, floats, repaired bytes).
    // INSERT exports, key conditions and seeks use it.
    OptionalText serverText(qsizetype row, int column) const { return m_rowEdits.serverText(row, column); }
    // The type OID (a domain's base type) of a column of the loaded rows, 0
    // when unknown.
    quint32 typeOid(int column) const { return m_loaded.typeOid(column); }
    // The text an edit of a cell starts from (TableRowEdits::editText).
    OptionalText editText(qsizetype row, int column) const { return m_rowEdits.editText(row, column); }
    // Stages the text entered for a cell; exactly "NULL" stages SQL NULL.
    void setCell(qsizetype row, int column, const QString &rawText) { m_rowEdits.setCell(row, column, rawText); }
    // Stages a cell's new value as given (absent: NULL): a text is always a
    // text, "NULL" included.
    void setCellValue(qsizetype row, int column, const OptionalText &value)
    {
        m_rowEdits.setCellValue(row, column, value);
    }
    // Toggles deletion of loaded rows and removes staged new rows, for
    // display row indexes read against the rows as they stand at the call.
    void markDelete(const QList<qsizetype> &rowIndexes) { m_rowEdits.markDelete(rowIndexes); }
    // Drops every staged cell edit, deletion and new row. Rows read before a
    // structure apply changed the key are read again. Refused while
    // discardRefusal() is set.
    void discardPending();

    // ---- Open cell editors --------------------------------------------------
    // Ends every open in-place editor of the tab's rows now, as Return would:
    // the views answer openEditsEndRequested by handing the typed text to
    // setCell(), so it is staged like any other edit. Whatever replaces the
    // rows (a reload, a filter, a sort; the SQL bar's statement through the
    // request coordinator) or takes the grid off the screen (another page),
    // and every commit and structure apply, calls it before it looks at the
    // staged edits.
    void endOpenEdits();

    // ---- Loading ----------------------------------------------------------
    // The first load: primary key, foreign keys, then the first page.
    void initialLoad() { m_rowLoader.initialLoad(); }
    // Loads one page; with reset, starts again from the first row (dropping
    // staged edits). While a page load runs, a reset is queued and runs when
    // that load ends; a next-page request is dropped. While the SQL bar's
    // statement runs, both are dropped: its result or error stays shown.
    QCoro::Task<> load(bool reset) { return m_rowLoader.load(reset); }
    void loadMore() { m_rowLoader.loadMore(); }
    // Reads page after page up to the last row (Ctrl+End in the grid),
    // without the pause that paging by scrolling keeps between pages. Ends at
    // the last row, on a failed page, once an edit is staged, on a reload from
    // the first page, on a statement from the SQL bar, or at
    // stopLoadingAll(); the page being read then still arrives.
    void loadAll() { m_rowLoader.loadAll(); }
    void stopLoadingAll() { m_rowLoader.stopLoadingAll(); }
    bool isLoadingAll() const { return m_rowLoader.isLoadingAll(); }
    // Why the rows cannot be read again now (staged edits would be dropped
    // with them), or nothing: refresh(), addFilter(), removeFilter() and
    // toggleSort() refuse while it is set, and the controls that call them
    // show it. A cell still being edited is not counted here; those
    // operations end it first and may then refuse.
    std::optional<InterfaceText> rowsReplaceRefusal() const;
    void refresh();
    void addFilter(const FilterClause &filter);
    void removeFilter(const QUuid &id);
    // Cycles ascending, descending, none; sorts a custom result in memory,
    // else reloads from the first page.
    void toggleSort(const QString &columnName);
    // Runs the SQL bar's text: the unchanged current SELECT reloads, any
    // other text shows its result read-only.
    void runSQL();
    // The SQL bar's statement runs (isLoading() is set with it).
    bool isRunningStatement() const { return m_rowLoader.isRunningStatement(); }
    // Stops the SQL bar's statement: not sent when it still waits for the
    // connection, cancelled on the server when it runs. Its run then ends
    // as stopped.
    void stopStatement() { m_rowLoader.stopStatement(); }
    // The SQL bar's last statement was a COMMIT the server answered with
    // ROLLBACK (QueryResult::rolledBack): nothing was committed. Announced
    // by errorChanged, which says so.
    bool statementRolledBack() const { return m_rowLoader.statementRolledBack(); }
    // Whether running sql from the SQL bar (once no load runs) would show a
    // result that replaces the rows and so drops the staged edits (a reload
    // of the unchanged SELECT keeps them: it does not run while edits are
    // staged).
    bool runSQLDropsEdits(const QString &sql) const;

    // ---- Commit -----------------------------------------------------------
    // Sends the staged edits in one transaction. Every UPDATE and DELETE must
    // hit exactly one row, else nothing is changed and the edits stay staged.
    void commit() { m_rowEdits.commit(); }

Q_SIGNALS:
    void columnInfosChanged();
    void pageChanged();
    void rowsChanged();
    void pkColumnsChanged();
    void fkTargetsChanged();
    void sqlTextChanged();
    void isCustomResultChanged();
    void resultColumnsChanged();
    void sortChanged();
    void filtersChanged();
    void isLoadingChanged();
    void isLoadingAllChanged();
    void reachedEndChanged();
    void elapsedMSChanged();
    void errorChanged();
    void columnsOutOfDateChanged();
    void reloadQueuedChanged();
    // What a page waits for may have changed (waitingFor()).
    void waitChanged();
    // The views end their open cell editors now (endOpenEdits()).
    void openEditsEndRequested();
    void updatesChanged();
    void deletesChanged();
    void insertsChanged();
    void isCommittingChanged();
    void commitOutcomeUnknownChanged();
    void serverMessagesChanged();
    void commitStoppableChanged();

    // Fine-grained notices for a grid, on display row indexes, emitted in
    // addition to the field signals above.
    // Everything about the rows changed (first page, custom result, local
    // sort, columns changed, reload after a commit).
    void displayRowsReset();
    // Rows appended (a page: first = the old loaded count) or a staged new
    // row added.
    void displayRowsInserted(qsizetype first, qsizetype count);
    // Staged new rows removed.
    void displayRowsRemoved(qsizetype first, qsizetype count);
    // One cell's value or state changed (a staged edit, its removal).
    void displayCellChanged(qsizetype row, int column);
    // Rows whose state changed (deletion marks), inclusive range.
    void displayRowsChanged(qsizetype first, qsizetype last);

private:
    // Why the rows take no edit when no work on its way holds them: a custom
    // result, no usable key, a view, a reload on its way, changed columns.
    InterfaceText notEditableReason() const;
    // Applies staged DDL through runInTransaction() and hands over to
    // adoptAppliedStructure().
    friend class TableStructureModel;
    // Reads and patches the loaded rows, and reports its changes through the
    // tab's signals.
    friend class TableRowEdits;
    // Fills the loaded rows and the fields that describe them.
    friend class TableRowLoader;

    static QList<ColumnInfo> columnInfosOf(const StructureInfo &structure);
    static QStringList namesOf(const QList<ColumnInfo> &infos);

    QCoro::Task<> readLiteralTypes();
    // Ends the open cell editors; then whether staged edits allow the rows
    // to be replaced (they refer to positions in them).
    bool rowsMayBeReplaced();
    // The SQL bar's text is the table's own current SELECT, so running it
    // reloads the table.
    bool sqlBarReloads(const QString &trimmed) const;
    static QCoro::Task<std::optional<TableRowEdits::TransactionFailure>> runInTransaction(
        QPointer<TabContext> app, QStringList statements, QSet<int> exactlyOneRow, WorkLabel label,
        TableRowEdits::BatchControl control = {})
    {
        return TableRowEdits::runInTransaction(std::move(app), std::move(statements), std::move(exactlyOneRow),
                                               std::move(label), std::move(control));
    }
    // After a structure apply: reads the keys, the structure and the column
    // list again; true when the rows must be reloaded (the structure model
    // does that once it is no longer applying).
    QCoro::Task<bool> adoptAppliedStructure();
    // Replaces the column list with the catalogue's; true on success.
    QCoro::Task<bool> reloadColumnList();
    void applyLocalSort();

    void setColumnInfos(QList<ColumnInfo> infos);
    // The key columns as a lookup found them, or none with why it failed.
    void setPkColumns(QStringList columns, std::optional<InterfaceText> lookupFailure = std::nullopt);
    void setFkTargets(QHash<QString, FKTarget> targets);
    void setIsCustomResult(bool value);
    void setResultColumns(std::optional<QStringList> columns);
    void setSort(std::optional<SortState> sort);
    void setError(std::optional<InterfaceText> text);
    void setColumnsOutOfDate(bool value);
    void setServerMessages(StatementMessages messages);

    const QUuid m_id = QUuid::createUuid();
    const TableRef m_ref;
    const TableKind m_kind;
    QPointer<TabContext> m_app;

    QList<ColumnInfo> m_columnInfos;
    TablePage m_page = TablePage::Data;
    LoadedRows m_loaded;
    QStringList m_pkColumns;
    bool m_keysKnown = false;
    std::optional<InterfaceText> m_keyLookupFailure;
    QHash<QString, FKTarget> m_fkTargets;
    LiteralTypes m_literalTypes;
    QString m_sqlText;
    bool m_isCustomResult = false;
    std::optional<QStringList> m_resultColumns;
    std::optional<SortState> m_sort;
    QList<FilterClause> m_filters;
    std::optional<InterfaceText> m_error;
    bool m_columnsOutOfDate = false;
    StatementMessages m_serverMessages;

    TableRowEdits m_rowEdits{this};
    TableRowLoader m_rowLoader{this};

    // A child of this object.
    TableStructureModel *m_structure = nullptr;
};
