#include "views/SidebarView.h"

#include "viewmodels/AppState.h"
#include "views/KeyText.h"
#include "views/LanguageMenuButton.h"
#include "views/ProgressSpinner.h"
#include "views/SidebarTableRow.h"
#include "views/StagedWorkPrompt.h"
#include "views/ElidedLabel.h"
#include "views/SymbolIcon.h"
#include "views/UpdateLink.h"
#include "views/ViewStyle.h"
#include "views/WindowDragHandle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using SymbolIcon::Symbol;

namespace {

// The rounded, faintly filled field behind the search row.
class SearchBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.07);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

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
    buildTopBar(stack);
    buildSearch(stack);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    buildBody(stack);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    buildStatusBar(stack);

    QObject::connect(app, &AppState::schemaChanged, this, &SidebarView::onSchemaChanged);
    QObject::connect(app, &AppState::schemaLoadingChanged, this, [this] {
        refreshLoading();
        refreshBody();
    });
    QObject::connect(app, &AppState::activeConfigChanged, this, &SidebarView::onActiveConfigChanged);
    QObject::connect(app, &AppState::availableDatabasesChanged, this, &SidebarView::refreshDatabaseMenu);
    QObject::connect(app, &AppState::availableUpdateChanged, this, &SidebarView::refreshUpdate);
    QObject::connect(app, &AppState::languageChanged, this, &SidebarView::retranslate);
    QObject::connect(app, &AppState::sidebarSearchPresentedChanged, this, &SidebarView::onSearchPresented);

    m_lastDatabase = app->activeConfig() ? std::optional<QString>(app->activeConfig()->database) : std::nullopt;
    refreshDatabase();
    refreshDatabaseMenu();
    refreshStatus();
    refreshLoading();
    retranslate();
    m_collapsed = app->collapsedSchemas();
    storeCollapsed();
    buildList();
}

SidebarView::~SidebarView() = default;

void SidebarView::buildTopBar(QVBoxLayout *stack)
{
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
    m_databaseButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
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
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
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
    row->addWidget(m_searchField, 1);
    m_clearSearch = new QToolButton(field);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setIcon(SymbolIcon::icon(Symbol::XMarkCircleFill, 10, SymbolIcon::secondaryColor()));
    m_clearSearch->setIconSize(QSize(10, 10));
    m_clearSearch->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    m_clearSearch->hide();
    QObject::connect(m_clearSearch, &QToolButton::clicked, this, [this] { setSearchText(QString()); });
    row->addWidget(m_clearSearch);
    // Escape in the search field clears it, as the clear button does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_searchField);
    escape->setContext(Qt::WidgetShortcut);
    QObject::connect(escape, &QShortcut::activated, this, [this] { setSearchText(QString()); });
    QObject::connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clearSearch->setVisible(!text.isEmpty());
        applyFilter();
    });
    outerLayout->addWidget(field);
    stack->addWidget(outer);
}

void SidebarView::buildBody(QVBoxLayout *stack)
{
    m_body = new QStackedWidget(this);

    m_listScroll = new QScrollArea(m_body);
    m_listScroll->setObjectName(QStringLiteral("schemaList"));
    m_listScroll->setFrameShape(QFrame::NoFrame);
    m_listScroll->setWidgetResizable(true);
    m_listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listScroll->viewport()->setAutoFillBackground(false);
    m_listScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_listContent = new QWidget;
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setSpacing(1);
    m_listScroll->setWidget(m_listContent);
    // The scroll area fills its widget by default; the column shows through.
    m_listContent->setAutoFillBackground(false);
    m_body->addWidget(m_listScroll);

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
    m_connectionName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_connectionName->setFullTextToolTip(ElidedLabel::FullTextToolTip::WhenElided);
    ViewStyle::setFont(m_connectionName, ViewStyle::captionSize + 1);
    row->addWidget(m_connectionName, 1);

    m_updateButton = iconButton(Symbol::UpdateArrow, SymbolIcon::accentColor(), bar);
    m_updateButton->setObjectName(QStringLiteral("updateLink"));
    QObject::connect(m_updateButton, &QToolButton::clicked, this, [this] {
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
        const QPointer<AppState> app = m_app;
        StagedWorkPrompt::ask(app, {}, window(), [app] {
            if (app)
                app->disconnect();
        });
    });
    row->addWidget(m_disconnectButton);

    stack->addWidget(bar);
}

QList<SchemaGroup> SidebarView::filterSchema(const QList<SchemaGroup> &schema, const QString &search)
{
    if (search.isEmpty())
        return schema;
    QList<SchemaGroup> result;
    for (const SchemaGroup &group : schema) {
        SchemaGroup kept { group.name, {} };
        for (const TableInfo &table : group.tables)
            if (table.ref.name.contains(search, Qt::CaseInsensitive))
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
    applyFilter();
}

void SidebarView::reloadCollapsed()
{
    if (!m_app)
        return;
    m_collapsed = m_app->collapsedSchemas();
    storeCollapsed();
    applyFilter();
}

void SidebarView::storeCollapsed()
{
    if (m_app)
        m_app->setCollapsedSchemas(m_collapsed);
}

void SidebarView::onSchemaChanged()
{
    buildList();
}

void SidebarView::buildList()
{
    if (!m_app)
        return;
    // Rows hold the schema tree's table values; a new tree gets new rows.
    const bool wasHidden = m_listContent->isHidden();
    m_listContent->hide();
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_sections.clear();
    m_visibleRows.clear();

    for (const SchemaGroup &group : m_app->schema()) {
        Section section;
        section.name = group.name;
        section.header = new QToolButton(m_listContent);
        section.header->setObjectName(QStringLiteral("sectionHeader"));
        section.header->setAutoRaise(true);
        section.header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        section.header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ViewStyle::setFont(section.header, 11, QFont::DemiBold);
        ViewStyle::setTextColor(section.header, SymbolIcon::secondaryColor());
        const QString name = group.name;
        QObject::connect(section.header, &QToolButton::clicked, this,
            [this, name] { setSectionExpanded(name, !isSectionExpanded(name)); });
        m_listLayout->addWidget(section.header);
        for (const TableInfo &table : group.tables) {
            auto *row = new SidebarTableRow(m_app, table, m_listContent);
            row->hide();
            m_listLayout->addWidget(row);
            section.rows.append(row);
        }
        m_sections.append(section);
    }
    m_listLayout->addStretch(1);
    applyFilter();
    if (!wasHidden)
        m_listContent->show();
}

void SidebarView::applyFilter()
{
    if (!m_app)
        return;
    // Showing or hiding thousands of rows one by one in a visible list lays
    // the list out again for each; with the list hidden, that happens once.
    const bool wasHidden = m_listContent->isHidden();
    m_listContent->hide();

    const bool flat = ViewStyle::flatMode();
    m_listLayout->setContentsMargins(flat ? 10 : 4, 4, flat ? 10 : 4, 8);

    const QString search = searchText();
    m_visibleRows.clear();
    for (const Section &section : std::as_const(m_sections)) {
        const bool expanded = isSectionExpanded(section.name);
        int matching = 0;
        for (SidebarTableRow *row : section.rows) {
            const bool match = search.isEmpty() || row->table().ref.name.contains(search, Qt::CaseInsensitive);
            if (match)
                ++matching;
            row->setVisible(match && expanded);
            if (match && expanded)
                m_visibleRows.append(row);
        }
        // With a search, a schema without a matching table is left out.
        section.header->setVisible(search.isEmpty() || matching > 0);
        section.header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        section.header->setText(QString(section.name + QStringLiteral(" · ") + QString::number(matching))
                                    .replace(QLatin1Char('&'), QLatin1String("&&")));
    }
    if (!wasHidden)
        m_listContent->show();
    refreshBody();
}

void SidebarView::refreshBody()
{
    if (!m_app)
        return;
    const bool empty = m_app->schema().isEmpty() && !m_app->schemaLoading();
    m_body->setCurrentWidget(empty ? m_emptyState : static_cast<QWidget *>(m_listScroll));
}

QStringList SidebarView::sectionHeaders() const
{
    QStringList headers;
    for (const Section &section : m_sections)
        if (!section.header->isHidden())
            headers << section.header->text().replace(QLatin1String("&&"), QLatin1String("&"));
    return headers;
}

QList<SidebarTableRow *> SidebarView::visibleRows() const
{
    return m_visibleRows;
}

SidebarTableRow *SidebarView::row(const QString &tableKey) const
{
    for (SidebarTableRow *row : m_visibleRows)
        if (row->key() == tableKey)
            return row;
    return nullptr;
}

bool SidebarView::showsEmptyState() const
{
    return m_body->currentWidget() == m_emptyState;
}

void SidebarView::chooseDatabase(const QString &name)
{
    if (!m_app || !m_app->activeConfig())
        return;
    if (name == m_app->activeConfig()->database)
        return;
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
    if (database != m_lastDatabase) {
        m_lastDatabase = database;
        reloadCollapsed();
        // Rows made before the new connection became active read another
        // database's memory.
        for (const Section &section : std::as_const(m_sections))
            for (SidebarTableRow *row : section.rows)
                if (!row->isHidden())
                    row->reloadExpansion();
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
    const int fixedParts = barMargins.left() + barMargins.right() + labelMargins.left() + labelMargins.right()
        + 2 * label->spacing() + m_databaseIcon->sizeHint().width() + m_databaseChevron->sizeHint().width();
    const QFontMetrics metrics(m_databaseName->font());
    const int room = std::max(width() - fixedParts, metrics.horizontalAdvance(QChar(0x2026)));

    // One line: a line break inside the name shows as a blank.
    QString shown = m_databaseFullName;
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
    m_databaseButton->setFixedSize(m_databaseButton->layout()->sizeHint());
}

void SidebarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutDatabaseName();
}

void SidebarView::refreshDatabaseMenu()
{
    if (!m_app)
        return;
    m_databaseMenu->clear();
    const QString active = m_app->activeConfig() ? m_app->activeConfig()->database : QString();
    const QIcon check = SymbolIcon::icon(Symbol::Checkmark, 16, palette().color(QPalette::WindowText));
    for (const QString &name : m_app->availableDatabases()) {
        // A menu entry would take "&" as a mnemonic marker.
        QAction *action = m_databaseMenu->addAction(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setData(name);
        const bool current = m_app->activeConfig() && name == active;
        action->setIcon(current ? check : QIcon());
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
    m_updateButton->setVisible(update.has_value());
    if (!update)
        return;
    QString tip = Language::pick(m_app->language(), QStringLiteral("Update available: v%@ — click to download"),
        QStringLiteral("新版本可用：v%@ — 点击下载"));
    tip.replace(QLatin1String("%@"), update->version);
    m_updateButton->setToolTip(ViewStyle::plainToolTip(tip));
}

void SidebarView::refreshLoading()
{
    if (!m_app)
        return;
    const bool loading = m_app->schemaLoading();
    m_refreshSpinner->setVisible(loading);
    m_refreshButton->setIcon(
        loading ? QIcon() : SymbolIcon::icon(Symbol::ArrowClockwise, 14, palette().color(QPalette::WindowText)));
}

void SidebarView::onSearchPresented()
{
    if (!m_app || !m_app->sidebarSearchPresented())
        return;
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_app->setSidebarSearchPresented(false);
}

void SidebarView::retranslate()
{
    if (!m_app)
        return;
    const AppLanguage lang = m_app->language();
    layoutDatabaseName();
    m_searchField->setPlaceholderText(
        KeyText::shown(Language::pick(lang, QStringLiteral("Search tables (⌘K)"), QStringLiteral("搜索表 (⌘K)"))));
    m_emptyTitle->setText(
        Language::pick(lang, QStringLiteral("No tables in this database"), QStringLiteral("该数据库没有表")));
    m_emptyHint->setText(Language::pick(lang, QStringLiteral("Use the database dropdown above to switch"),
        QStringLiteral("点击上方数据库名可切换到其他数据库")));
    m_refreshButton->setToolTip(Language::pick(lang, QStringLiteral("Refresh schema"), QStringLiteral("刷新 Schema")));
    m_disconnectButton->setToolTip(Language::pick(lang, QStringLiteral("Disconnect"), QStringLiteral("断开连接")));
    refreshUpdate();
}
