/*
 * A transparent child widget that turns left-button presses reaching it into a window-system move.
 * installBehind makes it a child of the bar, lowers it beneath the bar's other children, and
 * filters the bar's resize events so that it keeps covering the whole bar.
 */
#include "views/shell/WindowDragHandle.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

WindowDragHandle::WindowDragHandle(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

WindowDragHandle *WindowDragHandle::installBehind(QWidget *bar)
{
    auto *handle = new WindowDragHandle(bar);
    handle->setGeometry(bar->rect());
    // Lowered to the bottom of the stacking order, so the bar's controls above it get their
    // presses first.
    handle->lower();
    handle->show();
    bar->installEventFilter(handle);
    return handle;
}

bool WindowDragHandle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void WindowDragHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press is the handle's whether or not the window system moves the
    // window; it never travels on to the widgets behind.
    event->accept();
    startWindowMove();
}

bool WindowDragHandle::startWindowMove()
{
    QWidget *top = window();
    QWindow *handle = top ? top->windowHandle() : nullptr;
    // Returns false when the top-level widget has no native window yet or when the platform
    // refuses the move.
    return handle && handle->startSystemMove();
}
