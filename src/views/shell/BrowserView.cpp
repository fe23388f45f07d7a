#include "views/shell/BrowserView.h"

#include "services/stores/PreferenceKeys.h"
#include "viewmodels/AppState.h"
#include "views/style/KeyText.h"
#include "views/querytab/QueryTabView.h"
#include "views/shell/RequestWaitBar.h"
#include "views/shell/SidebarView.h"
#include "views/style/SymbolIcon.h"
#include "views/shell/TabBarView.h"
#include "views/tabletab/TableTabView.h"
#include "views/style/ViewStyle.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include <functional>

using SymbolIcon::Symbol;

namespace {

// The divider between the sidebar and the detail column, as a handle the
// user drags: the thin line of a divider with a little room on each side to
// take hold of it. The room left of the line wears the sidebar's background,
// so the column looks as wide as it is. Reports the end of a drag.
class DividerHandle : public QSplitterHandle
{
public:
    DividerHandle(Qt::Orientation orientation, QSplitter *parent, const QColor &sidebarBackground)
        : QSplitterHandle(orientation, parent)
        , m_sidebarBackground(sidebarBackground)
    {
        setObjectName(QStringLiteral("sidebarSplitterHandle"));
    }

    static constexpr int width = 5;
    static constexpr int line = 2;

    std::function<void()> onDragEnded;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_sidebarBackground.isValid())
            p.fillRect(QRect(0, 0, line, height()), m_sidebarBackground);
        QColor color = palette().color(QPalette::WindowText);
        color.setAlphaF(0.15);
        p.fillRect(QRect(line, 0, 1, height()), color);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QSplitterHandle::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && onDragEnded)
            onDragEnded();
    }

private:
    QColor m_sidebarBackground;
};

class BrowserSplitter : public QSplitter
{
public:
    BrowserSplitter(QWidget *parent, const QColor &sidebarBackground)
        : QSplitter(Qt::Horizontal, parent)
        , m_sidebarBackground(sidebarBackground)
    {
    }

    std::function<void()> onDragEnded;

protected:
    QSplitterHandle *createHandle() override
    {
        auto *handle = new DividerHandle(orientation(), this, m_sidebarBackground);
        handle->onDragEnded = [this] {
            if (onDragEnded)
                onDragEnded();
        };
        return handle;
    }

private:
    QColor m_sidebarBackground;
};

} // namespace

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
    const bool flat = ViewStyle::flatMode();
    const QColor material = flat ? QColor() : palette().color(QPalette::Window).darker(104);
    auto *splitter = new BrowserSplitter(this, material);
    m_splitter = splitter;
    m_splitter->setObjectName(QStringLiteral("browserSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setOpaqueResize(true);
    m_splitter->setHandleWidth(DividerHandle::width);
    row->addWidget(m_splitter);

    m_sidebarColumn = new QWidget(m_splitter);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    m_sidebarColumn->setMinimumWidth(PreferenceDefaults::sidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(PreferenceDefaults::sidebarMaximumWidth);
    m_sidebarColumn->setAutoFillBackground(!flat);
    if (!flat) {
        QPalette palette = m_sidebarColumn->palette();
        palette.setColor(QPalette::Window, material);
        m_sidebarColumn->setPalette(palette);
    }
    auto *sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new SidebarView(app, m_sidebarColumn);
    sidebarLayout->addWidget(m_sidebar);
    m_splitter->addWidget(m_sidebarColumn);

    auto *detailColumn = new QWidget(m_splitter);
    m_detailColumn = detailColumn;
    m_detailLayout = new QVBoxLayout(detailColumn);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    m_tabBar = new TabBarView(app, detailColumn);
    m_detailLayout->addWidget(m_tabBar);
    m_detailLayout->addWidget(ViewStyle::divider(QFrame::HLine, detailColumn));
    m_waitBar = new RequestWaitBar(app, detailColumn);
    m_detailLayout->addWidget(m_waitBar);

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
    m_detailLayout->addWidget(m_emptyState, 1);
    m_detail = m_emptyState;
    m_splitter->addWidget(detailColumn);
    // The sidebar keeps its width as the window changes size; the detail
    // column takes the rest.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ app->sidebarWidth(), qMax(1, width() - app->sidebarWidth()) });
    splitter->onDragEnded = [this] {
        if (m_app)
            m_app->setSidebarWidth(m_sidebarColumn->width());
    };

    QObject::connect(app, &AppState::tabsChanged, this, &BrowserView::refreshDetail);
    QObject::connect(app, &AppState::selectedTabIDChanged, this, &BrowserView::refreshDetail);
    QObject::connect(app, &AppState::languageChanged, this, &BrowserView::retranslate);
    retranslate();
    refreshDetail();
}

BrowserView::~BrowserView() = default;

void BrowserView::refreshDetail()
{
    if (!m_app)
        return;
    const std::optional<BrowserTab> tab = m_app->selectedTab();
    const QUuid wanted = tab ? tab->id() : QUuid();
    if (m_detail != m_emptyState && wanted == m_detailTabID)
        return; // the same tab's screen stays with its view state
    if (m_detail == m_emptyState && !tab)
        return;

    QWidget *old = m_detail;
    const bool hadFocus = old->isAncestorOf(window()->focusWidget());
    m_detailTabID = wanted;
    if (!tab) {
        m_detail = m_emptyState;
    } else if (tab->isTable()) {
        m_detail = new TableTabView(m_app, tab->sharedTableModel(), this);
    } else {
        m_detail = new QueryTabView(m_app, tab->sharedQueryModel(), this);
    }
    m_detailLayout->addWidget(m_detail, 1);
    m_detail->show();
    // The new screen takes the keyboard before the old one goes: hidden
    // with the focus, that one would pass it on down the Tab chain, round to
    // the sidebar's first stop. A query tab opens ready for typing (Ctrl+T,
    // the "+" button, a click on its chip); a table tab takes the focus at
    // its grid when the tab it replaces had it (a foreign-key jump, a switch
    // by keyboard). The empty state holds the keyboard for the screen it
    // replaces: a closing tab's screen gives way to it before the next tab
    // is selected, whose screen then takes the keyboard in turn.
    if (tab && (!tab->isTable() || hadFocus)) {
        if (QWidget *home = detailFocusHome())
            home->setFocus(Qt::OtherFocusReason);
    } else if (!tab && hadFocus) {
        m_emptyState->setFocus(Qt::OtherFocusReason);
    }
    m_detailLayout->removeWidget(old);
    old->hide();
    if (old != m_emptyState)
        old->deleteLater();
}

QWidget *BrowserView::detailFocusHome() const
{
    if (auto *table = qobject_cast<TableTabView *>(m_detail))
        return table->focusHome();
    // A query tab's screen hands its focus to its editor.
    return m_detail->focusProxy();
}

bool BrowserView::keepFocusInTab(bool whenNone)
{
    // The focus widget, where the user worked in the tabs, is hidden or
    // disabled (a button that its own action takes away, a panel that
    // closes, the screen of the tab left), or gone. Down the Tab chain, Qt
    // would hand the focus round to the sidebar's first stop, the database
    // switcher: it goes to the selected tab instead. The application's focus
    // widget comes first: under an open menu (a foreign-key jump) the
    // window's may already be the new screen's while the old one is hidden.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != window())
        focus = window()->focusWidget();
    const bool lost
        = focus ? m_detailColumn->isAncestorOf(focus) && !(focus->isVisible() && focus->isEnabled()) : whenNone;
    if (!lost)
        return false;
    QWidget *home = detailFocusHome();
    if (!home || home == focus || !home->isVisible() || !home->isEnabled())
        return false;
    home->setFocus(Qt::OtherFocusReason);
    return true;
}

bool BrowserView::focusNextPrevChild(bool next)
{
    // Qt asks here, too, when the focused widget or a parent of it is
    // hidden or disabled.
    return keepFocusInTab(false) || QWidget::focusNextPrevChild(next);
}

bool BrowserView::event(QEvent *event)
{
    // A widget hidden while another window (Settings, a question, a message)
    // had the keyboard is still the window's focus widget when the window
    // is activated again; a screen's completion list, which Qt may still
    // take for the active window when the screen is deleted, leaves the
    // window no focus widget at all. Either way the focus goes home before
    // Qt walks the Tab chain from the window.
    if (event->type() == QEvent::WindowActivate)
        keepFocusInTab(true);
    return QWidget::event(event);
}

void BrowserView::retranslate()
{
    if (!m_app)
        return;
    m_emptyText->setText(KeyText::shown(
        Language::pick(m_app->language(), QStringLiteral("Click a table on the left, or press ⌘T for a new query"),
            QStringLiteral("点击左侧表名浏览数据，或按 ⌘T 新建查询"))));
}
