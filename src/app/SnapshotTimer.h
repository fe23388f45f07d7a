#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// Writes PNG snapshots of the visible top-level windows every 1.5 s: at ticks
// 1 to 6 each visible window i becomes "snap-<tick>-w<i>.png" in the
// directory; the seventh tick only stops the timer. Windows are captured with
// QWidget::grab(), so this works on every platform plugin. The directory is
// not created; a window that cannot be captured or written is skipped.
//
// GUI thread only.
class SnapshotTimer : public QObject
{
    Q_OBJECT

public:
    // windows gives the candidate windows in their numbering order at each
    // tick; only the visible ones are numbered.
    SnapshotTimer(QString directory, std::function<QList<QWidget *>()> windows, QObject *parent = nullptr);

    // Starts a timer when TVR_SNAPSHOT_DIR is set (empty included); returns it,
    // or null when the variable is absent.
    static SnapshotTimer *startIfRequested(std::function<QList<QWidget *>()> windows, QObject *parent);

    void start();
    int tick() const { return m_tick; }
    bool isActive() const { return m_timer.isActive(); }

    // One firing of the timer.
    void fire();

private:
    QString m_directory;
    std::function<QList<QWidget *>()> m_windows;
    QTimer m_timer;
    int m_tick = 0;
};
