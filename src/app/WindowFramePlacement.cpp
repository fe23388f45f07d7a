#include "app/WindowFramePlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowFramePlacement {

namespace {

// How much of a window must lie on a screen for the user to reach and drag it.
constexpr int reachableWidth = 100;
constexpr int reachableHeight = 50;

bool reachableOn(const QRect &window, const QRect &screen)
{
    const QRect common = window.intersected(screen);
    // The top edge carries the title bar: above the screen it cannot be dragged.
    return common.width() >= std::min(reachableWidth, window.width())
        && common.height() >= std::min(reachableHeight, window.height()) && window.top() >= screen.top()
        && window.top() <= screen.bottom() - std::min(reachableHeight, window.height()) + 1;
}

} // namespace

QRect placed(const QRect &saved, const QList<QRect> &screens, const QRect &fallback, QSize minimum)
{
    const QSize size = saved.size().expandedTo(minimum);
    const QRect wanted(saved.topLeft(), size);
    if (std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) { return reachableOn(wanted, screen); }))
        return wanted;
    QRect centred(QPoint(), size.boundedTo(fallback.size()).expandedTo(minimum));
    centred.moveCenter(fallback.center());
    return centred;
}

void restore(QWidget *window, const Preferences &preferences)
{
    const std::optional<WindowFrame> frame = preferences.windowFrame();
    if (!frame)
        return;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect fallback = primary ? primary->availableGeometry() : frame->geometry;
    window->setGeometry(placed(frame->geometry, screens, fallback, window->minimumSize()));
    if (frame->maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void save(const QWidget *window, Preferences &preferences)
{
    // The normal geometry: a maximised window comes back maximised, and
    // returns to this size when the user restores it.
    preferences.setWindowFrame(WindowFrame { window->normalGeometry(), window->isMaximized() });
}

} // namespace WindowFramePlacement
