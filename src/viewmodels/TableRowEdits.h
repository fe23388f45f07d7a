#pragma once

#include "models/AppSettings.h"
#include "models/GridCellState.h"
#include "models/StagedRowEdits.h"
#include "models/StatementMessages.h"
#include "services/db/CancelGate.h"
#include "services/db/WorkLabel.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class TabContext;
class TableTabModel;

// The staged row edits of one table tab and their commit: cells typed over
// the loaded rows, rows marked for deletion, new rows, the statements they
// give and the transaction that sends them.
//
// Owned by its table tab and used on the GUI thread only; reached through the
// tab's own methods, which forward here. The loaded rows, the keys and the
// change signals are the tab's: every change is announced through the tab's
// field signals and grid notices, on display row indexes (the loaded rows
// followed by the staged new rows).
class TableRowEdits
{
public:
    using RowUpdates = StagedRowEdits::RowUpdates;
    using RowDeletes = StagedRowEdits::RowDeletes;
    using RowInserts = StagedRowEdits::RowInserts;

    explicit TableRowEdits(TableTabModel *tab);

    const StagedRowEdits &staged() const { return m_edits; }
    bool isCommitting() const { return m_isCommitting; }
    // The last commit lost its connection while COMMIT ran (its edits stay
    // staged); cleared when the staged edits are discarded or committed.
    bool commitOutcomeUnknown() const { return m_outcomeUnknown; }

    // Key columns known, all of them in the loaded rows' columns with the
    // server's exact text at hand, browsing the table (no custom result),
    // columns up to date, no reload queued, and no stagingRefusal().
    bool isEditable() const;
    // Why nothing can be staged now because work on its way holds the rows,
    // or nothing: a commit runs (an edit made then could not be told apart
    // from what it carries), a structure apply runs (the columns an edit
    // addresses by position may be gone or moved when it ends), or the SQL
    // bar's statement runs (its result replaces the rows and drops what is
    // staged). The controls that stage row edits show this text.
    std::optional<InterfaceText> stagingRefusal() const;
    // Why the staged edits cannot be discarded now, or nothing: a commit
    // carries them to the server. discardPending() refuses while it is set.
    std::optional<InterfaceText> discardRefusal() const;
    bool hasPending() const;
    // Staged cells, plus rows staged for deletion, plus staged new rows.
    int pendingCount() const;
    // The statements a commit would run now (updates, deletes, inserts);
    // none while staged edits cannot be addressed.
    QStringList pendingSQL() const;

    // Changed cells or deletions are staged for rows that the table's key
    // can no longer find: a structure apply dropped the key or changed it
    // (other columns, another type) after they were staged. They are kept for
    // Discard; nothing of them can be committed and nothing more is staged.
    bool editsUnaddressable() const;
    // What the user is told of such edits.
    static InterfaceText unaddressableText();
    // Called after a structure apply changed the key: the edits staged by
    // then were made for the old one.
    void keyChanged();
    // Whether the staged edits outlived the key they were made for.
    bool outlivedKey() const { return m_outlivedKey; }

    // ---- Cells ------------------------------------------------------------
    // What a cell shows: bytes that are not UTF-8 as U+FFFD, also in a
    // staged value.
    OptionalText displayValue(qsizetype row, int column) const;
    GridCellState cellState(qsizetype row, int column) const;
    OptionalText serverText(qsizetype row, int column) const;
    // The text an edit of a cell starts from: what it shows, or its exact
    // text when it holds bytes that are not UTF-8, so that an edit keeps
    // every byte the user did not touch.
    OptionalText editText(qsizetype row, int column) const;
    // Stages the text entered for a cell; exactly "NULL" stages SQL NULL.
    void setCell(qsizetype row, int column, const QString &rawText);
    // Stages a cell's new value as given: a text is always a text.
    void setCellValue(qsizetype row, int column, const OptionalText &value);
    // Toggles deletion of loaded rows and removes staged new rows, for
    // display row indexes read against the rows as they stand at the call.
    void markDelete(const QList<qsizetype> &rowIndexes);
    // The add-row control: appends a row of NULLs, one per column, while the
    // tab is editable; does nothing otherwise.
    void addInsertRow();
    // Drops every staged cell edit, deletion and new row, and the failure of
    // the last commit (an unknown outcome with it). Unguarded: a commit that
    // succeeded and a reload call it; the tab's discardPending(), which the
    // Discard controls call, refuses while a commit runs.
    void discardPending();

    // ---- Commit -----------------------------------------------------------
    // Ends the tab's open cell editors first (a typed value is committed with
    // the rest), then sends the staged edits in one transaction. Every UPDATE
    // and DELETE must hit exactly one row, else nothing is changed and the
    // edits stay staged.
    void commit();
    // Why a transaction of generated statements did not commit.
    struct TransactionFailure
    {
        InterfaceText message; // the readable text, with the server's detail
        QString hint;    // the server's hint, empty when it gave none
        int statement = -1; // the zero-based index of the failed statement, or -1
        bool outcomeUnknown = false; // COMMIT was cut off: the server may hold the changes
        QString sqlState; // the error's SQLSTATE, empty when it has none
    };
    // What a commit or an apply adds to its transaction: who may stop it
    // (until COMMIT goes out), what is told on the GUI thread when COMMIT
    // goes out, and where the server's warnings and notices of its
    // statements go (filled before the task ends, whether it failed or not).
    struct BatchControl
    {
        StatementOwner owner = 0;
        std::function<void()> commitSent;
        StatementMessages *messages = nullptr;
    };
    // Whether a transaction that failed so was stopped on request (SQLSTATE
    // 57014, also the "stopped before it was sent" of one still queued).
    static bool stoppedBy(const TransactionFailure &failure);

    // Runs generated statements in one transaction and records them in the
    // history, also when the tab went away meanwhile. The failure, or nothing
    // when the transaction committed. label: what the transaction is, for the
    // work queued behind it.
    static QCoro::Task<std::optional<TransactionFailure>> runInTransaction(
        QPointer<TabContext> app, QStringList statements, QSet<int> exactlyOneRow, WorkLabel label,
        BatchControl control);

    // ---- Stop ---------------------------------------------------------------
    // The commit can still be stopped: it runs and its COMMIT has not gone
    // out. Announced by the tab's commitStoppableChanged.
    bool commitStoppable() const { return m_commitStoppable; }
    // Stops the commit while commitStoppable(): its statements are cancelled
    // on the server and rolled back, and its edits stay staged (the tab's
    // error says so).
    void stopCommit();

private:
    QCoro::Task<> runCommit(QStringList statements, QSet<int> exactlyOneRow);
    // Whether the server's exact text of every key column is at hand, so
    // the loaded rows can be addressed by it.
    bool keyTextExact() const;
    // The staged edits with loaded rows renumbered to the touched rows only,
    // and those rows with the exact key texts: what the statement builder
    // needs, without copying every loaded row.
    QStringList buildPending(std::vector<bool> *mustAffectOneRow) const;
    // Emits the notices for every staged edit (before or after a change of
    // the whole staged set).
    void notifyStagedCells(const StagedRowEdits &edits, qsizetype loadedRows);
    void replaceEdits(StagedRowEdits edits);
    void notifyEditSignals();
    void setIsCommitting(bool value);
    void setCommitStoppable(bool value);
    // What the tab's error says of a commit stopped on request.
    static InterfaceText stoppedText();
    void setOutcomeUnknown(bool value);
    // Takes the last commit's failure off the tab's error, if it is still
    // what the tab shows: it is not about what is staged after it. A commit
    // of unknown outcome stays until its edits are discarded or committed:
    // they may be on the server already.
    void clearCommitFailure();

    TableTabModel *const m_tab;

    StagedRowEdits m_edits;
    bool m_isCommitting = false;
    bool m_outcomeUnknown = false;
    // Who the commit's statements belong to (stopCommit()), whether it can
    // still be stopped, and whether the user stopped it.
    const StatementOwner m_commitOwner;
    bool m_commitStoppable = false;
    bool m_commitStopAsked = false;
    // The error text the last failed commit put on the tab.
    std::optional<InterfaceText> m_commitFailure;
    // The table's key changed while cell changes or deletions were staged.
    bool m_outlivedKey = false;
};
