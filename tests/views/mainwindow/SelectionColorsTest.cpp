/*
 * Checks that selection colours stay readable: a contrast ratio computed from relative luminance,
 * the background and text pair picked for focused and unfocused rows on several palettes, and the
 * palette handed to standard widgets. It also checks that the saved-connections list carries those
 * pairs in its style sheet. The palette cases run without a window, while the list case runs
 * through the main window fixture.
 */
#include "MainWindowFixture.h"

#include "views/ConnectionListView.h"
#include "views/SelectionColors.h"

#include <QListWidget>
#include <QStyleFactory>

using namespace mainwindow_test;

namespace {

// Builds a dark palette by hand, so one case does not depend on what the platform style reports.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    dark.setColor(QPalette::HighlightedText, QColor(0xFC, 0xFC, 0xFC));
    return dark;
}

TEST(SelectionColors, ContrastRatioFollowsRelativeLuminance)
{
    // Black has luminance 0 and white has 1, so (1 + 0.05) / (0 + 0.05) gives 21, the top of the
    // scale; a colour against itself gives 1, the bottom.
    EXPECT_NEAR(SelectionColors::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(SelectionColors::contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // The reported unreadable pair: about 1.1:1.
    EXPECT_LT(SelectionColors::contrastRatio(QColor(0xE6, 0xF2, 0xFA), QColor(0xD8, 0xE2, 0xE8)), 1.2);
}

TEST(SelectionColors, SelectedRowsReadWellFocusedAndUnfocusedOnLightAndDarkPalettes)
{
    struct Case
    {
        const char *name;
        QPalette palette;
    };
    // Highlight and highlighted text are both pale here, so the palette's own pair fails and
    // forPalette has to pick other colours.
    QPalette lowContrast;
    lowContrast.setColor(QPalette::Highlight, QColor(0xD8, 0xE2, 0xE8));
    lowContrast.setColor(QPalette::HighlightedText, QColor(0xE6, 0xF2, 0xFA));
    const Case cases[] = {
        { "fusion light", QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette() },
        { "dark", darkPalette() },
        { "light highlight with light text", lowContrast },
    };
    for (const Case &c : cases) {
        for (bool focused : { true, false }) {
            // Each of the three palettes is tried in both focus states, six pairs in all, and each
            // must reach 4.5:1.
            const SelectionColors::Pair pair = SelectionColors::forPalette(c.palette, focused);
            EXPECT_GE(SelectionColors::contrastRatio(pair.background, pair.text), 4.5)
                << c.name << (focused ? " focused" : " unfocused");
        }
        // The legible palette carries the same pairs for the standard widgets
        // (menus, list views): active for focused, inactive for unfocused.
        const QPalette legible = SelectionColors::legible(c.palette);
        // The Active group must carry the focused pair and the Inactive group the unfocused one,
        // so widgets that read the palette rather than the Pair get the same legibility.
        EXPECT_GE(SelectionColors::contrastRatio(legible.color(QPalette::Active, QPalette::Highlight),
                      legible.color(QPalette::Active, QPalette::HighlightedText)),
            4.5)
            << c.name;
        EXPECT_GE(SelectionColors::contrastRatio(legible.color(QPalette::Inactive, QPalette::Highlight),
                      legible.color(QPalette::Inactive, QPalette::HighlightedText)),
            4.5)
            << c.name;
    }
}

class SavedListTest : public MainWindowTest
{
};

TEST_F(SavedListTest, SavedListDrawsSelectionsLegiblyAndElidesLongNames)
{
    // The view is built over the fixture's application state, which starts with no saved
    // connections.
    auto *view = show(new ConnectionListView(m_app.get()));
    auto *list = view->findChild<QListWidget *>(QStringLiteral("savedList"));
    // The expected colours come from the list's own palette, so the check holds whatever style the
    // test machine uses.
    const SelectionColors::Pair focused = SelectionColors::forPalette(list->palette(), true);
    const SelectionColors::Pair unfocused = SelectionColors::forPalette(list->palette(), false);
    for (const SelectionColors::Pair &pair : { focused, unfocused }) {
        // The style sheet is matched by each colour's name() text, so a colour written in any
        // other notation would not be found.
        EXPECT_TRUE(list->styleSheet().contains(pair.background.name()));
        EXPECT_TRUE(list->styleSheet().contains(pair.text.name()));
    }
    // Long names are cut at the right and never scroll sideways, because the horizontal bar is
    // turned off.
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // An empty start screen puts the cursor in the form's first field.
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QWidget *>(QStringLiteral("nameField"))->hasFocus(); }, 2000));
}

} // namespace
