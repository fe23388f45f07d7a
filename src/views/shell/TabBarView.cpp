/*
 * Builds the tab bar and keeps it in step with the application state. A change to the tab list
 * runs rebuildChips, which reuses or creates chips, orders them and marks the selection. A change
 * of selection marks the chip again, then scrolls to it on a later turn of the event loop. The
 * scroll bar's range and value drive refreshScrollButtons. Wheel events reach scrollBy through the
 * viewport's event filter. m_chips (id to chip) and m_order (tab order) always hold the same
 * chips, and any manual scroll stops m_scrollAnimation so the two never fight.
 */
#include "views/shell/TabBarView.h"

#include "viewmodels/AppState.h"
#include "views/style/KeyText.h"
#include "views/style/SymbolIcon.h"
#include "views/shell/TabChip.h"
#include "views/shell/TransactionIndicator.h"
#include "views/shell/WindowDragHandle.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <cstdlib>

using SymbolIcon::Symbol;

TabBarView::TabBarView(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setFixedHeight(36);
    setAutoFillBackground(true);
    QPalette bar = palette();
    // A factor of 103 makes the bar 3% brighter than the window colour it sits on.
    bar.setColor(QPalette::Window, palette().color(QPalette::Window).lighter(103));
    setPalette(bar);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *handle = new WindowDragHandle(this);
    outer->addWidget(handle);

    auto *row = new QHBoxLayout(handle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    m_scroll = new QScrollArea(handle);
    m_scroll->setObjectName(QStringLiteral("chipStrip"));
    // No stop of its own for Tab: the chips' controls are.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_chipStrip = new QWidget;
    m_chipStrip->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipStrip);
    m_chipLayout->setContentsMargins(8, 0, 8, 0);
    m_chipLayout->setSpacing(4);
    // This stretch stays last in the layout: rebuildChips inserts chips at indexes 0 to n-1 ahead
    // of it, so they pack to the left.
    m_chipLayout->addStretch(1);
    m_scroll->setWidget(m_chipStrip);
    // The scroll area fills its widget by default; the bar shows through.
    m_chipStrip->setAutoFillBackground(false);
    // Arrows at both ends of the strip once its chips overflow it.
    auto arrow = [handle](Qt::ArrowType type, const char *name) {
        auto *button = new QToolButton(handle);
        button->setObjectName(QLatin1String(name));
        button->setArrowType(type);
        button->setAutoRaise(true);
        button->setFixedSize(18, 24);
        // Holding an arrow down repeats its click, scrolling scrollStep pixels each time.
        button->setAutoRepeat(true);
        button->hide();
        return button;
    };
    m_scrollLeft = arrow(Qt::LeftArrow, "scrollTabsLeft");
    m_scrollRight = arrow(Qt::RightArrow, "scrollTabsRight");
    QObject::connect(m_scrollLeft, &QToolButton::clicked, this, [this] { scrollBy(-scrollStep); });
    QObject::connect(m_scrollRight, &QToolButton::clicked, this, [this] { scrollBy(scrollStep); });
    row->addWidget(m_scrollLeft);
    row->addWidget(m_scroll, 1);
    row->addWidget(m_scrollRight);
    m_scroll->viewport()->installEventFilter(this);
    QScrollBar *stripBar = m_scroll->horizontalScrollBar();
    // The range changes while the bar lays out its row (the strip was
    // resized); arrows shown or hidden in the middle of that pass would keep
    // stale places, the right one over the new-query button. They follow
    // once the pass is over.
    QObject::connect(
        stripBar, &QScrollBar::rangeChanged, this, &TabBarView::refreshScrollButtons, Qt::QueuedConnection);
    QObject::connect(stripBar, &QScrollBar::valueChanged, this, &TabBarView::refreshScrollButtons);

    m_newQuery = new QToolButton(handle);
    m_newQuery->setObjectName(QStringLiteral("newQueryButton"));
    m_newQuery->setAutoRaise(true);
    m_newQuery->setIcon(SymbolIcon::icon(Symbol::Plus, 14, palette().color(QPalette::WindowText)));
    m_newQuery->setIconSize(QSize(14, 14));
    QObject::connect(m_newQuery, &QToolButton::clicked, this, [this] {
        if (m_app)
            m_app->newQueryTab();
    });
    row->addWidget(m_newQuery);
    // Whether the session holds a transaction, where the user works.
    m_transaction = new TransactionIndicator(app, handle);
    row->addWidget(m_transaction, 0, Qt::AlignVCenter);
    row->addSpacing(8);

    // Animates the scroll bar's value property; only scrollToSelection starts it.
    m_scrollAnimation = new QPropertyAnimation(m_scroll->horizontalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(150);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);

    QObject::connect(app, &AppState::tabsChanged, this, &TabBarView::rebuildChips);
    QObject::connect(app, &AppState::selectedTabIDChanged, this, [this] {
        refreshSelection();
        // Wait for the strip's layout to place a chip that was just added.
        QTimer::singleShot(0, this, &TabBarView::scrollToSelection);
    });
    QObject::connect(app, &AppState::languageChanged, this, &TabBarView::retranslate);
    rebuildChips();
    retranslate();
}

TabBarView::~TabBarView() = default;

bool TabBarView::eventFilter(QObject *watched, QEvent *event)
{
    // The strip scrolls sideways under the ordinary (vertical) wheel too.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int delta = 0;
        // Scrolls along whichever axis moved more, so vertical wheels and sideways swipes both
        // work. Pixel deltas are used as they are. Angle deltas come in units where one notch is
        // 120, so a notch scrolls scrollStep pixels: an angle y of -240 gives a delta of -240 and
        // scrollBy(240), which moves the strip right.
        if (!pixels.isNull())
            delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
        else
            delta = (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) * scrollStep / 120;
        scrollBy(-delta);
        // The wheel event is consumed here and does not go on to the viewport.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TabBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A narrower strip must not leave the selected chip out of view.
    QTimer::singleShot(0, this, &TabBarView::scrollToSelection);
}

void TabBarView::scrollBy(int pixels)
{
    m_scrollAnimation->stop();
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // Clamped to the bar's range: at value 50, scrollBy(-120) gives 0 when the minimum is 0.
    bar->setValue(qBound(bar->minimum(), bar->value() + pixels, bar->maximum()));
}

void TabBarView::refreshScrollButtons()
{
    const QScrollBar *bar = m_scroll->horizontalScrollBar();
    const bool overflowing = bar->maximum() > bar->minimum();
    // isVisibleTo(this) gives the arrow's own state even while the bar itself is hidden. Both
    // arrows are always shown and hidden together, so testing one is enough.
    if (overflowing != m_scrollRight->isVisibleTo(this)) {
        m_scrollLeft->setVisible(overflowing);
        m_scrollRight->setVisible(overflowing);
        // The arrows take room from the strip: place the selection again.
        QTimer::singleShot(0, this, &TabBarView::scrollToSelection);
    }
    // Each arrow is disabled at its own end of the range.
    m_scrollLeft->setEnabled(bar->value() > bar->minimum());
    m_scrollRight->setEnabled(bar->value() < bar->maximum());
}

QList<TabChip *> TabBarView::chips() const
{
    return m_order;
}

TabChip *TabBarView::chip(const QUuid &tabID) const
{
    // Gives nullptr for an unknown or null id.
    return m_chips.value(tabID, nullptr);
}

void TabBarView::rebuildChips()
{
    if (!m_app)
        return;
    QHash<QUuid, TabChip *> kept;
    QList<TabChip *> order;
    for (const BrowserTab &tab : m_app->tabs()) {
        // Taking each open tab's chip out of m_chips leaves only the chips of closed tabs there
        // for the loop below.
        TabChip *chip = m_chips.take(tab.id());
        if (!chip)
            chip = new TabChip(m_app, tab, m_chipStrip);
        kept.insert(tab.id(), chip);
        order.append(chip);
    }
    // Chips of closed tabs may be inside their own close button's click.
    for (TabChip *gone : std::as_const(m_chips)) {
        gone->hide();
        m_chipLayout->removeWidget(gone);
        gone->deleteLater();
    }
    m_chips = kept;
    m_order = order;
    // Removing every chip and then inserting each one at its index makes the layout order match
    // the tab order, including when tabs were reordered.
    for (TabChip *chip : std::as_const(m_order))
        m_chipLayout->removeWidget(chip);
    for (int i = 0; i < m_order.size(); ++i) {
        m_chipLayout->insertWidget(i, m_order[i], 0, Qt::AlignVCenter);
        m_order[i]->show();
    }
    refreshSelection();
}

void TabBarView::refreshSelection()
{
    if (!m_app)
        return;
    const QUuid selected = m_app->selectedTabID();
    // A null selection leaves every chip unselected.
    for (TabChip *chip : std::as_const(m_order))
        chip->setSelected(!selected.isNull() && chip->tab().id() == selected);
}

void TabBarView::scrollToSelection()
{
    if (!m_app)
        return;
    TabChip *target = chip(m_app->selectedTabID());
    if (!target)
        return;
    // Flushes any pending layout request, so a chip that was just added has its real geometry
    // before it is measured.
    QCoreApplication::sendPostedEvents(m_chipStrip, QEvent::LayoutRequest);
    m_chipLayout->activate();
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // geometry().right() is the chip's last pixel, so adding 1 gives its right edge.
    const int chipRight = target->geometry().right() + 1;
    // Lines the chip's right edge up with the viewport's right edge. With a right edge of 700 and
    // a viewport 400 wide, the target is 300. With a right edge of 200, the target of -200 is
    // clamped to the minimum.
    const int wanted = qBound(bar->minimum(), chipRight - m_scroll->viewport()->width(), bar->maximum());
    m_scrollAnimation->stop();
    // Glides from the current value over 150 ms, easing out.
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(wanted);
    m_scrollAnimation->start();
}

void TabBarView::retranslate()
{
    if (!m_app)
        return;
    // Runs again on every language change, so the tooltip follows the current language.
    m_newQuery->setToolTip(KeyText::shown(
        Language::pick(m_app->language(), QStringLiteral("New query (⌘T)"), QStringLiteral("新建查询 (⌘T)"))));
}
