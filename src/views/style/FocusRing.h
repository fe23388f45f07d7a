#pragma once

#include <QObject>

class QWidget;

// Draws an accent ring around a control while it has the keyboard focus: the
// style's own mark for a flat tool button is a faint tint that is easy to
// miss, and a button drawn by a style sheet has none at all. The control
// paints itself first; the ring goes on top. One ring serves every control it
// is installed on. GUI thread only.
class FocusRing : public QObject
{
public:
    using QObject::QObject;

    static void install(QWidget *widget);
    // For a widget whose children cover it (a text editor's viewport, a
    // scroll area's content): the ring is drawn by a child laid over the
    // whole widget, shown while the widget has the focus. The child takes no
    // input and lives as long as the widget.
    static void installOverlay(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_painting = false;
};
