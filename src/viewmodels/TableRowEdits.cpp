#include "viewmodels/TableRowEdits.h"

#include "models/ExactText.h"
#include "services/db/DatabaseError.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "viewmodels/Publish.h"
#include "viewmodels/TabContext.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"

#include <exception>
#include <map>
#include <set>
#include <utility>

TableRowEdits::TableRowEdits(TableTabModel *tab)
    : m_tab(tab)
    , m_commitOwner(DatabaseService::newOwner())
{
}

// -----------------------------------------------------------------------------

bool TableRowEdits::isEditable() const
{
    // Staged edits address rows by position and by their loaded key values:
    // that needs the full key among the columns the rows were read with, and
    // rows that will not be replaced by a reload already asked for.
    return !stagingRefusal() && !m_outlivedKey && !m_tab->m_pkColumns.isEmpty() && !m_tab->m_isCustomResult
        && !m_tab->m_columnsOutOfDate && !m_tab->reloadQueued()
        && SQLBuilder::canAddressRows(m_tab->columns(), m_tab->m_pkColumns) && keyTextExact();
}

std::optional<InterfaceText> TableRowEdits::stagingRefusal() const
{
    if (m_isCommitting)
        return InterfaceText{ QStringLiteral("Committing the staged changes — read-only until the commit ends"),
            QStringLiteral("正在提交暂存的修改，提交结束前处于只读模式") };
    if (m_tab->m_structure->isApplyingStructure())
        return InterfaceText{ QStringLiteral("Applying the structure changes — read-only until they are applied"),
            QStringLiteral("正在应用结构修改，应用结束前处于只读模式") };
    if (m_tab->m_rowLoader.isRunningStatement())
        return InterfaceText{ QStringLiteral("Running the SQL bar's statement — read-only until its result arrives"),
            QStringLiteral("正在执行 SQL 栏中的语句，结果返回前处于只读模式") };
    return std::nullopt;
}

std::optional<InterfaceText> TableRowEdits::discardRefusal() const
{
    if (!m_isCommitting)
        return std::nullopt;
    return InterfaceText{ QStringLiteral("These changes are being committed and can no longer be discarded"),
        QStringLiteral("这些修改正在提交，已无法放弃") };
}

bool TableRowEdits::keyTextExact() const
{
    // Before the first page no row exists to address; the types come with it.
    if (m_tab->m_loaded.rowCount() == 0 && m_tab->m_loaded.columnTypes().empty())
        return true;
    const QStringList names = m_tab->columns();
    for (const QString &key : m_tab->m_pkColumns) {
        if (!m_tab->m_loaded.hasExactText(int(names.indexOf(key))))
            return false;
    }
    return true;
}

// -----------------------------------------------------------------------------

OptionalText TableRowEdits::displayValue(qsizetype row, int column) const
{
    if (row < 0 || column < 0)
        return std::nullopt;
    if (row < m_tab->m_loaded.rowCount() && !m_edits.stagedValue(int(row), column))
        return m_tab->m_loaded.value(row, column);
    const OptionalText typed = serverText(row, column);
    return typed ? OptionalText(ExactText::shown(*typed)) : typed;
}

OptionalText TableRowEdits::serverText(qsizetype row, int column) const
{
    if (row < 0 || column < 0)
        return std::nullopt;
    const qsizetype loaded = m_tab->m_loaded.rowCount();
    if (row < loaded) {
        if (const OptionalText *staged = m_edits.stagedValue(int(row), column))
            return *staged;
        return m_tab->m_loaded.serverText(row, column);
    }
    const size_t i = size_t(row - loaded);
    const RowInserts &inserts = m_edits.inserts();
    if (i >= inserts.size() || size_t(column) >= inserts[i].size())
        return std::nullopt;
    return inserts[i][size_t(column)];
}

OptionalText TableRowEdits::editText(qsizetype row, int column) const
{
    OptionalText exact = serverText(row, column);
    if (exact && ExactText::holdsRawBytes(*exact))
        return exact;
    return displayValue(row, column);
}

GridCellState TableRowEdits::cellState(qsizetype row, int column) const
{
    if (m_tab->m_isCustomResult)
        return GridCellState::Normal;
    if (row >= m_tab->m_loaded.rowCount())
        return GridCellState::Inserted;
    if (m_edits.isDeleted(int(row)))
        return GridCellState::Deleted;
    if (m_edits.stagedValue(int(row), column))
        return GridCellState::Edited;
    return GridCellState::Normal;
}

// -----------------------------------------------------------------------------

void TableRowEdits::addInsertRow()
{
    if (!isEditable())
        return;
    clearCommitFailure();
    m_edits.addInsert(size_t(m_tab->m_columnInfos.size()));
    Q_EMIT m_tab->insertsChanged();
    Q_EMIT m_tab->displayRowsInserted(m_tab->displayRowCount() - 1, 1);
}

void TableRowEdits::setIsCommitting(bool value)
{
    publish(m_tab, m_isCommitting, value, &TableTabModel::isCommittingChanged);
}

void TableRowEdits::setOutcomeUnknown(bool value)
{
    if (m_outcomeUnknown != value)
        publish(m_tab, m_outcomeUnknown, value, &TableTabModel::commitOutcomeUnknownChanged);
}

bool TableRowEdits::hasPending() const
{
    return !m_edits.isEmpty();
}

int TableRowEdits::pendingCount() const
{
    return m_edits.count();
}

QStringList TableRowEdits::buildPending(std::vector<bool> *mustAffectOneRow) const
{
    // Key conditions are built from the server's exact texts. Only the rows
    // the edits touch are handed over, renumbered in ascending order (so the
    // statement order stays the same).
    const QStringList names = m_tab->columns();
    std::set<int> touched(m_edits.deletes().begin(), m_edits.deletes().end());
    for (const auto &[row, cells] : m_edits.updates())
        touched.insert(row);
    ResultRows keyRows(int(names.size()));
    std::map<int, int> renumbered;
    for (int row : touched) {
        if (row < 0 || row >= m_tab->m_loaded.rowCount())
            continue;
        renumbered[row] = int(keyRows.rowCount());
        RowValues values(size_t(names.size()));
        for (const QString &key : m_tab->m_pkColumns) {
            const qsizetype column = names.indexOf(key);
            if (column >= 0)
                values[size_t(column)] = m_tab->m_loaded.serverText(row, int(column));
        }
        keyRows.appendRow(values);
    }
    RowUpdates updates;
    for (const auto &[row, cells] : m_edits.updates()) {
        const auto it = renumbered.find(row);
        if (it != renumbered.end())
            updates[it->second] = cells;
    }
    RowDeletes deletes;
    for (int row : m_edits.deletes()) {
        const auto it = renumbered.find(row);
        if (it != renumbered.end())
            deletes.insert(it->second);
    }
    const std::vector<SQLBuilder::PendingStatement> pending =
        SQLBuilder::pendingStatementList(m_tab->m_ref, names, m_tab->m_pkColumns, keyRows, updates, deletes,
                                         m_edits.inserts(), m_tab->m_literalTypes);
    QStringList statements;
    for (const SQLBuilder::PendingStatement &statement : pending) {
        statements.append(statement.sql);
        if (mustAffectOneRow)
            mustAffectOneRow->push_back(statement.mustAffectOneRow);
    }
    return statements;
}

QStringList TableRowEdits::pendingSQL() const
{
    if (editsUnaddressable())
        return {};
    return buildPending(nullptr);
}

bool TableRowEdits::editsUnaddressable() const
{
    if (m_edits.updates().empty() && m_edits.deletes().empty())
        return false;
    return m_outlivedKey || !SQLBuilder::canAddressRows(m_tab->columns(), m_tab->m_pkColumns);
}

InterfaceText TableRowEdits::unaddressableText()
{
    return {QStringLiteral("The table's primary key was removed or changed, so the staged changes can no longer "
                           "find their rows. Nothing of them can be committed: discard them, then edit again."),
            QStringLiteral("表的主键已被删除或更改，暂存的修改无法再找到对应的行，因此都不能提交。"
                           "请放弃这些修改，然后重新编辑。")};
}

void TableRowEdits::keyChanged()
{
    if (m_outlivedKey || (m_edits.updates().empty() && m_edits.deletes().empty()))
        return;
    m_outlivedKey = true;
    // The statements and the panel change with it.
    notifyEditSignals();
}

void TableRowEdits::setCell(qsizetype row, int column, const QString &rawText)
{
    setCellValue(row, column, rawText == QLatin1String("NULL") ? OptionalText() : OptionalText(rawText));
}

void TableRowEdits::setCellValue(qsizetype row, int column, const OptionalText &value)
{
    if (!isEditable() || row < 0 || column < 0)
        return;
    const qsizetype loaded = m_tab->m_loaded.rowCount();
    if (row < loaded) {
        if (column >= m_tab->m_loaded.columnCount())
            return;
        // Typing back what is shown, or the server's own text, stages
        // nothing: retyping a timestamp as shown must not cut its digits.
        // Where the shown text stands for other bytes (U+FFFD in place of
        // bytes that are not UTF-8), only the server's own text does.
        const OptionalText server = m_tab->m_loaded.serverText(row, column);
        const OptionalText shown = m_tab->m_loaded.value(row, column);
        const bool shownIsExact = !server || !ExactText::holdsRawBytes(*server);
        clearCommitFailure();
        m_edits.setLoadedCell(int(row), column, value, shownIsExact && value == shown ? shown : server);
        Q_EMIT m_tab->updatesChanged();
        Q_EMIT m_tab->displayCellChanged(row, column);
        return;
    }
    if (!m_edits.setInsertedCell(size_t(row - loaded), column, value))
        return;
    clearCommitFailure();
    Q_EMIT m_tab->insertsChanged();
    Q_EMIT m_tab->displayCellChanged(row, column);
}

void TableRowEdits::markDelete(const QList<qsizetype> &rowIndexes)
{
    if (!isEditable())
        return;
    const qsizetype loaded = m_tab->m_loaded.rowCount();
    std::set<qsizetype> toggled;
    std::set<size_t> removedInserts;
    for (qsizetype row : rowIndexes) {
        if (row < 0)
            continue;
        if (row < loaded) {
            m_edits.toggleDelete(int(row));
            toggled.insert(row);
        } else if (size_t(row - loaded) < m_edits.inserts().size()) {
            removedInserts.insert(size_t(row - loaded));
        }
    }
    if (!toggled.empty() || !removedInserts.empty())
        clearCommitFailure();
    if (!toggled.empty()) {
        Q_EMIT m_tab->deletesChanged();
        // One notice per run of consecutive rows.
        qsizetype first = *toggled.begin();
        qsizetype last = first;
        for (auto it = std::next(toggled.begin()); it != toggled.end(); ++it) {
            if (*it != last + 1) {
                Q_EMIT m_tab->displayRowsChanged(first, last);
                first = *it;
            }
            last = *it;
        }
        Q_EMIT m_tab->displayRowsChanged(first, last);
    }
    if (!removedInserts.empty()) {
        m_edits.removeInserts(removedInserts);
        Q_EMIT m_tab->insertsChanged();
        for (auto it = removedInserts.rbegin(); it != removedInserts.rend(); ++it)
            Q_EMIT m_tab->displayRowsRemoved(loaded + qsizetype(*it), 1);
    }
}

void TableRowEdits::notifyStagedCells(const StagedRowEdits &edits, qsizetype loadedRows)
{
    for (const auto &[row, cells] : edits.updates()) {
        if (row < loadedRows) {
            for (const auto &[column, value] : cells)
                Q_EMIT m_tab->displayCellChanged(row, column);
        }
    }
    for (int row : edits.deletes()) {
        if (row < loadedRows)
            Q_EMIT m_tab->displayRowsChanged(row, row);
    }
}

void TableRowEdits::notifyEditSignals()
{
    Q_EMIT m_tab->updatesChanged();
    Q_EMIT m_tab->deletesChanged();
    Q_EMIT m_tab->insertsChanged();
}

void TableRowEdits::replaceEdits(StagedRowEdits edits)
{
    m_outlivedKey = false;
    const qsizetype loaded = m_tab->m_loaded.rowCount();
    const StagedRowEdits before = std::exchange(m_edits, std::move(edits));
    notifyEditSignals();
    notifyStagedCells(before, loaded);
    notifyStagedCells(m_edits, loaded);
    if (!before.inserts().empty())
        Q_EMIT m_tab->displayRowsRemoved(loaded, qsizetype(before.inserts().size()));
    if (!m_edits.inserts().empty())
        Q_EMIT m_tab->displayRowsInserted(loaded, qsizetype(m_edits.inserts().size()));
}

void TableRowEdits::discardPending()
{
    setOutcomeUnknown(false);
    clearCommitFailure();
    replaceEdits(StagedRowEdits());
}

void TableRowEdits::clearCommitFailure()
{
    if (m_outcomeUnknown)
        return;
    const std::optional<InterfaceText> failure = std::exchange(m_commitFailure, std::nullopt);
    if (failure && m_tab->m_error == failure)
        m_tab->setError(std::nullopt);
}

// -----------------------------------------------------------------------------

// Runs generated statements in one transaction and records them in the
// history, also when the tab went away meanwhile. The failure, or nothing
// when the transaction committed.
bool TableRowEdits::stoppedBy(const TransactionFailure &failure)
{
    return failure.sqlState == QLatin1String("57014");
}

QCoro::Task<std::optional<TableRowEdits::TransactionFailure>> TableRowEdits::runInTransaction(
    QPointer<TabContext> app, QStringList statements, QSet<int> exactlyOneRow, WorkLabel label, BatchControl control)
{
    const QString joined = statements.join(QStringLiteral(";\n"));
    TransactionOptions options;
    options.exactlyOneRow = exactlyOneRow;
    options.origin = SqlOrigin::Generated;
    options.label = std::move(label);
    options.owner = control.owner;
    options.commitSent = control.commitSent;
    std::optional<TransactionFailure> failure;
    try {
        const BatchOutcome outcome = co_await app->db().executeInTransaction(statements, options);
        if (control.messages)
            *control.messages = outcome.messages;
    } catch (const DatabaseError &error) {
        failure = TransactionFailure{ error.readable(), error.serverHint(), error.failedStatement(),
            DatabaseService::commitOutcomeUnknown(std::current_exception()), error.sqlState() };
        if (control.messages)
            *control.messages = error.messages();
    } catch (...) {
        failure = TransactionFailure{ DatabaseService::readableText(std::current_exception()), {}, -1, false, {} };
    }
    if (!app)
        co_return failure;
    // COMMIT was cut off: the server may hold the changes, so neither the
    // history nor the user is told that they failed.
    if (failure && failure->outcomeUnknown)
        app->recordUnknownOutcome(joined, 0);
    else
        app->recordHistory(joined, 0, !failure);
    co_return failure;
}

void TableRowEdits::commit()
{
    if (m_isCommitting || !m_tab->m_app)
        return;
    // A value typed into the grid is committed with the rest.
    m_tab->endOpenEdits();
    if (!hasPending())
        return;
    if (editsUnaddressable()) {
        m_tab->setError(unaddressableText());
        m_commitFailure = unaddressableText();
        return;
    }
    std::vector<bool> mustAffectOneRow;
    const QStringList statements = buildPending(&mustAffectOneRow);
    // Every staged row and cell gives a statement; staged work that gives
    // none is not reported as committed.
    if (statements.isEmpty())
        return;
    QSet<int> exactlyOneRow;
    for (size_t i = 0; i < mustAffectOneRow.size(); ++i) {
        if (mustAffectOneRow[i])
            exactlyOneRow.insert(int(i));
    }
    setCommitStoppable(true);
    m_commitStopAsked = false;
    m_tab->setServerMessages(StatementMessages());
    setIsCommitting(true);
    m_tab->setError(std::nullopt);
    runCommit(statements, exactlyOneRow);
}

void TableRowEdits::stopCommit()
{
    if (!m_isCommitting || !m_commitStoppable || !m_tab->m_app)
        return;
    m_commitStopAsked = true;
    m_tab->m_app->db().stop(m_commitOwner);
}

void TableRowEdits::setCommitStoppable(bool value)
{
    if (m_commitStoppable == value)
        return;
    m_commitStoppable = value;
    Q_EMIT m_tab->commitStoppableChanged();
}

InterfaceText TableRowEdits::stoppedText()
{
    return InterfaceText{ QStringLiteral("Stopped before COMMIT: nothing was committed, and the changes are still "
                                         "staged"),
        QStringLiteral("已在 COMMIT 之前停止：未提交任何修改，修改仍在暂存中") };
}

QCoro::Task<> TableRowEdits::runCommit(QStringList statements, QSet<int> exactlyOneRow)
{
    QPointer<TableTabModel> self(m_tab);
    BatchControl control;
    control.owner = m_commitOwner;
    // From COMMIT on, the work can no longer be taken back: Stop goes.
    control.commitSent = [self] {
        if (self)
            self->m_rowEdits.setCommitStoppable(false);
    };
    StatementMessages messages;
    control.messages = &messages;
    // A key that no longer matches (the row was changed or deleted
    // meanwhile) must fail the batch instead of silently changing nothing.
    // Named: g++ 12 destroys a temporary built inside a co_await expression
    // twice.
    WorkLabel label{WorkLabel::Kind::Commit, m_tab->m_ref.name};
    std::optional<TransactionFailure> failure = co_await runInTransaction(m_tab->m_app, statements, exactlyOneRow,
                                                                          std::move(label), control);
    if (!self)
        co_return;
    setCommitStoppable(false);
    m_tab->setServerMessages(std::move(messages));
    if (failure && m_commitStopAsked && stoppedBy(*failure))
        failure->message = stoppedText();
    if (failure) {
        m_tab->setError(failure->message);
        m_commitFailure = failure->message;
        // A later attempt that failed does not tell what the cut-off one did.
        setOutcomeUnknown(m_outcomeUnknown || failure->outcomeUnknown);
        setIsCommitting(false);
        co_return;
    }
    // Nothing could be staged while the commit ran: what is staged now is
    // what it carried, or nothing after a Discard or a reload. The server's
    // rows changed under the loaded ones; until a reload from the first page
    // they no longer match the server's pages.
    m_tab->m_rowLoader.tableChangedUnderRows();
    discardPending();
    setIsCommitting(false);
    co_await m_tab->load(true);
}
