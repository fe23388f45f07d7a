/*
 * Drives a repeating QTimer that, on each firing, asks the window callback for its list and saves
 * a PNG of each visible window into the directory. It stops itself after a fixed tick count.
 * startIfRequested builds and starts one only when the environment asks for it.
 */
#include "app/SnapshotTimer.h"

#include <QDir>
#include <QPixmap>
#include <QProcessEnvironment>

namespace {
constexpr int intervalMs = 1500;
// With 1500 ms intervals the last snapshots come about 9 s after start, and the timer stops at
// about 10.5 s.
constexpr int lastTick = 7;
} // namespace

SnapshotTimer::SnapshotTimer(QString directory, std::function<QList<QWidget *>()> windows, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)), m_windows(std::move(windows))
{
    m_timer.setInterval(intervalMs);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &SnapshotTimer::fire);
}

SnapshotTimer *SnapshotTimer::startIfRequested(std::function<QList<QWidget *>()> windows, QObject *parent)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString key = QStringLiteral("TVR_SNAPSHOT_DIR");
    if (!env.contains(key))
        return nullptr;
    auto *timer = new SnapshotTimer(env.value(key), std::move(windows), parent);
    timer->start();
    return timer;
}

void SnapshotTimer::start()
{
    // Resetting the count lets a later start run a full series again.
    m_tick = 0;
    m_timer.start();
}

void SnapshotTimer::fire()
{
    ++m_tick;
    if (m_tick >= lastTick) {
        m_timer.stop();
        return;
    }
    int number = 0;
    for (QWidget *window : m_windows()) {
        if (!window || !window->isVisible())
            continue;
        const QString file = QDir(m_directory).filePath(QStringLiteral("snap-%1-w%2.png").arg(m_tick).arg(number));
        ++number;
        const QPixmap picture = window->grab();
        if (!picture.isNull())
            picture.save(file, "PNG");
    }
}
