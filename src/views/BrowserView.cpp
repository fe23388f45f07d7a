/*
 * Lays out the browser as two columns: a fixed-width sidebar, and a detail column that stacks the
 * tab bar over either an empty-state placeholder or the selected tab's screen. refreshDetail swaps
 * the detail widget when the tab list or the selection changes. m_detailTabID records which tab
 * the shown screen belongs to, and comparing m_detail with m_emptyState tells which of the two
 * states is shown. The placeholder is built once and reused. Each tab screen is created when its
 * tab is selected and deleted when it is replaced. retranslate refills the placeholder text when
 * the language changes.
 */
#include "views/BrowserView.h"

#include "viewmodels/AppState.h"
#include "views/KeyText.h"
#include "views/querytab/QueryTabView.h"
#include "views/SidebarView.h"
#include "views/SymbolIcon.h"
#include "views/TabBarView.h"
#include "views/tabletab/TableTabView.h"
#include "views/ViewStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using SymbolIcon::Symbol;

BrowserView::BrowserView(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    // The window's own minimum (800 × 500) bounds the browser; its columns
    // and tab screens lay out within that.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The sidebar column: clear in the flat style, else a slightly tinted
    // surface standing in for the platform's thin material.
    auto *sidebarColumn = new QWidget(this);
    sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    // The sidebar does not take part in resizing: extra width goes to the detail column, which is
    // added with stretch 1.
    sidebarColumn->setFixedWidth(230);
    const bool flat = ViewStyle::flatMode();
    sidebarColumn->setAutoFillBackground(!flat);
    if (!flat) {
        QPalette material = sidebarColumn->palette();
        // QColor::darker(104) divides the browser's own window colour's brightness by 1.04, giving
        // a faint tint, not a contrasting panel.
        material.setColor(QPalette::Window, palette().color(QPalette::Window).darker(104));
        sidebarColumn->setPalette(material);
    }
    auto *sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new SidebarView(app, sidebarColumn);
    sidebarLayout->addWidget(m_sidebar);
    row->addWidget(sidebarColumn);
    row->addWidget(ViewStyle::divider(QFrame::VLine, this));

    auto *detailColumn = new QWidget(this);
    m_detailLayout = new QVBoxLayout(detailColumn);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    m_tabBar = new TabBarView(app, detailColumn);
    m_detailLayout->addWidget(m_tabBar);
    m_detailLayout->addWidget(ViewStyle::divider(QFrame::HLine, detailColumn));

    m_emptyState = new QWidget(detailColumn);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *icon = new QLabel(m_emptyState);
    icon->setPixmap(SymbolIcon::pixmap(Symbol::EmptyTabs, 32, SymbolIcon::tertiaryColor()));
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon, 0, Qt::AlignHCenter);
    m_emptyText = ViewStyle::plainLabel({}, m_emptyState);
    m_emptyText->setObjectName(QStringLiteral("emptyStateText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    ViewStyle::setFont(m_emptyText, ViewStyle::bodySize);
    ViewStyle::setTextColor(m_emptyText, SymbolIcon::secondaryColor());
    empty->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    // The stretch of 1 lets the detail widget fill the height under the tab bar. Each replacement
    // in refreshDetail is added with the same stretch.
    m_detailLayout->addWidget(m_emptyState, 1);
    // The browser starts on the placeholder. refreshDetail compares against m_emptyState to know
    // whether a tab screen must be deleted.
    m_detail = m_emptyState;
    row->addWidget(detailColumn, 1);

    QObject::connect(app, &AppState::tabsChanged, this, &BrowserView::refreshDetail);
    QObject::connect(app, &AppState::selectedTabIDChanged, this, &BrowserView::refreshDetail);
    QObject::connect(app, &AppState::languageChanged, this, &BrowserView::retranslate);
    // Both run once here, so the placeholder has its text and an already selected tab gets its
    // screen without waiting for a signal.
    retranslate();
    refreshDetail();
}

BrowserView::~BrowserView() = default;

void BrowserView::refreshDetail()
{
    // Without the app state there is no selection to show, so the current widget stays.
    if (!m_app)
        return;
    const std::optional<BrowserTab> tab = m_app->selectedTab();
    const QUuid wanted = tab ? tab->id() : QUuid();
    // A change of the tab list that keeps the same tab selected does not rebuild its screen. For
    // example, closing another tab leaves wanted equal to m_detailTabID, and the screen keeps its
    // scroll and edit state.
    if (m_detail != m_emptyState && wanted == m_detailTabID)
        return; // the same tab's screen stays with its view state
    // There is no tab and the placeholder is already up, so there is nothing to swap.
    if (m_detail == m_emptyState && !tab)
        return;

    if (m_detail != m_emptyState) {
        // The old tab screen is taken out and hidden at once, but deleteLater defers its
        // destruction until control returns to the event loop.
        m_detailLayout->removeWidget(m_detail);
        m_detail->hide();
        m_detail->deleteLater();
    } else {
        // The placeholder is only hidden and detached, never deleted, so it can come back when the
        // last tab closes.
        m_emptyState->hide();
        m_detailLayout->removeWidget(m_emptyState);
    }

    // A null QUuid stands for "no tab". It is compared with the next selection's id.
    m_detailTabID = wanted;
    if (!tab) {
        m_detail = m_emptyState;
    } else if (tab->isTable()) {
        // A table tab and a query tab each get a new screen built over the model shared with the
        // tab, so what the tab holds outlives its screen.
        m_detail = new TableTabView(m_app, tab->sharedTableModel(), this);
    } else {
        m_detail = new QueryTabView(m_app, tab->sharedQueryModel(), this);
    }
    m_detailLayout->addWidget(m_detail, 1);
    m_detail->show();
    // A query tab opens ready for typing (Ctrl+T, the "+" button, or a
    // click on its chip).
    if (tab && !tab->isTable())
        m_detail->setFocus(Qt::OtherFocusReason);
}

void BrowserView::retranslate()
{
    if (!m_app)
        return;
    // Language::pick chooses between the English and Chinese texts by the current language.
    m_emptyText->setText(KeyText::shown(
        Language::pick(m_app->language(), QStringLiteral("Click a table on the left, or press ⌘T for a new query"),
            QStringLiteral("点击左侧表名浏览数据，或按 ⌘T 新建查询"))));
}
