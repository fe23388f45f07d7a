/*
 * Checks that SnapshotTimer saves one PNG per visible window on each fire, skips hidden ones,
 * stops on the seventh fire, and leaves a missing target directory uncreated while still counting
 * the tick.
 */
#include "app/SnapshotTimer.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SnapshotTimer, NumbersOnlyVisibleWindowsAndStopsAtTheSeventhTick)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLabel first(QStringLiteral("first"));
    QLabel hidden(QStringLiteral("hidden"));
    QLabel second(QStringLiteral("second"));
    first.resize(120, 40);
    second.resize(80, 30);
    first.show();
    second.show();

    // The hidden label sits between the two shown ones, so "w1" naming the second label shows that
    // the index counts only visible windows.
    SnapshotTimer timer(dir.path(), [&] { return QList<QWidget *>{&first, &hidden, &second}; });
    timer.start();
    EXPECT_TRUE(timer.isActive());
    for (int i = 0; i < 6; ++i)
        timer.fire();
    EXPECT_TRUE(timer.isActive());
    timer.fire();
    EXPECT_FALSE(timer.isActive());

    // Only ticks 1 to 6 appear, so the seventh fire stops the timer without writing.
    QStringList expected;
    for (int tick = 1; tick <= 6; ++tick)
        expected << QStringLiteral("snap-%1-w0.png").arg(tick) << QStringLiteral("snap-%1-w1.png").arg(tick);
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);

    const QImage w1(dir.filePath(QStringLiteral("snap-3-w1.png")));
    // Pixel size is the logical size times the ratio, e.g. 80x30 at ratio 2 gives 160x60.
    EXPECT_EQ(w1.size(), second.size() * second.devicePixelRatio());
}

TEST(SnapshotTimer, MissingDirectoryIsNotCreated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLabel window(QStringLiteral("w"));
    window.show();
    const QString missing = dir.filePath(QStringLiteral("missing"));
    SnapshotTimer timer(missing, [&] { return QList<QWidget *>{&window}; });
    timer.fire();
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(timer.tick(), 1);
}
