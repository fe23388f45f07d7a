/*
 * Builds the sidebar's top part: a switcher button that shows the active database's name and opens
 * a menu of the available databases, and below it the table search row. The AppState signals drive
 * the refresh methods, and the constructor runs them once so the first state shows before any
 * signal fires. refreshDatabase stores the full name in m_databaseFullName, and layoutDatabaseName
 * cuts it to the current width; it runs again on every resize and language change. Typing, the
 * clear button and Escape all change the field's text, and the textChanged handler alone shows the
 * clear button and emits searchChanged.
 */
#include "views/shell/SidebarHeader.h"

#include "viewmodels/AppState.h"
#include "viewmodels/RequestCoordinator.h"
#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"
#include "views/style/FocusRing.h"
#include "views/style/KeyText.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/shell/WindowDragHandle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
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

    // Only one field is tracked: a second call moves m_field but leaves the filter on the first
    // field, where eventFilter then ignores its events.
    void watchFocusOf(QWidget *field)
    {
        m_field = field;
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The base result is returned, so the focus event is never swallowed and the field still
        // gains or loses focus; the repaint only adds or drops the ring.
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
        fill.setAlphaF(0.07);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        // The ring's rectangle is pulled in by 1 px so the 2 px pen, centred on its path, stays
        // wholly inside the widget instead of being half clipped at the edges.
        if (m_field && m_field->hasFocus()) {
            p.setPen(QPen(SymbolIcon::accentColor(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }

private:
    // Stays null until watchFocusOf is called; paintEvent then draws the fill without a ring.
    QWidget *m_field = nullptr;
};

} // namespace

SidebarHeader::SidebarHeader(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    buildTopBar(stack);
    buildSearch(stack);

    // A new active connection changes both the shown name and which menu entry carries the
    // checkmark, so both are rebuilt.
    QObject::connect(app, &AppState::activeConfigChanged, this, [this] {
        refreshDatabase();
        refreshDatabaseMenu();
    });
    QObject::connect(app, &AppState::availableDatabasesChanged, this, &SidebarHeader::refreshDatabaseMenu);
    QObject::connect(app, &AppState::languageChanged, this, &SidebarHeader::retranslate);
    QObject::connect(app, &AppState::sidebarSearchPresentedChanged, this, &SidebarHeader::onSearchPresented);

    // These signals fire only on later changes, so the current state is applied here once;
    // retranslate also lays out the name again.
    refreshDatabase();
    refreshDatabaseMenu();
    retranslate();
}

SidebarHeader::~SidebarHeader() = default;

void SidebarHeader::buildTopBar(QVBoxLayout *stack)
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
    // The chevron label already marks the popup, so the style's own menu arrow is hidden and takes
    // no width.
    m_databaseButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // The icon, name and chevron sit in a layout inside the button, so the name can be cut on its
    // own while the chevron stays in view.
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
        // Clicks pass through the child labels to the button, so a press anywhere on it opens the
        // menu.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    FocusRing::install(m_databaseButton);
    // Parented to the button, so it is deleted with it.
    m_databaseMenu = new QMenu(m_databaseButton);
    m_databaseButton->setMenu(m_databaseMenu);
    row->addWidget(m_databaseButton);
    row->addStretch(1);
    stack->addWidget(bar);
}

void SidebarHeader::buildSearch(QVBoxLayout *stack)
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
    field->watchFocusOf(m_searchField);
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
    // Clearing goes through setSearchText, so the textChanged handler below hides the button and
    // emits searchChanged just as typing would.
    QObject::connect(m_clearSearch, &QToolButton::clicked, this, [this] { setSearchText(QString()); });
    row->addWidget(m_clearSearch);
    // Escape in the search field clears it, as the clear button does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_searchField);
    // WidgetShortcut: Escape clears only while the search field itself has the focus.
    escape->setContext(Qt::WidgetShortcut);
    QObject::connect(escape, &QShortcut::activated, this, [this] { setSearchText(QString()); });
    // textChanged fires for programmatic setText as well as for typing, so every route out of the
    // field reaches the sidebar through searchChanged.
    QObject::connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clearSearch->setVisible(!text.isEmpty());
        Q_EMIT searchChanged(text);
    });
    outerLayout->addWidget(field);
    stack->addWidget(outer);
}

QString SidebarHeader::searchText() const
{
    return m_searchField->text();
}

void SidebarHeader::setSearchText(const QString &text)
{
    m_searchField->setText(text);
}

void SidebarHeader::chooseDatabase(const QString &name)
{
    // Without a state object or an active connection there is no server to switch on.
    if (!m_app || !m_app->activeConfig())
        return;
    if (name == m_app->activeConfig()->database)
        return;
    // A successful switch ends the session and closes every tab: an open
    // transaction and staged work are asked about first.
    m_app->requests()->switchDatabase(name);
}

void SidebarHeader::refreshDatabase()
{
    if (!m_app)
        return;
    // With no active connection the name becomes empty and the switcher shows only the ellipsis
    // width of room.
    m_databaseFullName = m_app->activeConfig() ? m_app->activeConfig()->database : QString();
    layoutDatabaseName();
}

void SidebarHeader::layoutDatabaseName()
{
    if (!m_app)
        return;
    // The name gets what the top bar leaves after its margins, the icon, the
    // chevron and the spacing between them.
    const QMargins barMargins = m_databaseButton->parentWidget()->layout()->contentsMargins();
    auto *label = static_cast<QBoxLayout *>(m_databaseButton->layout());
    const QMargins labelMargins = label->contentsMargins();
    // For example, the margins add 12 + 12 + 2 + 2 = 28 and the two gaps 12; if the icon and
    // chevron hint 14 and 9 px, a 240 px header leaves 240 − 28 − 12 − 23 = 177 px for the name.
    const int fixedParts = barMargins.left() + barMargins.right() + labelMargins.left() + labelMargins.right()
        + 2 * label->spacing() + m_databaseIcon->sizeHint().width() + m_databaseChevron->sizeHint().width();
    const QFontMetrics metrics(m_databaseName->font());
    // The room never drops below one "…" wide, so even a very narrow header shows that something
    // was cut.
    const int room = std::max(width() - fixedParts, metrics.horizontalAdvance(QChar(0x2026)));

    // One line: a line break inside the name shows as a blank.
    const QString shown = BidiText::isolated(ViewStyle::oneLine(m_databaseFullName));
    const QString elided = ElidedText::elided(shown, metrics, room);
    m_databaseName->setText(elided);

    const QString help = Language::pick(m_app->language(), QStringLiteral("Switch database"), QStringLiteral("切换数据库"));
    // A cut name stays readable in full in the tooltip, as plain text.
    m_databaseButton->setToolTip(elided == BidiText::isolated(m_databaseFullName)
            ? help
            : ViewStyle::plainToolTip(m_databaseFullName + QLatin1Char('\n') + help));

    // The layout must drop its cached hint before the new text can change the button's size; the
    // fixed size then keeps the row's stretch from widening it.
    m_databaseButton->layout()->invalidate();
    m_databaseButton->setFixedSize(m_databaseButton->layout()->sizeHint());
}

void SidebarHeader::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first, so width() already holds the new width when the name is cut
    // again.
    QWidget::resizeEvent(event);
    layoutDatabaseName();
}

void SidebarHeader::refreshDatabaseMenu()
{
    if (!m_app)
        return;
    // clear deletes the old actions, and their triggered connections go with them, so rebuilding
    // never stacks duplicate entries.
    m_databaseMenu->clear();
    const QString active = m_app->activeConfig() ? m_app->activeConfig()->database : QString();
    const QIcon check = SymbolIcon::icon(Symbol::Checkmark, 16, palette().color(QPalette::WindowText));
    for (const QString &name : m_app->availableDatabases()) {
        // A menu entry would take "&" as a mnemonic marker.
        QAction *action
            = m_databaseMenu->addAction(BidiText::isolated(name).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The raw name is kept in the action's data and captured by the lambda, so the escaped,
        // isolated menu text never reaches chooseDatabase.
        action->setData(name);
        // The config check keeps an empty active name from marking an empty entry as current while
        // no connection is active.
        const bool current = m_app->activeConfig() && name == active;
        action->setIcon(current ? check : QIcon());
        action->setIconVisibleInMenu(true);
        QObject::connect(action, &QAction::triggered, this, [this, name] { chooseDatabase(name); });
    }
}

// The presented flag works as a one-shot request: the field takes the focus, then the flag is
// reset, and the change signal that the reset may send returns early at the guard.
void SidebarHeader::onSearchPresented()
{
    if (!m_app || !m_app->sidebarSearchPresented())
        return;
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_app->setSidebarSearchPresented(false);
}

void SidebarHeader::retranslate()
{
    if (!m_app)
        return;
    const AppLanguage lang = m_app->language();
    // The switcher's tooltip text depends on the language, so the name is laid out again here.
    layoutDatabaseName();
    m_searchField->setPlaceholderText(
        KeyText::shown(Language::pick(lang, QStringLiteral("Search tables (⌘K)"), QStringLiteral("搜索表 (⌘K)"))));
}
