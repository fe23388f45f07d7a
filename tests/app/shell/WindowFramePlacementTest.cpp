/*
 * Checks WindowFramePlacement::placed, which takes a saved frame, the screens, a primary screen
 * and a minimum size, and returns where the window goes. A reachable frame keeps its position and
 * grows to the minimum if it is smaller. Any other frame is centred on the primary screen, fitted
 * to it but never below the minimum.
 */
#include "app/WindowFramePlacement.h"

#include <gtest/gtest.h>

namespace {

// Two screens side by side, the second one taller; the first is primary.
const QRect leftScreen(0, 0, 1600, 1000);
const QRect rightScreen(1600, -200, 1200, 1400);
const QSize minimum(800, 500);

TEST(WindowFramePlacement, ASavedFrameStaysWhereItCanBeReachedElseItIsCentred)
{
    struct Case
    {
        const char *what;
        QRect saved;
        QRect placed;
    };
    // Centred on the 1600x1000 primary: x=(1600-800)/2=400 and y=(1000-560)/2=220, keeping the
    // 800x560 size of the saved frames in those cases.
    const QRect centred(400, 220, 800, 560);
    const Case cases[] = {
        { "on the first screen", QRect(100, 80, 900, 600), QRect(100, 80, 900, 600) },
        { "across both screens", QRect(1200, 100, 900, 600), QRect(1200, 100, 900, 600) },
        { "on the second screen, above the first", QRect(2000, -150, 900, 600), QRect(2000, -150, 900, 600) },
        { "mostly off to the right, its left part reachable", QRect(2650, 300, 900, 600),
            QRect(2650, 300, 900, 600) },
        { "too small: grown to the smallest size in place", QRect(50, 60, 300, 200), QRect(50, 60, 800, 500) },
        { "a screen that is gone", QRect(4000, 100, 800, 560), centred },
        { "its title bar above every screen", QRect(100, -400, 800, 560), centred },
        { "only a sliver on a screen", QRect(-760, 100, 800, 560), centred },
        { "below every screen", QRect(100, 1190, 800, 560), centred },
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowFramePlacement::placed(c.saved, { leftScreen, rightScreen }, leftScreen, minimum), c.placed)
            << c.what;

    // Centred on a screen smaller than the saved frame: it fits, but never
    // goes below the smallest size.
    EXPECT_EQ(WindowFramePlacement::placed(QRect(5000, 0, 1500, 900), {}, QRect(0, 0, 1280, 720), minimum),
        QRect(0, 0, 1280, 720));
    // On a 640x480 primary the fitted frame would be smaller than the minimum, so it stays at
    // 800x500 even though it overflows the screen.
    EXPECT_EQ(WindowFramePlacement::placed(QRect(5000, 0, 1500, 900), {}, QRect(0, 0, 640, 480), minimum).size(),
        minimum);
}

} // namespace
