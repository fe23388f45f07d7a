/*
 * Builds the sidebar's column from top to bottom: a database switcher in a draggable top bar, a
 * table search, a stack holding the schema tree or an empty-state message, and a status bar with
 * update, language, refresh and disconnect buttons. Every schema change and every change of the
 * search text calls rebuild. rebuild hands the schema and search text to the tree model, then
 * reapplies expansion from two remembered sets: collapsed schema sections, and expanded tables
 * keyed "schema.table". Expansion signals from the tree update those sets and the app state.
 * m_restoringExpansion keeps this code's own expand calls from being recorded as the user's.
 */
#include "views/SidebarView.h"

#include "viewmodels/AppState.h"
#include "views/KeyText.h"
#include "views/LanguageMenuButton.h"
#include "views/ProgressSpinner.h"
#include "views/StagedWorkPrompt.h"
#include "views/ElidedLabel.h"
#include "views/SidebarRowDelegate.h"
#include "views/SidebarTree.h"
#include "views/SidebarTreeModel.h"
#include "views/SymbolIcon.h"
#include "views/UpdateLink.h"
#include "views/ViewStyle.h"
#include "views/WindowDragHandle.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using SymbolIcon::Symbol;

namespace {

// The rounded, faintly filled field behind the search row; while the search
// field has the keyboard focus, an accent ring around it shows where typing
// goes (the borderless field itself shows only its caret).
class SearchBackground : public QWidget
{
public:
    using QWidget::QWidget;

    // The field's focus changes are watched, since the background only repaints on its own events
    // otherwise.
    void watchFocusOf(QWidget *field)
    {
        m_field = field;
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Focus entering or leaving the field repaints the background, adding or removing the
        // ring. The event itself still goes on to the field.
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = palette().color(QPalette::WindowText);
        // The fill is the text colour at 7% opacity, so it reads as a faint shade in light and
        // dark palettes alike.
        fill.setAlphaF(0.07);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        if (m_field && m_field->hasFocus()) {
            p.setPen(QPen(SymbolIcon::accentColor(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }

private:
    QWidget *m_field = nullptr;
};

// Draws an accent ring around a button while it has the keyboard focus: the
// style's own mark for a flat tool button is a faint tint that is easy to
// miss. The button paints itself first; the ring goes on top.
class FocusRing : public QObject
{
public:
    using QObject::QObject;

    static void install(QWidget *widget)
    {
        // One filter object, parented to the application, is created on the first install and
        // shared by every button.
        static FocusRing *ring = new FocusRing(qApp);
        widget->installEventFilter(ring);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // m_painting lets the resent paint event below pass straight to the widget instead of
        // looping back into this filter.
        if (event->type() != QEvent::Paint || m_painting)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        m_painting = true;
        // The button paints itself first through the same event, so the ring drawn afterwards sits
        // on top.
        QCoreApplication::sendEvent(widget, event);
        m_painting = false;
        if (widget->hasFocus()) {
            QPainter p(widget);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(SymbolIcon::accentColor(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        // Returning true stops Qt from delivering the already handled paint event a second time.
        return true;
    }

private:
    bool m_painting = false;
};

// Every status-bar button has a flat 14-pixel icon in the given colour.
QToolButton *iconButton(Symbol symbol, const QColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, 14, color));
    button->setIconSize(QSize(14, 14));
    return button;
}

} // namespace

SidebarView::SidebarView(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The order of these calls is the order of the parts from top to bottom.
    buildTopBar(stack);
    buildSearch(stack);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    buildBody(stack);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    buildStatusBar(stack);

    // A new schema keeps the reader's place (scroll and current row). A change of the loading
    // state only updates the spinner and which body page is shown.
    QObject::connect(app, &AppState::schemaChanged, this, [this] { rebuild(true); });
    QObject::connect(app, &AppState::schemaLoadingChanged, this, [this] {
        refreshLoading();
        refreshBody();
    });
    QObject::connect(app, &AppState::activeConfigChanged, this, &SidebarView::onActiveConfigChanged);
    QObject::connect(app, &AppState::availableDatabasesChanged, this, &SidebarView::refreshDatabaseMenu);
    QObject::connect(app, &AppState::availableUpdateChanged, this, &SidebarView::refreshUpdate);
    QObject::connect(app, &AppState::languageChanged, this, &SidebarView::retranslate);
    QObject::connect(app, &AppState::sidebarSearchPresentedChanged, this, &SidebarView::onSearchPresented);

    // The database name at construction is the baseline; onActiveConfigChanged reloads the
    // expansion memory only when it differs.
    m_lastDatabase = app->activeConfig() ? std::optional<QString>(app->activeConfig()->database) : std::nullopt;
    refreshDatabase();
    refreshDatabaseMenu();
    refreshStatus();
    refreshLoading();
    retranslate();
    // The collapsed sections and expanded tables are read from the app state before the first
    // rebuild, so the first tree opens as remembered.
    m_collapsed = app->collapsedSchemas();
    storeCollapsed();
    m_expandedTables = app->expandedTables();
    rebuild(false);
}

SidebarView::~SidebarView() = default;

void SidebarView::buildTopBar(QVBoxLayout *stack)
{
    // The bar is a WindowDragHandle, so the window can be dragged by the space beside the
    // switcher.
    auto *bar = new WindowDragHandle(this);
    bar->setObjectName(QStringLiteral("sidebarTopBar"));
    auto *row = new QHBoxLayout(bar);
    // The native window frame carries the window buttons, so the switcher
    // lines up with the tab bar beside it (the same height).
    bar->setFixedHeight(36);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);

    m_databaseButton = new QToolButton(bar);
    m_databaseButton->setObjectName(QStringLiteral("databaseSwitcher"));
    m_databaseButton->setAutoRaise(true);
    m_databaseButton->setPopupMode(QToolButton::InstantPopup);
    // The style sheet hides the button's own menu arrow. The chevron label added below marks the
    // menu instead.
    m_databaseButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // The button's face is its own layout of icon, name and chevron. layoutDatabaseName fits the
    // name into what is left.
    auto *label = new QHBoxLayout(m_databaseButton);
    label->setContentsMargins(2, 2, 2, 2);
    label->setSpacing(6);
    auto *icon = new QLabel(m_databaseButton);
    icon->setPixmap(SymbolIcon::pixmap(Symbol::Database, 14, SymbolIcon::secondaryColor()));
    m_databaseIcon = icon;
    m_databaseName = ViewStyle::plainLabel({}, m_databaseButton);
    m_databaseName->setObjectName(QStringLiteral("databaseName"));
    ViewStyle::setFont(m_databaseName, ViewStyle::bodySize, QFont::Medium);
    auto *chevron = new QLabel(m_databaseButton);
    chevron->setObjectName(QStringLiteral("databaseChevron"));
    chevron->setPixmap(SymbolIcon::pixmap(Symbol::ChevronUpDown, 9, SymbolIcon::secondaryColor()));
    m_databaseChevron = chevron;
    for (QWidget *part :
        { static_cast<QWidget *>(icon), static_cast<QWidget *>(m_databaseName), static_cast<QWidget *>(chevron) }) {
        // The labels let mouse events through, so a click anywhere on the face opens the menu.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    FocusRing::install(m_databaseButton);
    m_databaseMenu = new QMenu(m_databaseButton);
    m_databaseButton->setMenu(m_databaseMenu);
    row->addWidget(m_databaseButton);
    row->addStretch(1);
    stack->addWidget(bar);
}

void SidebarView::buildSearch(QVBoxLayout *stack)
{
    auto *outer = new QWidget(this);
    auto *outerLayout = new QHBoxLayout(outer);
    // The search row has 10 pixels at the sides and 8 below, above the divider.
    outerLayout->setContentsMargins(10, 0, 10, 8);
    auto *field = new SearchBackground(outer);
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(7, 5, 7, 5);
    row->setSpacing(5);
    auto *glass = new QLabel(field);
    glass->setPixmap(SymbolIcon::pixmap(Symbol::MagnifyingGlass, 11, SymbolIcon::secondaryColor()));
    row->addWidget(glass);
    m_searchField = new QLineEdit(field);
    m_searchField->setObjectName(QStringLiteral("tableSearch"));
    m_searchField->setFrame(false);
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    ViewStyle::setFont(m_searchField, 12);
    field->watchFocusOf(m_searchField);
    // The sidebar filters the field's keys so that Down can move into the list; see eventFilter.
    m_searchField->installEventFilter(this);
    // Return opens the first table that matches, as openFirstMatch finds it.
    QObject::connect(m_searchField, &QLineEdit::returnPressed, this, &SidebarView::openFirstMatch);
    row->addWidget(m_searchField, 1);
    m_clearSearch = new QToolButton(field);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setIcon(SymbolIcon::icon(Symbol::XMarkCircleFill, 10, SymbolIcon::secondaryColor()));
    m_clearSearch->setIconSize(QSize(10, 10));
    m_clearSearch->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    // Escape clears the field from the keyboard; Tab goes from the field
    // straight on to the list.
    m_clearSearch->setFocusPolicy(Qt::NoFocus);
    m_clearSearch->hide();
    QObject::connect(m_clearSearch, &QToolButton::clicked, this, [this] { setSearchText(QString()); });
    row->addWidget(m_clearSearch);
    // Escape in the search field clears it, as the clear button does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_searchField);
    escape->setContext(Qt::WidgetShortcut);
    QObject::connect(escape, &QShortcut::activated, this, [this] { setSearchText(QString()); });
    // Each keystroke rebuilds the tree for the new text. The clear button shows only while there
    // is text.
    QObject::connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clearSearch->setVisible(!text.isEmpty());
        rebuild(false);
    });
    outerLayout->addWidget(field);
    stack->addWidget(outer);
}

void SidebarView::buildBody(QVBoxLayout *stack)
{
    m_body = new QStackedWidget(this);

    m_model = new SidebarTreeModel(m_app, this);
    // A little room above the first row and below the last.
    m_listPage = new QWidget(m_body);
    auto *listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 4, 0, 8);
    m_tree = new SidebarTree(m_model, m_listPage);
    listLayout->addWidget(m_tree);
    m_tree->setObjectName(QStringLiteral("schemaList"));
    // The tree's expand and collapse signals feed the remembered sets through onExpansionChanged.
    QObject::connect(m_tree, &SidebarTree::expanded, this, [this](const QModelIndex &index) {
        onExpansionChanged(index, true);
    });
    QObject::connect(m_tree, &SidebarTree::collapsed, this, [this](const QModelIndex &index) {
        onExpansionChanged(index, false);
    });
    QObject::connect(m_tree, &SidebarTree::rowChosen, this, &SidebarView::chooseRow);
    m_body->addWidget(m_listPage);
    // Tab from the search field goes straight to the schema list.
    QWidget::setTabOrder(m_searchField, m_tree);

    m_emptyState = new QWidget(m_body);
    m_emptyState->setObjectName(QStringLiteral("sidebarEmptyState"));
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *tray = new QLabel(m_emptyState);
    // The tray icon is sized from the title2 text size plus 3.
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

    stack->addWidget(m_body, 1);
}

void SidebarView::buildStatusBar(QVBoxLayout *stack)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("statusBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);

    auto *dot = new QLabel(bar);
    dot->setPixmap(SymbolIcon::pixmap(Symbol::CircleFill, 8, QColor(0x34, 0xC7, 0x59)));
    row->addWidget(dot);
    m_connectionName = new ElidedLabel({}, bar);
    m_connectionName->setObjectName(QStringLiteral("connectionName"));
    // The ignored horizontal policy lets the name give up width to the buttons beside it.
    m_connectionName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_connectionName->setFullTextToolTip(ElidedLabel::FullTextToolTip::WhenElided);
    ViewStyle::setFont(m_connectionName, ViewStyle::captionSize + 1);
    row->addWidget(m_connectionName, 1);

    m_updateButton = iconButton(Symbol::UpdateArrow, SymbolIcon::accentColor(), bar);
    m_updateButton->setObjectName(QStringLiteral("updateLink"));
    QObject::connect(m_updateButton, &QToolButton::clicked, this, [this] {
        // Without an offered update the click does nothing.
        if (!m_app || !m_app->availableUpdate())
            return;
        UpdateLink::open(m_app->availableUpdate()->url);
    });
    row->addWidget(m_updateButton);

    m_languageButton = new LanguageMenuButton(m_app, bar);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    row->addWidget(m_languageButton);

    m_refreshButton = iconButton(Symbol::ArrowClockwise, palette().color(QPalette::WindowText), bar);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    auto *spinnerLayout = new QHBoxLayout(m_refreshButton);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    // The spinner lives inside the refresh button and stands in for its icon while the schema
    // loads; see refreshLoading.
    m_refreshSpinner = new ProgressSpinner(11, m_refreshButton);
    m_refreshSpinner->setObjectName(QStringLiteral("refreshSpinner"));
    spinnerLayout->addWidget(m_refreshSpinner, 0, Qt::AlignCenter);
    m_refreshSpinner->hide();
    QObject::connect(m_refreshButton, &QToolButton::clicked, this, [this] {
        if (m_app)
            m_app->refreshSchema();
    });
    row->addWidget(m_refreshButton);

    m_disconnectButton = iconButton(Symbol::XMarkCircle, palette().color(QPalette::WindowText), bar);
    m_disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    QObject::connect(m_disconnectButton, &QToolButton::clicked, this, [this] {
        // The guarded copy lets the callback, which may run after the prompt closes, check that
        // the app state still exists.
        const QPointer<AppState> app = m_app;
        // The disconnect runs only through the callback handed to StagedWorkPrompt::ask.
        StagedWorkPrompt::ask(app, {}, window(), [app] {
            if (app)
                app->disconnect();
        });
    });
    row->addWidget(m_disconnectButton);

    for (QWidget *button : { static_cast<QWidget *>(m_updateButton), static_cast<QWidget *>(m_languageButton),
             static_cast<QWidget *>(m_refreshButton), static_cast<QWidget *>(m_disconnectButton) })
        FocusRing::install(button);

    stack->addWidget(bar);
}

QList<SchemaGroup> SidebarView::filterSchema(const QList<SchemaGroup> &schema, const QString &search)
{
    // An empty search keeps the whole schema.
    if (search.isEmpty())
        return schema;
    QList<SchemaGroup> result;
    for (const SchemaGroup &group : schema) {
        // A group keeps its name and only its matching tables. A group with no match is dropped,
        // so its header does not show. For example, searching "user" in a schema with "users" and
        // "orders" keeps just "users".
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
    return m_app ? filterSchema(m_app->schema(), searchText()) : QList<SchemaGroup>();
}

QString SidebarView::searchText() const
{
    return m_searchField->text();
}

void SidebarView::setSearchText(const QString &text)
{
    m_searchField->setText(text);
}

void SidebarView::setSectionExpanded(const QString &schema, bool expanded)
{
    if (expanded)
        m_collapsed.remove(schema);
    else
        m_collapsed.insert(schema);
    storeCollapsed();
    // The set is already updated, so the flag keeps the tree's expand signals from recording the
    // change a second time. It reverts when the function returns.
    QScopedValueRollback<bool> restoring(m_restoringExpansion, true);
    for (int s = 0; s < m_model->rowCount(); ++s) {
        const QModelIndex section = m_model->index(s, 0);
        // Every section row with that schema name is set. A name not in the current tree changes
        // only the stored set.
        if (m_model->schemaName(section) == schema)
            m_tree->setExpanded(section, expanded);
    }
}

bool SidebarView::isTableExpanded(const QString &tableKey) const
{
    const QModelIndex index = m_model->tableIndex(tableKey);
    // A table not in the current tree, for example one filtered out by the search, counts as not
    // expanded.
    return index.isValid() && m_tree->isExpanded(index);
}

void SidebarView::setTableExpanded(const QString &tableKey, bool expanded)
{
    const QModelIndex index = m_model->tableIndex(tableKey);
    if (index.isValid())
        m_tree->setExpanded(index, expanded);
}

void SidebarView::reloadCollapsed()
{
    if (!m_app)
        return;
    // Both sets are taken again from the app state, then the tree is rebuilt with them.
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
    const QString currentKey = current.isValid() ? current.data(SidebarTreeModel::TableKeyRole).toString() : QString();
    const std::optional<TablePage> currentPage = m_model->page(current);

    // The flat style gives rows a 10-pixel side margin, the other style 4.
    m_tree->rowDelegate()->setSideMargin(ViewStyle::flatMode() ? 10 : 4);
    m_model->setTree(m_app->schema(), searchText());
    // The new rows take their expansion from the remembered sets.
    restoreExpansion();

    if (keepPlace) {
        // The current row comes back only if the same table is still in the tree and the old row
        // had a page. NoUpdate moves the current index without selecting it.
        if (const QModelIndex table = m_model->tableIndex(currentKey); table.isValid() && currentPage)
            m_tree->selectionModel()->setCurrentIndex(
                m_model->pageIndex(table, *currentPage), QItemSelectionModel::NoUpdate);
        // Laying out the items now gives the scroll bar its new range before the old value is put
        // back, so the value is not cut to a smaller range.
        m_tree->doItemsLayout();
        m_tree->verticalScrollBar()->setValue(scroll);
    }
    refreshBody();
}

void SidebarView::restoreExpansion()
{
    QScopedValueRollback<bool> restoring(m_restoringExpansion, true);
    for (int s = 0; s < m_model->rowCount(); ++s) {
        const QModelIndex section = m_model->index(s, 0);
        const QString schema = m_model->schemaName(section);
        // Sections open unless the user has collapsed them; absence from m_collapsed means
        // expanded.
        if (!m_collapsed.contains(schema))
            m_tree->expand(section);
        // With no remembered tables, the table scan is skipped for every section.
        if (m_expandedTables.isEmpty())
            continue;
        // Only a section that some remembered key names can hold one.
        const QString prefix = schema + QLatin1Char('.');
        if (std::none_of(m_expandedTables.cbegin(), m_expandedTables.cend(),
                [&prefix](const QString &key) { return key.startsWith(prefix); }))
            continue;
        for (int t = 0, count = m_model->rowCount(section); t < count; ++t) {
            const QModelIndex table = m_model->index(t, 0, section);
            if (m_expandedTables.contains(SidebarTreeModel::tableKey(m_model->table(table)->ref)))
                m_tree->expand(table);
        }
    }
}

void SidebarView::onExpansionChanged(const QModelIndex &index, bool expanded)
{
    // Expansion set by this code itself, and any change after the app state is gone, is not
    // recorded.
    if (m_restoringExpansion || !m_app)
        return;
    // A schema row updates the collapsed set. A table row updates the expanded set and the app
    // state's memory for the connection. A page row changes nothing.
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
        m_app->setTableExpanded(key, expanded);
        break;
    }
    case SidebarTreeModel::RowKind::Page:
        break;
    }
}

void SidebarView::chooseRow(const QModelIndex &index)
{
    if (!m_app || !index.isValid())
        return;
    // Choosing a schema header folds or unfolds it instead of opening anything.
    if (m_model->rowKind(index) == SidebarTreeModel::RowKind::Schema) {
        m_tree->setExpanded(index, !m_tree->isExpanded(index));
        return;
    }
    // A copy: opening the table may change what the model holds.
    const TableInfo table = *m_model->table(index);
    m_app->openTable(table, *m_model->page(index));
}

void SidebarView::openFirstMatch()
{
    if (!m_app)
        return;
    // The tree's first table comes first. Failing that, the loop takes the first child of the
    // first section that has one.
    QModelIndex first = m_tree->firstTable();
    for (int s = 0; !first.isValid() && s < m_model->rowCount(); ++s)
        first = m_model->index(0, 0, m_model->index(s, 0));
    if (first.isValid())
        chooseRow(first);
}

bool SidebarView::eventFilter(QObject *watched, QEvent *event)
{
    // Only Down in the search field is handled here. Other keys and objects go to the base class.
    if (watched == m_searchField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        // Down goes on into the list, at its first table (the first match).
        QModelIndex first = m_tree->firstTable();
        // With no table row, the first section header is used.
        if (!first.isValid())
            first = m_model->index(0, 0);
        // A hidden tree, for example while the empty state shows, keeps the key in the field.
        // Returning true consumes the key, so the field does not also act on it.
        if (first.isValid() && m_tree->isVisible()) {
            m_tree->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
            m_tree->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::refreshBody()
{
    if (!m_app)
        return;
    // The empty state shows only when there are no tables and no load is running. During a load
    // the list page stays, with the spinner in the status bar.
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
        // Tables of collapsed sections are not listed, since they are not on screen.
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
    if (!m_app || !m_app->activeConfig())
        return;
    // Choosing the database already in use does nothing.
    if (name == m_app->activeConfig()->database)
        return;
    // The new configuration copies the active one and changes only the database.
    ConnectionConfig other = *m_app->activeConfig();
    other.database = name;
    // A successful switch closes every tab: staged work is asked about first.
    const QPointer<AppState> app = m_app;
    StagedWorkPrompt::ask(app, {}, window(), [app, other] {
        if (app)
            app->connect(other, app->activePassword());
    });
}

void SidebarView::onActiveConfigChanged()
{
    if (!m_app)
        return;
    const std::optional<QString> database
        = m_app->activeConfig() ? std::optional<QString>(m_app->activeConfig()->database) : std::nullopt;
    refreshDatabase();
    refreshDatabaseMenu();
    refreshStatus();
    // Only a change of database name reloads the expansion memory. For example, a reconnect to the
    // same database keeps the tree as it is. No configuration counts as no database, so connecting
    // after none also reloads.
    if (database != m_lastDatabase) {
        m_lastDatabase = database;
        // The tree arrives before the new connection is active, so it was
        // shown with the other database's memory.
        reloadCollapsed();
    }
}

void SidebarView::refreshDatabase()
{
    if (!m_app)
        return;
    m_databaseFullName = m_app->activeConfig() ? m_app->activeConfig()->database : QString();
    layoutDatabaseName();
}

void SidebarView::layoutDatabaseName()
{
    if (!m_app)
        return;
    // The name gets what the top bar leaves after its margins, the icon, the
    // chevron and the spacing between them.
    const QMargins barMargins = m_databaseButton->parentWidget()->layout()->contentsMargins();
    auto *label = static_cast<QBoxLayout *>(m_databaseButton->layout());
    const QMargins labelMargins = label->contentsMargins();
    // The fixed parts add up the bar's margins (12 + 12), the button's own margins (2 + 2), two
    // 6-pixel spacings, and the icon's and chevron's widths. With a 14-pixel icon and a 9-pixel
    // chevron that is 63, leaving 167 of a 230-pixel sidebar for the name.
    const int fixedParts = barMargins.left() + barMargins.right() + labelMargins.left() + labelMargins.right()
        + 2 * label->spacing() + m_databaseIcon->sizeHint().width() + m_databaseChevron->sizeHint().width();
    const QFontMetrics metrics(m_databaseName->font());
    // The room never falls below one ellipsis, so even a very narrow sidebar shows "…".
    const int room = std::max(width() - fixedParts, metrics.horizontalAdvance(QChar(0x2026)));

    // One line: a line break inside the name shows as a blank.
    QString shown = m_databaseFullName;
    // Carriage returns and Unicode line and paragraph separators are also replaced, not only "\n".
    for (QChar &c : shown) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    const QString elided = metrics.elidedText(shown, Qt::ElideRight, room);
    m_databaseName->setText(elided);

    const QString help = Language::pick(m_app->language(), QStringLiteral("Switch database"), QStringLiteral("切换数据库"));
    // A cut name stays readable in full in the tooltip, as plain text.
    m_databaseButton->setToolTip(elided == m_databaseFullName
            ? help
            : ViewStyle::plainToolTip(m_databaseFullName + QLatin1Char('\n') + help));

    m_databaseButton->layout()->invalidate();
    // The button is fixed to its layout's new hint, so it shrinks or grows with the shortened
    // name.
    m_databaseButton->setFixedSize(m_databaseButton->layout()->sizeHint());
}

void SidebarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The room for the name depends on the sidebar's width, so every resize elides it again.
    layoutDatabaseName();
}

void SidebarView::refreshDatabaseMenu()
{
    if (!m_app)
        return;
    // The menu is rebuilt from scratch, dropping the old actions and their connections.
    m_databaseMenu->clear();
    const QString active = m_app->activeConfig() ? m_app->activeConfig()->database : QString();
    const QIcon check = SymbolIcon::icon(Symbol::Checkmark, 16, palette().color(QPalette::WindowText));
    for (const QString &name : m_app->availableDatabases()) {
        // A menu entry would take "&" as a mnemonic marker.
        QAction *action = m_databaseMenu->addAction(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The data keeps the name unescaped; the lambda below also captures it unescaped.
        action->setData(name);
        const bool current = m_app->activeConfig() && name == active;
        action->setIcon(current ? check : QIcon());
        // The icon is shown even on platforms that hide menu icons by default, so the check mark
        // stays visible.
        action->setIconVisibleInMenu(true);
        QObject::connect(action, &QAction::triggered, this, [this, name] { chooseDatabase(name); });
    }
}

void SidebarView::refreshStatus()
{
    if (!m_app)
        return;
    m_connectionName->setFullText(m_app->activeConfig() ? m_app->activeConfig()->displayName() : QString());
}

void SidebarView::refreshUpdate()
{
    if (!m_app)
        return;
    const std::optional<UpdateInfo> &update = m_app->availableUpdate();
    // The button is hidden with no update, and then there is no tooltip to build.
    m_updateButton->setVisible(update.has_value());
    if (!update)
        return;
    QString tip = Language::pick(m_app->language(), QStringLiteral("Update available: v%@ — click to download"),
        QStringLiteral("新版本可用：v%@ — 点击下载"));
    // The "%@" placeholder in both templates is replaced by the offered version text.
    tip.replace(QLatin1String("%@"), update->version);
    m_updateButton->setToolTip(ViewStyle::plainToolTip(tip));
}

void SidebarView::refreshLoading()
{
    if (!m_app)
        return;
    const bool loading = m_app->schemaLoading();
    m_refreshSpinner->setVisible(loading);
    // The icon is cleared while loading, so the spinner alone shows in the button.
    m_refreshButton->setIcon(
        loading ? QIcon() : SymbolIcon::icon(Symbol::ArrowClockwise, 14, palette().color(QPalette::WindowText)));
}

void SidebarView::onSearchPresented()
{
    // Only a pending request for the search field does anything.
    if (!m_app || !m_app->sidebarSearchPresented())
        return;
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // The request is cleared once the field has the focus.
    m_app->setSidebarSearchPresented(false);
}

void SidebarView::retranslate()
{
    if (!m_app)
        return;
    const AppLanguage lang = m_app->language();
    // The switcher's tooltip is language-dependent, so the name's layout and tooltip are redone.
    layoutDatabaseName();
    m_searchField->setPlaceholderText(
        KeyText::shown(Language::pick(lang, QStringLiteral("Search tables (⌘K)"), QStringLiteral("搜索表 (⌘K)"))));
    m_emptyTitle->setText(
        Language::pick(lang, QStringLiteral("No tables in this database"), QStringLiteral("该数据库没有表")));
    m_emptyHint->setText(Language::pick(lang, QStringLiteral("Use the database dropdown above to switch"),
        QStringLiteral("点击上方数据库名可切换到其他数据库")));
    m_refreshButton->setToolTip(Language::pick(lang, QStringLiteral("Refresh schema"), QStringLiteral("刷新 Schema")));
    m_disconnectButton->setToolTip(Language::pick(lang, QStringLiteral("Disconnect"), QStringLiteral("断开连接")));
    // The update tooltip is rebuilt in the new language.
    refreshUpdate();
}
