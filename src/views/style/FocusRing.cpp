#include "views/style/FocusRing.h"

#include "views/style/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

void FocusRing::install(QWidget *widget)
{
    static FocusRing *ring = new FocusRing(qApp);
    widget->installEventFilter(ring);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || m_painting)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    m_painting = true;
    QCoreApplication::sendEvent(widget, event);
    m_painting = false;
    if (widget->hasFocus()) {
        QPainter p(widget);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(SymbolIcon::accentColor(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
    return true;
}
