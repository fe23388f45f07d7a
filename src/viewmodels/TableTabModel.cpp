/*
 * Implements the table tab's own logic: its published-field setters, the values derived from them,
 * the checks that refuse edits or reloads, the entry points for reloading, filtering, sorting and
 * the SQL bar, and the handover after a structure apply. Page loading goes to m_rowLoader and
 * staged edits to m_rowEdits, which share this object's fields such as m_loaded, m_pkColumns and
 * m_columnInfos. Each operation that would replace the rows first calls rowsMayBeReplaced(), then
 * load(true). adoptAppliedStructure() reads the key, literal types, foreign keys and then the
 * structure, checking after each await that the tab still exists.
 */
#include "viewmodels/TableTabModel.h"

#include "services/db/DatabaseService.h"
#include "services/text/LocalSort.h"
#include "services/sql/SQLBuilder.h"
#include "viewmodels/Publish.h"
#include "viewmodels/TabContext.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/WaitText.h"

// Keeps only the name, data type and generation of each structure column, in the structure's
// order.
QList<ColumnInfo> TableTabModel::columnInfosOf(const StructureInfo &structure)
{
    QList<ColumnInfo> infos;
    infos.reserve(structure.columns.size());
    for (const StructureColumn &column : structure.columns)
        infos.append(ColumnInfo{column.name, column.dataType, column.generation});
    return infos;
}

// Names in the same order as the infos, so comparing two results also compares column order.
QStringList TableTabModel::namesOf(const QList<ColumnInfo> &infos)
{
    QStringList names;
    names.reserve(infos.size());
    for (const ColumnInfo &info : infos)
        names.append(info.name);
    return names;
}

// The column list starts from the schema tree's entry; without a context no signal is connected,
// so waitChanged never fires.
TableTabModel::TableTabModel(TabContext *app, const TableInfo &table, QObject *parent)
    : QObject(parent), m_ref(table.ref), m_kind(table.kind), m_app(app), m_columnInfos(table.columns)
{
    m_structure = new TableStructureModel(this);
    if (app) {
        // During a load, any change to the service's queued work may change what the page waits
        // behind; outside a load waitingFor() is always nothing, so no signal is sent.
        QObject::connect(&app->db(), &DatabaseService::workChanged, this, [this] {
            if (isLoading())
                Q_EMIT waitChanged();
        });
        // A page that stops waiting has landed or failed: said by the load's end.
        QObject::connect(this, &TableTabModel::isLoadingChanged, this, &TableTabModel::waitChanged);
    }
}

TableTabModel::~TableTabModel() = default;

// The checks run in this order: work on its way, then a row marked for deletion, then the table's
// own reason; for example, a deleted row in a view reports the deletion text, not the view text.
std::optional<InterfaceText> TableTabModel::readOnlyReason(qsizetype row, int column) const
{
    if (std::optional<InterfaceText> refusal = stagingRefusal())
        return refusal;
    const bool deleted = cellState(row, column) == GridCellState::Deleted;
    if (isEditable() && !deleted)
        return std::nullopt;
    if (deleted)
        return InterfaceText{QStringLiteral("This row is marked for deletion — read-only"),
                             QStringLiteral("该行已标记为删除，处于只读模式")};
    return notEditableReason();
}

// The first matching case wins: a view without a primary key reports the view text. The last text
// covers an editable-looking table that isEditable() still refuses.
InterfaceText TableTabModel::notEditableReason() const
{
    if (m_isCustomResult)
        return InterfaceText{QStringLiteral("Results of custom SQL are read-only"),
                             QStringLiteral("自定义 SQL 的结果是只读的")};
    if (m_keyLookupFailure)
        return InterfaceText{QStringLiteral("The table's primary key could not be read, so it is read-only until a "
                                            "reload reads it"),
                             QStringLiteral("无法读取该表的主键，在重新加载读取到主键之前处于只读模式")};
    if (m_kind == TableKind::View)
        return InterfaceText{QStringLiteral("This is a view — read-only"), QStringLiteral("这是一个视图，处于只读模式")};
    if (m_pkColumns.isEmpty())
        return InterfaceText{QStringLiteral("This table has no primary key — read-only"),
                             QStringLiteral("该表没有主键，处于只读模式")};
    if (reloadQueued() || isLoading())
        return InterfaceText{QStringLiteral("The rows are being read again — read-only until they arrive"),
                             QStringLiteral("正在重新读取数据，数据返回前处于只读模式")};
    if (m_columnsOutOfDate)
        return InterfaceText{QStringLiteral("The table's columns have changed — read-only until it is reloaded"),
                             QStringLiteral("表的列已更改，重新加载前处于只读模式")};
    return InterfaceText{QStringLiteral("These rows cannot be told apart by their key here — read-only"),
                         QStringLiteral("无法在此按主键区分这些行，处于只读模式")};
}

// Asks the database service what work the page reader's statements queue behind; nothing when no
// load runs or the context is gone.
std::optional<InterfaceText> TableTabModel::waitingFor() const
{
    if (!isLoading() || !m_app)
        return std::nullopt;
    if (const std::optional<WorkLabel> running = m_app->db().waitingBehind(m_rowLoader.readingOwner()))
        return WaitText::behind(*running);
    return std::nullopt;
}

TabContext *TableTabModel::context() const
{
    return m_app.data();
}

// ---- Published fields -------------------------------------------------------

void TableTabModel::setPage(TablePage page)
{
    // An editor left open on the hidden grid would be lost with the rows a
    // structure apply or a commit reads again.
    if (m_page == TablePage::Data && page != TablePage::Data)
        endOpenEdits();
    // Reported after the publish, so the context receives the new page.
    publish(this, m_page, page, &TableTabModel::pageChanged);
    if (m_app)
        m_app->noteTablePage(m_page);
}

void TableTabModel::setSqlText(const QString &text)
{
    publish(this, m_sqlText, text, &TableTabModel::sqlTextChanged);
}

void TableTabModel::setFilters(const QList<FilterClause> &filters)
{
    publish(this, m_filters, filters, &TableTabModel::filtersChanged);
}

void TableTabModel::setColumnInfos(QList<ColumnInfo> infos)
{
    // Computed before the publish, since afterwards columns() already returns the new names; while
    // resultColumns is set the grid shows those names, so no reset is needed.
    const bool shownChanged = !m_resultColumns && namesOf(infos) != columns();
    publish(this, m_columnInfos, std::move(infos), &TableTabModel::columnInfosChanged);
    if (shownChanged)
        Q_EMIT displayRowsReset();
}

void TableTabModel::setPkColumns(QStringList columns, std::optional<InterfaceText> lookupFailure)
{
    // Set before the publish so that pkColumnsChanged handlers read keysKnown() and
    // keyLookupFailure() matching the new key; a successful lookup passes no failure and clears
    // the old one.
    m_keysKnown = true;
    m_keyLookupFailure = std::move(lookupFailure);
    publish(this, m_pkColumns, std::move(columns), &TableTabModel::pkColumnsChanged);
}

void TableTabModel::setFkTargets(QHash<QString, FKTarget> targets)
{
    publish(this, m_fkTargets, std::move(targets), &TableTabModel::fkTargetsChanged);
}

void TableTabModel::setIsCustomResult(bool value)
{
    publish(this, m_isCustomResult, value, &TableTabModel::isCustomResultChanged);
}

void TableTabModel::setResultColumns(std::optional<QStringList> columns)
{
    // Compared before the publish because publish emits on every assignment; the grid is reset
    // only when the shown names really changed.
    const bool changed = columns != m_resultColumns;
    publish(this, m_resultColumns, std::move(columns), &TableTabModel::resultColumnsChanged);
    if (changed)
        Q_EMIT displayRowsReset();
}

void TableTabModel::setSort(std::optional<SortState> sort)
{
    publish(this, m_sort, std::move(sort), &TableTabModel::sortChanged);
}

void TableTabModel::setError(std::optional<InterfaceText> text)
{
    publish(this, m_error, std::move(text), &TableTabModel::errorChanged);
}

void TableTabModel::setColumnsOutOfDate(bool value)
{
    publish(this, m_columnsOutOfDate, value, &TableTabModel::columnsOutOfDateChanged);
}

// ---- Derived values ---------------------------------------------------------

QStringList TableTabModel::columns() const
{
    return namesOf(m_columnInfos);
}

QStringList TableTabModel::shownColumns() const
{
    return m_resultColumns ? *m_resultColumns : columns();
}

qsizetype TableTabModel::displayRowCount() const
{
    // Staged new rows follow the loaded rows, so display row n for n ≥ rowCount() is insert n −
    // rowCount().
    return m_loaded.rowCount() + qsizetype(m_rowEdits.staged().inserts().size());
}

QString TableTabModel::currentSQL() const
{
    const qint64 loaded = m_loaded.rowCount();
    // The limit is the larger of the loaded count and a page: 1200 loaded rows give LIMIT 1200, 30
    // give LIMIT 500.
    const qint64 limit = loaded > pageSize ? loaded : pageSize;
    return SQLBuilder::select(m_ref, m_filters, m_sort, limit, 0);
}

std::optional<FKTarget> TableTabModel::fkTarget(int column) const
{
    // Looks up by the shown name at that position; a negative or out-of-range column, or a column
    // without a foreign key, gives nothing.
    const QStringList names = shownColumns();
    if (column < 0 || column >= names.size())
        return std::nullopt;
    const auto it = m_fkTargets.constFind(names.at(column));
    if (it == m_fkTargets.constEnd())
        return std::nullopt;
    return *it;
}

// ---- Loading ----------------------------------------------------------------

QCoro::Task<> TableTabModel::readLiteralTypes()
{
    // The tab or its context can be gone when the await resumes, so both are held weakly and
    // checked.
    QPointer<TableTabModel> self(this);
    QPointer<TabContext> app = m_app;
    if (!app)
        co_return;
    // A failed lookup keeps what was known; a composite key is then refused
    // by the server when a statement compares it.
    try {
        LiteralTypes types = co_await app->db().literalTypes(m_ref);
        if (self)
            m_literalTypes = std::move(types);
    } catch (...) {
    }
}

QCoro::Task<bool> TableTabModel::reloadColumnList()
{
    QPointer<TableTabModel> self(this);
    // readStructure() stores its own error; this only reports whether the column list was
    // replaced.
    const bool ok = co_await m_structure->readStructure();
    if (!self || !ok || !m_structure->structure())
        co_return false;
    setColumnInfos(columnInfosOf(*m_structure->structure()));
    setColumnsOutOfDate(false);
    co_return true;
}

void TableTabModel::discardPending()
{
    if (discardRefusal())
        return;
    // Read before the discard empties the staged edits.
    const bool rowsPredateKey = m_rowEdits.outlivedKey();
    m_rowEdits.discardPending();
    // Edits staged before an apply changed the key kept the rows of then
    // on screen; the new key finds its rows among the table's rows now.
    if (rowsPredateKey)
        load(true);
}

void TableTabModel::endOpenEdits()
{
    Q_EMIT openEditsEndRequested();
}

std::optional<InterfaceText> TableTabModel::editRefusal() const
{
    if (std::optional<InterfaceText> refusal = stagingRefusal())
        return refusal;
    if (isEditable())
        return std::nullopt;
    return notEditableReason();
}

std::optional<InterfaceText> TableTabModel::rowsReplaceRefusal() const
{
    // Only staged edits refuse; with none the rows may always be read again.
    if (!hasPending())
        return std::nullopt;
    return InterfaceText { QStringLiteral("Commit or discard the staged changes first: sorting, filtering or "
                                          "reloading reads the rows again"),
        QStringLiteral("请先提交或放弃暂存的修改：排序、过滤或重新加载会重新读取数据行") };
}

bool TableTabModel::rowsMayBeReplaced()
{
    // An open editor's text becomes a staged edit here, which can turn a free reload into a
    // refused one.
    endOpenEdits();
    return !rowsReplaceRefusal();
}

void TableTabModel::refresh()
{
    if (!rowsMayBeReplaced())
        return;
    // Back to the table's rows: what a statement of the SQL bar said goes
    // with its result.
    setServerMessages(StatementMessages());
    load(true);
}

void TableTabModel::addFilter(const FilterClause &filter)
{
    if (!rowsMayBeReplaced())
        return;
    m_filters.append(filter);
    Q_EMIT filtersChanged();
    load(true);
}

void TableTabModel::removeFilter(const QUuid &id)
{
    if (!rowsMayBeReplaced())
        return;
    // An unknown id removes nothing but the rows are still read again.
    m_filters.removeIf([&id](const FilterClause &clause) { return clause.id == id; });
    Q_EMIT filtersChanged();
    load(true);
}

void TableTabModel::toggleSort(const QString &columnName)
{
    if (!rowsMayBeReplaced())
        return;
    // Cycle: a new column sorts ascending, the same ascending column turns descending, a
    // descending one leaves next empty and so clears the sort.
    std::optional<SortState> next;
    if (m_sort && m_sort->columnName == columnName) {
        if (m_sort->ascending)
            next = SortState{columnName, false};
    } else {
        next = SortState{columnName, true};
    }
    setSort(next);
    if (m_isCustomResult)
        applyLocalSort();
    else
        load(true);
}

void TableTabModel::applyLocalSort()
{
    // A permutation over the stored rows: the result itself is not copied.
    const QStringList names = shownColumns();
    // -1 when there is no sort or its column is not shown, which resets to the stored order.
    const qsizetype column = m_sort ? names.indexOf(m_sort->columnName) : -1;
    if (column < 0)
        m_loaded.setOrder({});
    else
        m_loaded.setOrder(LocalSort::order(m_loaded.stored(), int(column), m_sort->ascending,
                                           size_t(column) < m_loaded.columnTypes().size()
                                               ? m_loaded.columnTypes()[size_t(column)].baseOid
                                               : 0));
    Q_EMIT rowsChanged();
    Q_EMIT displayRowsReset();
}

void TableTabModel::setServerMessages(StatementMessages messages)
{
    // Unlike the publish setters, this skips the signal when both old and new messages are empty.
    if (messages.isEmpty() && m_serverMessages.isEmpty())
        return;
    m_serverMessages = std::move(messages);
    Q_EMIT serverMessagesChanged();
}

void TableTabModel::runSQL()
{
    // Ignored without a context or while any load, including a running statement, is under way.
    if (!m_app || isLoading())
        return;
    const QString sql = m_sqlText.trimmed();
    if (sql.isEmpty())
        return;
    // The unchanged current SELECT goes through refresh(), so staged edits can refuse it.
    if (sqlBarReloads(sql)) {
        refresh();
        return;
    }
    m_rowLoader.runStatement(sql);
}

bool TableTabModel::sqlBarReloads(const QString &trimmed) const
{
    return trimmed == currentSQL() && !m_isCustomResult;
}

bool TableTabModel::runSQLDropsEdits(const QString &sql) const
{
    const QString trimmed = sql.trimmed();
    // True only when staged edits exist, a context is present and the text is non-empty and not
    // the reloading SELECT.
    return hasPending() && m_app && !trimmed.isEmpty() && !sqlBarReloads(trimmed);
}

// ---- Structure apply --------------------------------------------------------

QCoro::Task<bool> TableTabModel::adoptAppliedStructure()
{
    QPointer<TableTabModel> self(this);
    QPointer<TabContext> app = m_app;
    const TableRef ref = m_ref;
    // Copied before readStructure() replaces the model's structure, so the key's column types can
    // be compared across the apply.
    const std::optional<StructureInfo> structureBefore = m_structure->structure();
    // Set once the structure is read: whether the staged edits can still be
    // addressed is decided first, so the key's change shows with it.
    std::optional<QStringList> key;
    if (app) {
        try {
            // A failed lookup leaves key empty; keyAfter then falls back to the current key.
            key = co_await app->db().primaryKeyColumns(ref);
        } catch (...) {
        }
        if (!self)
            co_return false;
        co_await readLiteralTypes();
        if (!self)
            co_return false;
    }
    if (app) {
        try {
            // A failed lookup keeps the previous foreign keys.
            QHash<QString, FKTarget> fks = co_await app->db().foreignKeys(ref);
            if (!self)
                co_return false;
            setFkTargets(std::move(fks));
        } catch (...) {
        }
        if (!self)
            co_return false;
    }

    const bool structureRead = co_await m_structure->readStructure();
    if (!self)
        co_return false;
    // Staged changes and deletions find their rows by the key's values as
    // loaded: under another key, or a key column of another type, they
    // might find none, or other rows.
    const QStringList keyAfter = key.value_or(m_pkColumns);
    if (keyAfter != m_pkColumns
        || (structureBefore && structureRead
            && m_structure->structure()->dataTypesOf(keyAfter) != structureBefore->dataTypesOf(keyAfter)))
        m_rowEdits.keyChanged();
    // Only an answered lookup replaces the key; a failed one keeps the old key and any earlier
    // failure text.
    if (key)
        setPkColumns(std::move(*key));

    // The rows are read with SELECT *, so a changed column list must be read
    // again together with the rows, or values land under the wrong names.
    bool reloadRows = false;
    if (structureRead && m_structure->structure()) {
        const QList<ColumnInfo> infos = columnInfosOf(*m_structure->structure());
        const bool namesChanged = namesOf(infos) != columns();
        // A custom result is never reloaded: when the names changed and rows are shown without
        // their own column names, the old names are pinned as resultColumns so values stay under
        // the names they were read with.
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
            // Same names with staged edits: only the column details are refreshed, with no reload.
            setColumnInfos(infos);
        }
    } else if (!m_isCustomResult) {
        // Structure unreadable while browsing: marked out of date, with rows reloaded only when no
        // edits are staged.
        setColumnsOutOfDate(true);
        reloadRows = !hasPending();
    }
    // The caller reloads only after it stops applying.
    co_return reloadRows;
}
