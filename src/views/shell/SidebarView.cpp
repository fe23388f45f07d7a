/*
 * Builds the sidebar panel: a header with the search field, a stacked body showing either the
 * schema tree or an empty-state message, and a status bar. Schema and search changes lead to
 * rebuild, which feeds the model through setTree and then reapplies remembered expansion: the
 * collapsed schema names and the expanded table keys, both mirrored to the application state.
 * Expansion signals from the tree update those sets, except while restoreExpansion or
 * setSectionExpanded set m_restoringExpansion. A chosen row either toggles a section or asks the
 * application state to open the table on that row's page.
 */
#include "views/shell/SidebarView.h"

#include "viewmodels/AppState.h"
#include "views/shell/SidebarHeader.h"
#include "views/shell/SidebarRowDelegate.h"
#include "views/shell/SidebarStatusBar.h"
#include "views/shell/SidebarTree.h"
#include "views/shell/SidebarTreeModel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QVBoxLayout>

using SymbolIcon::Symbol;

SidebarView::SidebarView(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The header comes before buildBody, which sets the tab order from its search field.
    m_header = new SidebarHeader(app, this);
    // Down in the search field goes on into the list; Return opens the first
    // table it keeps.
    m_header->searchField()->installEventFilter(this);
    QObject::connect(m_header->searchField(), &QLineEdit::returnPressed, this, &SidebarView::openFirstMatch);
    // A new search changes every row position, so the place is not kept.
    QObject::connect(m_header, &SidebarHeader::searchChanged, this, [this] { rebuild(false); });
    stack->addWidget(m_header);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    buildBody(stack);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    m_statusBar = new SidebarStatusBar(app, this);
    stack->addWidget(m_statusBar);

    // A reloaded schema keeps the reader's scroll and current row.
    QObject::connect(app, &AppState::schemaChanged, this, [this] { rebuild(true); });
    QObject::connect(app, &AppState::schemaLoadingChanged, this, &SidebarView::refreshBody);
    QObject::connect(app, &AppState::activeConfigChanged, this, &SidebarView::onActiveConfigChanged);
    QObject::connect(app, &AppState::languageChanged, this, &SidebarView::retranslate);

    // Remembering the database lets onActiveConfigChanged reload expansion only when the database
    // really changes.
    m_lastDatabase = app->activeConfig() ? std::optional<QString>(app->activeConfig()->database) : std::nullopt;
    retranslate();
    m_collapsed = app->collapsedSchemas();
    storeCollapsed();
    m_expandedTables = app->expandedTables();
    // First fill; nothing is shown yet, so there is no place to keep.
    rebuild(false);
}

SidebarView::~SidebarView() = default;

void SidebarView::buildBody(QVBoxLayout *stack)
{
    m_body = new QStackedWidget(this);

    // The model comes first because the tree takes it in its constructor.
    m_model = new SidebarTreeModel(m_app, this);
    // A little room above the first row and below the last.
    m_listPage = new QWidget(m_body);
    auto *listLayout = new QVBoxLayout(m_listPage);
    // 4 pixels above the first row, 8 below the last.
    listLayout->setContentsMargins(0, 4, 0, 8);
    m_tree = new SidebarTree(m_model, m_listPage);
    listLayout->addWidget(m_tree);
    m_tree->setObjectName(QStringLiteral("schemaList"));
    // These signals also fire for expansion set in code; onExpansionChanged drops the ones raised
    // while expansion is being restored.
    QObject::connect(m_tree, &SidebarTree::expanded, this, [this](const QModelIndex &index) {
        onExpansionChanged(index, true);
    });
    QObject::connect(m_tree, &SidebarTree::collapsed, this, [this](const QModelIndex &index) {
        onExpansionChanged(index, false);
    });
    QObject::connect(m_tree, &SidebarTree::rowChosen, this, &SidebarView::chooseRow);
    m_body->addWidget(m_listPage);
    // Tab moves from the search field straight to the list.
    QWidget::setTabOrder(m_header->searchField(), m_tree);

    m_emptyState = new QWidget(m_body);
    m_emptyState->setObjectName(QStringLiteral("sidebarEmptyState"));
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *tray = new QLabel(m_emptyState);
    tray->setPixmap(SymbolIcon::pixmap(Symbol::Tray, ViewStyle::title2Size + 3, SymbolIcon::tertiaryColor()));
    empty->addWidget(tray, 0, Qt::AlignHCenter);
    m_emptyTitle = ViewStyle::plainLabel({}, m_emptyState);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    ViewStyle::setFont(m_emptyTitle, ViewStyle::calloutSize);
    ViewStyle::setTextColor(m_emptyTitle, SymbolIcon::secondaryColor());
    empty->addWidget(m_emptyTitle);
    m_emptyHint = ViewStyle::plainLabel({}, m_emptyState);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    ViewStyle::setFont(m_emptyHint, ViewStyle::captionSize);
    ViewStyle::setTextColor(m_emptyHint, SymbolIcon::tertiaryColor());
    empty->addWidget(m_emptyHint);
    empty->addStretch(1);
    m_body->addWidget(m_emptyState);

    // Stretch 1 gives the body all leftover height; header and status bar keep their own.
    stack->addWidget(m_body, 1);
}

// Copies only the matching tables into new groups, by the same rule the model's setTree uses, and
// drops groups left empty; an empty search returns the list as given.
QList<SchemaGroup> SidebarView::filterSchema(const QList<SchemaGroup> &schema, const QString &search)
{
    if (search.isEmpty())
        return schema;
    QList<SchemaGroup> result;
    for (const SchemaGroup &group : schema) {
        SchemaGroup kept { group.name, {} };
        for (const TableInfo &table : group.tables)
            if (SidebarTreeModel::matches(table, search))
                kept.tables.append(table);
        if (!kept.tables.isEmpty())
            result.append(kept);
    }
    return result;
}

QList<SchemaGroup> SidebarView::filteredSchema() const
{
    // An empty list once the application state is gone.
    return m_app ? filterSchema(m_app->schema(), searchText()) : QList<SchemaGroup>();
}

QString SidebarView::searchText() const
{
    return m_header->searchText();
}

void SidebarView::setSearchText(const QString &text)
{
    m_header->setSearchText(text);
}

QLineEdit *SidebarView::searchField() const
{
    return m_header->searchField();
}

QToolButton *SidebarView::clearSearchButton() const
{
    return m_header->clearSearchButton();
}

QToolButton *SidebarView::databaseButton() const
{
    return m_header->databaseButton();
}

QMenu *SidebarView::databaseMenu() const
{
    return m_header->databaseMenu();
}

QToolButton *SidebarView::refreshButton() const
{
    return m_statusBar->refreshButton();
}

QToolButton *SidebarView::disconnectButton() const
{
    return m_statusBar->disconnectButton();
}

QToolButton *SidebarView::updateButton() const
{
    return m_statusBar->updateButton();
}

void SidebarView::setSectionExpanded(const QString &schema, bool expanded)
{
    // The remembered set changes first, so a section that the search hides now keeps this state
    // for the next rebuild.
    if (expanded)
        m_collapsed.remove(schema);
    else
        m_collapsed.insert(schema);
    storeCollapsed();
    // Raised so the expansion signals below don't write the set a second time; the rollback lowers
    // it on leaving.
    QScopedValueRollback<bool> restoring(m_restoringExpansion, true);
    for (int s = 0; s < m_model->rowCount(); ++s) {
        const QModelIndex section = m_model->index(s, 0);
        if (m_model->schemaName(section) == schema)
            m_tree->setExpanded(section, expanded);
    }
}

bool SidebarView::isTableExpanded(const QString &tableKey) const
{
    // A table that the search hides has no row and counts as closed.
    const QModelIndex index = m_model->tableIndex(tableKey);
    return index.isValid() && m_tree->isExpanded(index);
}

void SidebarView::setTableExpanded(const QString &tableKey, bool expanded)
{
    const QModelIndex index = m_model->tableIndex(tableKey);
    // Does nothing for a hidden table; otherwise the tree's expanded or collapsed signal reaches
    // onExpansionChanged, which records the key.
    if (index.isValid())
        m_tree->setExpanded(index, expanded);
}

void SidebarView::reloadCollapsed()
{
    if (!m_app)
        return;
    // Both sets are read fresh from the application state, then the tree is rebuilt with them.
    m_collapsed = m_app->collapsedSchemas();
    storeCollapsed();
    m_expandedTables = m_app->expandedTables();
    rebuild(false);
}

void SidebarView::storeCollapsed()
{
    if (m_app)
        m_app->setCollapsedSchemas(m_collapsed);
}

void SidebarView::rebuild(bool keepPlace)
{
    if (!m_app)
        return;
    // A reload of the same tree keeps the reader's place: the scroll position
    // and, in the focused list, the current row.
    const int scroll = m_tree->verticalScrollBar()->value();
    const QModelIndex current = m_tree->currentIndex();
    // The current row is remembered by table key and page, because the reset invalidates every
    // index; a section row gives an empty key and no page, so it isn't restored.
    const QString currentKey = current.isValid() ? current.data(SidebarTreeModel::TableKeyRole).toString() : QString();
    const std::optional<TablePage> currentPage = m_model->page(current);

    // Rows are inset 10 pixels in flat mode and 4 otherwise.
    m_tree->rowDelegate()->setSideMargin(ViewStyle::flatMode() ? 10 : 4);
    m_model->setTree(m_app->schema(), searchText());
    restoreExpansion();

    if (keepPlace) {
        // NoUpdate moves only the current row; the tree selects nothing anyway.
        if (const QModelIndex table = m_model->tableIndex(currentKey); table.isValid() && currentPage)
            m_tree->selectionModel()->setCurrentIndex(
                m_model->pageIndex(table, *currentPage), QItemSelectionModel::NoUpdate);
        // Laying the items out first gives the scroll bar the new rows' range; set before that,
        // the old value would be clamped to a stale range.
        m_tree->doItemsLayout();
        m_tree->verticalScrollBar()->setValue(scroll);
    }
    // Chooses between the list and the empty-state message.
    refreshBody();
}

void SidebarView::restoreExpansion()
{
    // Raised so the expands below aren't taken for the user's.
    QScopedValueRollback<bool> restoring(m_restoringExpansion, true);
    for (int s = 0; s < m_model->rowCount(); ++s) {
        const QModelIndex section = m_model->index(s, 0);
        const QString schema = m_model->schemaName(section);
        // Sections open by default; only remembered names stay closed.
        if (!m_collapsed.contains(schema))
            m_tree->expand(section);
        // With no remembered tables, the table pass is skipped.
        if (m_expandedTables.isEmpty())
            continue;
        // Only a section that some remembered key names can hold one.
        const QString prefix = schema + QLatin1Char('.');
        if (std::none_of(m_expandedTables.cbegin(), m_expandedTables.cend(),
                [&prefix](const QString &key) { return key.startsWith(prefix); }))
            continue;
        // Tables in a closed section are opened too, so they show open once the section opens.
        for (int t = 0, count = m_model->rowCount(section); t < count; ++t) {
            const QModelIndex table = m_model->index(t, 0, section);
            if (m_expandedTables.contains(SidebarTreeModel::tableKey(m_model->table(table)->ref)))
                m_tree->expand(table);
        }
    }
}

void SidebarView::onExpansionChanged(const QModelIndex &index, bool expanded)
{
    // Expansion done by restoring, or after the application state is gone, is not recorded.
    if (m_restoringExpansion || !m_app)
        return;
    switch (m_model->rowKind(index)) {
    case SidebarTreeModel::RowKind::Schema:
        if (expanded)
            m_collapsed.remove(m_model->schemaName(index));
        else
            m_collapsed.insert(m_model->schemaName(index));
        storeCollapsed();
        break;
    case SidebarTreeModel::RowKind::Table: {
        const QString key = SidebarTreeModel::tableKey(m_model->table(index)->ref);
        if (expanded)
            m_expandedTables.insert(key);
        else
            m_expandedTables.remove(key);
        // The table set goes to the application state key by key, the schema set whole through
        // storeCollapsed.
        m_app->setTableExpanded(key, expanded);
        break;
    }
    // Link rows have no children to open.
    case SidebarTreeModel::RowKind::Page:
        break;
    }
}

void SidebarView::chooseRow(const QModelIndex &index)
{
    if (!m_app || !index.isValid())
        return;
    if (m_model->rowKind(index) == SidebarTreeModel::RowKind::Schema) {
        // A section row toggles instead of opening anything; the tree's signal then records the
        // new state.
        m_tree->setExpanded(index, !m_tree->isExpanded(index));
        return;
    }
    // A copy: opening the table may change what the model holds.
    const TableInfo table = *m_model->table(index);
    // page() has a value for every table and link row, the only kinds that reach here.
    m_app->openTable(table, *m_model->page(index));
}

void SidebarView::openFirstMatch()
{
    if (!m_app)
        return;
    // Prefers the first table in an open section, then falls back to the first table of any
    // section, open or not.
    QModelIndex first = m_tree->firstTable();
    // index() is invalid for a section with no tables, so the loop moves on.
    for (int s = 0; !first.isValid() && s < m_model->rowCount(); ++s)
        first = m_model->index(0, 0, m_model->index(s, 0));
    if (first.isValid())
        chooseRow(first);
}

bool SidebarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header->searchField() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        // Down goes on into the list, at its first table (the first match).
        QModelIndex first = m_tree->firstTable();
        // With no table in an open section, lands on the first section row.
        if (!first.isValid())
            first = m_model->index(0, 0);
        // Only while the list is shown, not the empty-state page.
        if (first.isValid() && m_tree->isVisible()) {
            m_tree->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
            m_tree->setFocus(Qt::TabFocusReason);
            // Returning true keeps the search field from handling Down as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::refreshBody()
{
    if (!m_app)
        return;
    // The empty state shows only with no schema and no load in progress; a search that keeps
    // nothing still shows the empty list.
    const bool empty = m_app->schema().isEmpty() && !m_app->schemaLoading();
    m_body->setCurrentWidget(empty ? m_emptyState : m_listPage);
}

QStringList SidebarView::sectionHeaders() const
{
    QStringList headers;
    for (int s = 0; s < m_model->rowCount(); ++s)
        headers << m_model->index(s, 0).data().toString();
    return headers;
}

QStringList SidebarView::visibleTableKeys() const
{
    QStringList keys;
    for (int s = 0; s < m_model->rowCount(); ++s) {
        const QModelIndex section = m_model->index(s, 0);
        // Closed sections are skipped; an open section lists all its tables, whatever their own
        // expansion.
        if (!m_tree->isExpanded(section))
            continue;
        for (int t = 0, count = m_model->rowCount(section); t < count; ++t)
            keys << SidebarTreeModel::tableKey(m_model->table(m_model->index(t, 0, section))->ref);
    }
    return keys;
}

bool SidebarView::showsEmptyState() const
{
    return m_body->currentWidget() == m_emptyState;
}

void SidebarView::chooseDatabase(const QString &name)
{
    m_header->chooseDatabase(name);
}

void SidebarView::onActiveConfigChanged()
{
    if (!m_app)
        return;
    const std::optional<QString> database
        = m_app->activeConfig() ? std::optional<QString>(m_app->activeConfig()->database) : std::nullopt;
    // A change between no connection and a connection counts as a change too.
    if (database != m_lastDatabase) {
        m_lastDatabase = database;
        // The tree arrives before the new connection is active, so it was
        // shown with the other database's memory.
        reloadCollapsed();
    }
}

void SidebarView::retranslate()
{
    if (!m_app)
        return;
    const AppLanguage lang = m_app->language();
    m_emptyTitle->setText(
        Language::pick(lang, QStringLiteral("No tables in this database"), QStringLiteral("该数据库没有表")));
    m_emptyHint->setText(Language::pick(lang, QStringLiteral("Use the database dropdown above to switch"),
        QStringLiteral("点击上方数据库名可切换到其他数据库")));
}
