// The table tab's writes: the commit of staged row edits and the apply of
// staged structure changes.
#include "viewmodels/TableTabModel.h"

#include "services/DatabaseService.h"
#include "viewmodels/AppState.h"

#include <set>

namespace {

// Runs generated statements in one transaction and records them in the
// history, also when the tab went away meanwhile. The readable failure, or
// nothing when the transaction committed.
QCoro::Task<std::optional<QString>> runInTransaction(QPointer<AppState> app, QStringList statements,
                                                     QSet<int> exactlyOneRow)
{
    const QString joined = statements.join(QStringLiteral(";\n"));
    TransactionOptions options;
    options.exactlyOneRow = exactlyOneRow;
    options.origin = SqlOrigin::Generated;
    std::optional<QString> failure;
    try {
        co_await app->db().executeInTransaction(statements, options);
    } catch (...) {
        failure = DatabaseService::readableMessage(std::current_exception());
    }
    if (app)
        app->recordHistory(joined, 0, !failure);
    co_return failure;
}

} // namespace

// ---- Commit -----------------------------------------------------------------

void TableTabModel::commit()
{
    if (!hasPending() || m_isCommitting || !m_app)
        return;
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
    setIsCommitting(true);
    setError(std::nullopt);
    runCommit(statements, exactlyOneRow, Snapshot{m_edits, m_rowsGeneration});
}

QCoro::Task<> TableTabModel::runCommit(QStringList statements, QSet<int> exactlyOneRow, Snapshot committed)
{
    QPointer<TableTabModel> self(this);
    // A key that no longer matches (the row was changed or deleted
    // meanwhile) must fail the batch instead of silently changing nothing.
    const std::optional<QString> failure = co_await runInTransaction(m_app, statements, exactlyOneRow);
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
        setIsCommitting(false);
        co_return;
    }
    clearCommitted(committed);
    setIsCommitting(false);
    // Edits staged while the commit ran refer to the rows on screen; a
    // reload would drop them, so it waits for their own commit or discard.
    if (!hasPending())
        co_await load(true);
}

void TableTabModel::clearCommitted(const Snapshot &committed)
{
    if (committed.rowsGeneration != m_rowsGeneration) {
        // The rows were reloaded meanwhile, which dropped the committed edits;
        // whatever is staged now belongs to the new rows.
        return;
    }
    // The server's rows changed under the loaded ones; until a reload from the
    // first page they no longer match the server's pages.
    m_pagesOutOfStep = true;

    StagedRowEdits remaining = m_edits;
    remaining.removeCommitted(committed.edits);
    if (remaining.isEmpty()) {
        discardPending();
        return;
    }

    // Edits remain: keep them, and bring the loaded rows in line with what
    // the server now holds (committed values in place, deleted rows gone) so
    // that the remaining edits still address their rows by the right keys.
    // Only the touched cells are patched; the other rows are not rebuilt.
    const qsizetype loaded = m_loaded.rowCount();
    const StagedRowEdits before = m_edits;
    for (const auto &[row, cells] : committed.edits.updates()) {
        if (committed.edits.isDeleted(row))
            continue;
        for (const auto &[column, value] : cells)
            m_loaded.patch(row, column, value);
    }
    std::set<int> removed;
    for (int row : committed.edits.deletes()) {
        if (row >= 0 && row < loaded)
            removed.insert(row);
    }
    remaining.dropRows(removed);
    if (!removed.empty()) {
        ++m_rowsGeneration;
        m_loaded.removeRows(removed);
        m_edits = std::move(remaining);
        Q_EMIT rowsChanged();
        notifyEditSignals();
        Q_EMIT displayRowsReset();
        return;
    }
    m_edits = std::move(remaining);
    Q_EMIT rowsChanged();
    notifyEditSignals();
    notifyStagedCells(before, loaded);
    const qsizetype insertsBefore = qsizetype(before.inserts().size());
    const qsizetype insertsAfter = qsizetype(m_edits.inserts().size());
    if (insertsBefore != insertsAfter) {
        if (insertsBefore > 0)
            Q_EMIT displayRowsRemoved(loaded, insertsBefore);
        if (insertsAfter > 0)
            Q_EMIT displayRowsInserted(loaded, insertsAfter);
    }
}


// ---- Structure --------------------------------------------------------------

void TableTabModel::loadStructure(bool force)
{
    if (!m_app)
        return;
    if (m_structure && !force)
        return;
    readStructure();
}

QCoro::Task<bool> TableTabModel::readStructure()
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;
    if (!app)
        co_return false;
    // Every read starts without the last failure, so a structure read now is
    // never shown next to an error from an older read.
    setStructureError(std::nullopt);
    const TableRef ref = m_ref;
    std::optional<StructureInfo> structure;
    QString failure;
    try {
        structure = co_await app->db().tableStructure(ref);
    } catch (...) {
        failure = DatabaseService::readableMessage(std::current_exception());
    }
    if (!self)
        co_return false;
    if (!structure) {
        setStructureError(failure);
        co_return false;
    }
    setStructure(std::move(structure));
    co_return true;
}

void TableTabModel::stageStructureChange(const QString &summary, const QString &sql,
                                         const std::optional<QString> &dropsName)
{
    StructureChange change;
    change.id = QUuid::createUuid();
    change.summary = summary;
    change.sql = sql;
    change.dropsName = dropsName;
    m_structureChanges.append(change);
    // An error of an earlier apply is not about the list being staged now.
    setStructureError(std::nullopt);
    Q_EMIT structureChangesChanged();
}

void TableTabModel::discardStructureChanges()
{
    setStructureError(std::nullopt);
    setStructureChanges({});
}

void TableTabModel::applyStructureChanges()
{
    if (m_structureChanges.isEmpty() || m_isApplyingStructure || !m_app)
        return;
    QStringList statements;
    QSet<QUuid> ids;
    for (const StructureChange &change : std::as_const(m_structureChanges)) {
        statements.append(change.sql);
        ids.insert(change.id);
    }
    setIsApplyingStructure(true);
    setStructureError(std::nullopt);
    runApplyStructure(statements, ids);
}

QCoro::Task<> TableTabModel::runApplyStructure(QStringList statements, QSet<QUuid> ids)
{
    QPointer<TableTabModel> self(this);
    QPointer<AppState> app = m_app;
    const TableRef ref = m_ref;
    const std::optional<QString> failure = co_await runInTransaction(app, statements, {});
    if (!self)
        co_return;
    if (failure) {
        setStructureError(failure);
        setIsApplyingStructure(false);
        co_return;
    }

    // Changes staged while the transaction ran were not part of it.
    QList<StructureChange> remaining = m_structureChanges;
    remaining.removeIf([&ids](const StructureChange &change) { return ids.contains(change.id); });
    setStructureChanges(remaining);

    if (app) {
        try {
            QStringList pk = co_await app->db().primaryKeyColumns(ref);
            if (!self)
                co_return;
            setPkColumns(std::move(pk));
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (app) {
        try {
            QHash<QString, FKTarget> fks = co_await app->db().foreignKeys(ref);
            if (!self)
                co_return;
            setFkTargets(std::move(fks));
        } catch (...) {
        }
        if (!self)
            co_return;
    }

    const bool structureRead = co_await readStructure();
    if (!self)
        co_return;

    // The rows are read with SELECT *, so a changed column list must be read
    // again together with the rows, or values land under the wrong names.
    bool reloadRows = false;
    if (structureRead && m_structure) {
        const QList<ColumnInfo> infos = columnInfosOf(*m_structure);
        const bool namesChanged = namesOf(infos) != columns();
        if (m_isCustomResult) {
            // A custom result keeps its own column names on screen.
            if (namesChanged && !m_resultColumns && m_loaded.rowCount() > 0)
                setResultColumns(columns());
            setColumnInfos(infos);
            if (m_columnsOutOfDate)
                setColumnsOutOfDate(false);
        } else if (!hasPending()) {
            setColumnInfos(infos);
            if (m_columnsOutOfDate)
                setColumnsOutOfDate(false);
            reloadRows = true;
        } else if (namesChanged) {
            // Staged row edits refer to the old column positions: keep both
            // until they are committed or dropped; the next reload reads the
            // new columns.
            setColumnsOutOfDate(true);
        } else {
            setColumnInfos(infos);
        }
    } else if (!m_isCustomResult) {
        setColumnsOutOfDate(true);
        reloadRows = !hasPending();
    }
    setIsApplyingStructure(false);
    if (reloadRows)
        co_await load(true);
}
