#pragma once

#include <QWidget>

// A transparent strip that moves its window when the user presses the left
// mouse button on it and drags. It stands behind a bar along the window's top
// edge: controls in front of it (chips, buttons) take their own presses, and
// only presses that nothing in front takes reach the handle.
//
// Two ways to place it:
//  - as the bar's container (give it the bar's layout): presses that the
//    children ignore, such as presses on labels or empty space, propagate to it;
//  - behind an existing bar with installBehind(bar), which adds it as the bar's
//    bottom-most child and keeps it the bar's size.
class WindowDragHandle : public QWidget
{
    Q_OBJECT
public:
    explicit WindowDragHandle(QWidget *parent = nullptr);

    static WindowDragHandle *installBehind(QWidget *bar);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Asks the window system to move the window with the pointer. Returns
    // whether the window system took the request.
    virtual bool startWindowMove();
};
