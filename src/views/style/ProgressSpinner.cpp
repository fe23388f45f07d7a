/*
 * Draws a faint full circle with a brighter 100-degree arc over it, both in the palette's text
 * colour. A timer that runs only between show and hide moves the arc 30 degrees at each tick and
 * repaints.
 */
#include "views/style/ProgressSpinner.h"

#include <QPainter>

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms is one full turn in 12 ticks, or 600 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize ProgressSpinner::sizeHint() const
{
    return { m_diameter, m_diameter };
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is one eighth of the diameter, but never thinner than 1.5; a 16-pixel spinner gets
    // 2. The box is inset by the pen width so the stroke is not clipped.
    const qreal pen = qMax(1.5, m_diameter / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    p.setPen(QPen(track, pen));
    p.drawEllipse(box);
    QColor arc = palette().color(QPalette::WindowText);
    arc.setAlphaF(0.6);
    p.setPen(QPen(arc, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree, counter-clockwise. Negating the growing angle
    // turns the arc clockwise.
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
