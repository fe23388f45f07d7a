/*
 * Draws the focus ring in one of two ways. A single shared filter intercepts each paint event,
 * delivers it to the widget and then draws the ring over the result. An OverlayRing child instead
 * tracks the widget's size and focus and paints the ring itself, above the children that cover the
 * widget.
 */
#include "views/style/FocusRing.h"

#include "views/style/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace {

// The 2-pixel pen is centred on a rectangle inset by 1, so the whole stroke falls inside the
// widget and is not clipped.
void paintRing(QWidget *widget)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(SymbolIcon::accentColor(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), 4, 4);
}

// The ring over a widget whose own painting is hidden under its children.
// Follows the widget's size and focus through an event filter on it.
class OverlayRing : public QWidget
{
public:
    explicit OverlayRing(QWidget *watched)
        : QWidget(watched)
    {
        // Clicks and other mouse input go through to the widget beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        watched->installEventFilter(this);
        hide();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
            // Resize keeps the overlay the size of the widget, and raise() keeps it above any
            // children added since.
            setGeometry(widget->rect());
            setVisible(widget->hasFocus());
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override { paintRing(this); }
};

} // namespace

void FocusRing::install(QWidget *widget)
{
    // Created on the first call and parented to the application, it is shared by every install().
    static FocusRing *ring = new FocusRing(qApp);
    widget->installEventFilter(ring);
}

void FocusRing::installOverlay(QWidget *widget)
{
    new OverlayRing(widget);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    // sendEvent() passes the same paint event through this filter again. m_painting lets that
    // nested delivery reach the widget, and returning true stops the widget from painting a second
    // time, under the ring.
    if (event->type() != QEvent::Paint || m_painting)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    m_painting = true;
    QCoreApplication::sendEvent(widget, event);
    m_painting = false;
    if (widget->hasFocus())
        paintRing(widget);
    return true;
}
