#include "MainWindowFixture.h"

#include "support/SnapshotPalette.h"

#include "views/shell/ConnectionListView.h"
#include "views/style/SelectionColors.h"
#include "views/style/ViewStyle.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>

using namespace mainwindow_test;

namespace {

// The dark palette the snapshot tests install.
using test_support::darkPalette;

TEST(SelectionColors, ContrastRatioFollowsRelativeLuminance)
{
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
            const SelectionColors::Pair pair = SelectionColors::forPalette(c.palette, focused);
            EXPECT_GE(SelectionColors::contrastRatio(pair.background, pair.text), 4.5)
                << c.name << (focused ? " focused" : " unfocused");
        }
        // The legible palette carries the same pairs for the standard widgets
        // (menus, list views): active for focused, inactive for unfocused.
        const QPalette legible = SelectionColors::legible(c.palette);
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

// Every text colour the window's one colour helper hands out, on every
// surface it may stand on and on selected rows focused and unfocused, reads at
// 4.5:1 on light and dark palettes, and a tone keeps its hue.
TEST(SelectionColors, EveryTextPairReadsOnLightAndDarkPalettes)
{
    QPalette breezeDark = darkPalette();
    breezeDark.setColor(QPalette::Window, QColor(0x20, 0x23, 0x26));
    breezeDark.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
    breezeDark.setColor(QPalette::AlternateBase, QColor(0x1D, 0x1F, 0x22));
    breezeDark.setColor(QPalette::Button, QColor(0x29, 0x2C, 0x30));
    QPalette breezeLight = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    breezeLight.setColor(QPalette::Window, QColor(0xEF, 0xF0, 0xF1));
    breezeLight.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
    breezeLight.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    const struct
    {
        const char *name;
        QPalette palette;
    } palettes[] = {
        { "fusion light", QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette() },
        { "light, pale highlight", breezeLight },
        { "dark", darkPalette() },
        { "darker", breezeDark },
    };
    for (const auto &p : palettes) {
        // As the application installs it.
        const QPalette palette = SelectionColors::legible(p.palette);
        const QList<ViewStyle::TextPair> pairs = ViewStyle::textPairs(palette);
        ASSERT_GT(pairs.size(), 50) << p.name;
        for (const ViewStyle::TextPair &pair : pairs) {
            EXPECT_GE(SelectionColors::contrastRatio(pair.text, pair.background), ViewStyle::minimumContrast)
                << p.name << ": " << pair.what.toStdString() << " " << pair.text.name().toStdString() << " on "
                << pair.background.name().toStdString();
        }
        // The hue that tells the meaning survives the deepening.
        const struct
        {
            ViewStyle::Tone tone;
            int hueFrom, hueTo;
        } hues[] = {
            { ViewStyle::Tone::Red, -15, 10 },
            { ViewStyle::Tone::Orange, 20, 40 },
            { ViewStyle::Tone::Yellow, 40, 60 },
            { ViewStyle::Tone::Green, 110, 150 },
            { ViewStyle::Tone::Blue, 200, 225 },
            { ViewStyle::Tone::Purple, 270, 300 },
        };
        for (const auto &h : hues) {
            int hue = ViewStyle::tone(h.tone, palette).hslHue();
            if (hue > 300 && h.hueFrom < 0)
                hue -= 360;
            EXPECT_GE(hue, h.hueFrom) << p.name << " tone " << int(h.tone);
            EXPECT_LE(hue, h.hueTo) << p.name << " tone " << int(h.tone);
        }
        // Supporting text stays a level above the faintest.
        EXPECT_GT(SelectionColors::contrastRatio(
                      ViewStyle::tone(ViewStyle::Tone::Secondary, palette), palette.color(QPalette::Window)),
            SelectionColors::contrastRatio(
                ViewStyle::tone(ViewStyle::Tone::Tertiary, palette), palette.color(QPalette::Window)))
            << p.name;
    }
}

class SavedListTest : public MainWindowTest
{
};

TEST_F(SavedListTest, SavedListDrawsSelectionsLegiblyAndElidesLongNames)
{
    auto *view = show(new ConnectionListView(m_app.get()));
    auto *list = view->findChild<QListWidget *>(QStringLiteral("savedList"));
    const SelectionColors::Pair focused = SelectionColors::forPalette(list->palette(), true);
    const SelectionColors::Pair unfocused = SelectionColors::forPalette(list->palette(), false);
    for (const SelectionColors::Pair &pair : { focused, unfocused }) {
        EXPECT_TRUE(list->styleSheet().contains(pair.background.name()));
        EXPECT_TRUE(list->styleSheet().contains(pair.text.name()));
    }
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // An empty start screen puts the cursor in the form's first field.
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QWidget *>(QStringLiteral("nameField"))->hasFocus(); }, 2000));
}

// The database symbol of the selected row stays visible on the selection,
// focused or not, instead of turning blue on blue.
TEST_F(SavedListTest, SelectedRowKeepsItsSymbolVisible)
{
    ConnectionConfig config;
    config.name = QStringLiteral("shop");
    m_app->store().upsert(config, std::nullopt);
    auto *view = show(new ConnectionListView(m_app.get()));
    auto *list = view->findChild<QListWidget *>(QStringLiteral("savedList"));
    ASSERT_EQ(list->count(), 2);
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(list->item(1)->isSelected());
    for (bool focused : { true, false }) {
        if (!focused)
            view->findChild<QWidget *>(QStringLiteral("hostField"))->setFocus();
        else
            list->setFocus();
        QTest::qWait(50);
        const QImage shot = list->viewport()->grab(row).toImage();
        // The row's own fill (its most common colour) against the pixel of
        // the symbol (left part of the row) that differs most from it.
        QHash<QRgb, int> counts;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ++counts[shot.pixel(x, y)];
        QRgb fill = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(fill))
                fill = it.key();
        // The symbol's box, left of the text.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = row;
        option.features = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
        option.decorationSize = list->iconSize();
        option.icon = list->item(1)->icon();
        option.text = list->item(1)->text();
        const QRect symbol = list->style()
                                 ->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, list)
                                 .translated(-row.topLeft());
        ASSERT_FALSE(symbol.isEmpty());
        double best = 1;
        for (int y = std::max(0, symbol.top()); y <= std::min(shot.height() - 1, symbol.bottom()); ++y)
            for (int x = std::max(0, symbol.left()); x <= std::min(shot.width() - 1, symbol.right()); ++x)
                best = std::max(best, SelectionColors::contrastRatio(QColor(shot.pixel(x, y)), QColor(fill)));
        EXPECT_GE(best, 3.0) << (focused ? "focused" : "unfocused") << " symbol at " << symbol.x() << "," << symbol.y();
    }
}

} // namespace

namespace {

// Writes pictures of the connection screen with a selected saved connection,
// focused and not, and a field error, in English and Chinese, into
// TVR_CONNECTIONS_SNAPSHOT_DIR for a check by eye; TVR_SNAPSHOT_PALETTE=dark
// draws them on a dark palette.
TEST_F(SavedListTest, WritesSnapshotsOfTheConnectionScreen)
{
    const QString folder = qEnvironmentVariable("TVR_CONNECTIONS_SNAPSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set TVR_CONNECTIONS_SNAPSHOT_DIR to write the snapshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString look = test_support::installSnapshotPalette();
    ConnectionConfig config;
    config.name = QStringLiteral("Sample shop database");
    m_app->store().upsert(config, std::nullopt);
    auto *view = show(new ConnectionListView(m_app.get()));
    auto *list = view->findChild<QListWidget *>(QStringLiteral("savedList"));
    for (AppLanguage language : Language::all) {
        m_app->setLanguage(language);
        const QString suffix = Language::storedText(language) + QLatin1Char('-') + look;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTest::qWait(100);
        EXPECT_TRUE(
            m_window->grab().save(QDir(folder).filePath(QStringLiteral("connections-focused-%1.png").arg(suffix))));
        auto *host = view->findChild<QLineEdit *>(QStringLiteral("hostField"));
        host->setFocus();
        host->selectAll();
        QTest::keyClicks(host, QStringLiteral(" "));
        QTest::qWait(100);
        EXPECT_TRUE(
            m_window->grab().save(QDir(folder).filePath(QStringLiteral("connections-blank-host-%1.png").arg(suffix))));
        host->selectAll();
        QTest::keyClicks(host, QStringLiteral("localhost"));
    }
}

} // namespace
