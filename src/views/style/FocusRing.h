#pragma once

#include <QObject>

class QWidget;

// Draws an accent ring around a button while it has the keyboard focus: the
// style's own mark for a flat tool button is a faint tint that is easy to
// miss. The button paints itself first; the ring goes on top. One ring serves
// every button it is installed on. GUI thread only.
class FocusRing : public QObject
{
public:
    using QObject::QObject;

    static void install(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_painting = false;
};
