/*
 * A margin-free vertical container that emits shown() whenever it is shown from within the
 * application, not by the window system.
 */
#include "views/RootView.h"

#include <QShowEvent>
#include <QVBoxLayout>

RootView::RootView(AppState *app, QWidget *parent)
    : QWidget(parent)
{
    Q_UNUSED(app);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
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
}
