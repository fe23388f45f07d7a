#include "views/shell/RootView.h"

#include "viewmodels/AppState.h"
#include "views/shell/BrowserView.h"
#include "views/shell/ConnectionListView.h"
#include "views/shell/RequestPrompts.h"

#include <QShowEvent>
#include <QVBoxLayout>

RootView::RootView(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    QObject::connect(app, &AppState::stageChanged, this, &RootView::showStage);
    new RequestPrompts(app, this);
    showStage();
}

RootView::~RootView() = default;

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT shown();
}

void RootView::showStage()
{
    if (!m_app)
        return;
    const bool browsing = m_app->stage() == AppState::Stage::Browsing;
    // Connections and connecting share one screen: the form keeps its input
    // while a connection is being made.
    if (m_screen && browsing == m_browsing)
        return;
    if (m_screen) {
        m_layout->removeWidget(m_screen);
        m_screen->hide();
        // The old screen may be inside one of its own handlers (Connect,
        // Disconnect), so it goes once that has returned.
        m_screen->deleteLater();
    }
    m_browsing = browsing;
    if (browsing)
        m_screen = new BrowserView(m_app, this);
    else
        m_screen = new ConnectionListView(m_app, this);
    m_layout->addWidget(m_screen);
    m_screen->show();
    m_screen->setFocus();
}
