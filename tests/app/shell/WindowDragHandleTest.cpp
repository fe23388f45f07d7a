/*
 * Tests which mouse presses make a window drag handle start a window move, and how the handle sits
 * behind a bar's other widgets. CountingHandle counts move requests instead of passing them to the
 * window system, so each press can be followed by a check of moves. The first test lays a button
 * and a label over the handle. The second installs a handle behind an existing bar and checks that
 * it follows the bar's size. The key text cases check that ⌘ shortcuts read as Ctrl+ unless asked
 * to keep the glyph.
 */
#include "views/style/KeyText.h"
#include "views/shell/WindowDragHandle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts the moves the handle asks of the window system.
class CountingHandle : public WindowDragHandle
{
public:
    using WindowDragHandle::WindowDragHandle;
    int moves = 0;

protected:
    // Returning true reports the move as started; the tests only count the calls.
    bool startWindowMove() override
    {
        ++moves;
        return true;
    }
};

} // namespace

TEST(WindowDragHandle, ControlsInFrontKeepTheirPressesAndEmptySpaceMoves)
{
    QWidget window;
    window.resize(400, 40);
    auto *bar = new CountingHandle(&window);
    bar->setGeometry(0, 0, 400, 40);
    auto *layout = new QHBoxLayout(bar);
    auto *button = new QPushButton(QStringLiteral("+"));
    auto *label = new QLabel(QStringLiteral("title"));
    layout->addWidget(button);
    layout->addWidget(label);
    layout->addStretch(1);
    window.show();
    QCoreApplication::processEvents();

    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // The button takes its own click, and the handle behind it asks for no move.
    EXPECT_EQ(bar->moves, 0);

    // A passive label lets the press through to the handle behind it.
    QTest::mousePress(label, Qt::LeftButton);
    EXPECT_EQ(bar->moves, 1);
    QTest::mouseRelease(label, Qt::LeftButton);

    // x=390 lies in the stretch past both widgets, so the press lands on the handle itself.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(390, 20));
    EXPECT_EQ(bar->moves, 2);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(390, 20));

    // Only the primary button moves the window.
    QTest::mousePress(bar, Qt::RightButton, {}, QPoint(390, 20));
    EXPECT_EQ(bar->moves, 2);
}

TEST(WindowDragHandle, InstalledBehindABarFollowsItsSize)
{
    QWidget bar;
    bar.resize(300, 36);
    auto *button = new QPushButton(QStringLiteral("x"), &bar);
    button->setGeometry(5, 5, 30, 26);
    WindowDragHandle *handle = WindowDragHandle::installBehind(&bar);
    bar.show();
    // The handle fills the bar as soon as it is shown, and again after the resize once events are
    // processed.
    EXPECT_EQ(handle->geometry(), bar.rect());
    bar.resize(500, 36);
    QCoreApplication::processEvents();
    EXPECT_EQ(handle->geometry(), bar.rect());
    // The handle stays behind: the button is still the one under its own area.
    EXPECT_EQ(bar.childAt(10, 10), button);
    // At x=200 no other child covers the bar, so the handle answers there.
    EXPECT_EQ(bar.childAt(200, 10), handle);
}

TEST(KeyText, CommandKeyTexts)
{
    EXPECT_EQ(KeyText::shownFor(QStringLiteral("New query (⌘T)"), false), QStringLiteral("New query (Ctrl+T)"));
    EXPECT_EQ(KeyText::shownFor(QStringLiteral("Run SQL (⌘⏎)"), false), QStringLiteral("Run SQL (Ctrl+Enter)"));
    EXPECT_EQ(KeyText::shownFor(QStringLiteral("搜索表 (⌘K)"), false), QStringLiteral("搜索表 (Ctrl+K)"));
    // With true, the text keeps its ⌘ glyph unchanged.
    EXPECT_EQ(KeyText::shownFor(QStringLiteral("Commit ⌘S"), true), QStringLiteral("Commit ⌘S"));
    EXPECT_EQ(KeyText::shownFor(QStringLiteral("plain"), false), QStringLiteral("plain"));
#ifndef Q_OS_MACOS
    EXPECT_EQ(KeyText::shown(QStringLiteral("⌘K")), QStringLiteral("Ctrl+K"));
    EXPECT_EQ(KeyText::commandPrefix(), QStringLiteral("Ctrl+"));
#endif
}
