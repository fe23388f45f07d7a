/*
 * Tests the data grid view through a GridFixture. The fixture holds column names, row cells,
 * per-cell states and a foreign-key column, and it records the sorts, edits, jumps, nulls, views,
 * selections and near-bottom calls that the grid reports back. Each test fills the fixture and
 * hands the data to the grid, either through setInputs(f.inputs()) or through a notification such
 * as rowsInserted. It then checks header widths, model signals, grabbed pixels or the recorded
 * callbacks. The fixture's rows are always changed before the matching notification is sent, so
 * the grid reads the new cells when it reacts.
 */
#include "GridFixture.h"
#include "SidewaysScroll.h"
#include "support/VisualOrder.h"

#include "views/style/SelectionColors.h"
#include "views/grid/DataGridDelegate.h"
#include "views/grid/DataGridModel.h"
#include "views/grid/GridColumnWidths.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Appends unit to an empty string `times` times, so a count of zero or less gives an empty string.
// For example, repeated("0123456789", 6) gives the 60-digit tail used by the directional-text
// test.
QString repeated(const QString &unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST(DataGridViewTest, BuildsColumnsFromNamesAndFitsThemOnceToTheFirstFiftyRows)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    // Fitted to the text as drawn rather than to a number.
    constexpr int whole = -1;
    // One column per case. builtWidth is the section size right after show, with no rows.
    // fittedWidth is the size expected once the rows arrive, or `whole` when the result is instead
    // checked against the text as it is drawn.
    struct Case
    {
        const char *what;
        QString header;
        std::vector<OptionalText> cells;
        int builtWidth;
        int fittedWidth;
    };
    // The NULL case expects the same fitted width as the first case, with the two-character "ab"
    // cells. So a missing value is measured by the four letters it shows, not as an empty cell.
    const std::vector<Case> cases = {
        { "3-character name, 2-character cells", QStringLiteral("abc"), { QStringLiteral("ab") }, 70, 60 },
        { "30-character name", repeated(QStringLiteral("n"), 30), { QStringLiteral("x") }, 240, whole },
        { "100-character cell", QStringLiteral("id"), { repeated(QStringLiteral("y"), 100) }, 70, 340 },
        { "NULL counts as four", QStringLiteral("id"), { std::nullopt, QStringLiteral("x") }, 70, 60 },
        { "10 user-perceived characters", QStringLiteral("id"), { repeated(family, 10) }, 70, whole },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case, so every case starts with no fitted column set and its first
        // rowsInserted triggers the single fitting.
        GridFixture f;
        f.columns = { c.header };
        f.show();
        QHeaderView *header = f.grid->tableView()->horizontalHeader();
        ASSERT_EQ(header->count(), 1);
        // Before any row exists, the width comes from the column name alone. A 30-character name
        // already yields the larger built width, 240.
        EXPECT_EQ(header->sectionSize(0), c.builtWidth) << "no rows: fitting waits";
        for (const OptionalText &cell : c.cells)
            f.rows.push_back({ cell });
        // The cells are pushed into the fixture first and then announced, because the grid reads
        // the values through the fixture when the notification arrives.
        f.grid->rowsInserted(0, qsizetype(f.rows.size()));
        if (c.fittedWidth != whole) {
            EXPECT_EQ(header->sectionSize(0), c.fittedWidth);
            continue;
        }
        // At least the estimate, and wide enough for what is drawn.
        const QFontMetrics cells(DataGridDelegate::cellFont(12));
        // The room left for text: the section width minus the delegate's inset on both sides.
        // Elision is checked against this, not against the raw section size.
        const int shown = header->sectionSize(0) - 2 * DataGridDelegate::textInset;
        // The lower bound uses the longer of the header's length and 10. For the family case, 10
        // is the count of user-perceived characters, not the string's much longer UTF-16 length.
        // For the 30-character name, the bound is taken from 30.
        EXPECT_GE(header->sectionSize(0), GridColumnWidths::fittedWidth(std::max<qsizetype>(c.header.size(), 10), 12));
        EXPECT_GE(header->sectionSize(0), header->fontMetrics().horizontalAdvance(c.header));
        // Every cell must come back from elidedText unchanged, meaning no ellipsis was needed at
        // the fitted width. Only present cells reach this branch, so the dereference has a value.
        for (const OptionalText &cell : c.cells)
            EXPECT_EQ(cells.elidedText(*cell, Qt::ElideRight, shown), *cell);
    }
}

// Rows 0 to 49 hold "xy" and row 50 holds 100 characters. A fitted width of 60, the same as for
// the short text, shows that the 51st row is never measured.
TEST(DataGridViewTest, FittingIgnoresRowsAfterTheFiftiethAndRunsOncePerColumnSet)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    for (int r = 0; r < 50; ++r)
        f.rows.push_back({ QStringLiteral("xy") });
    f.rows.push_back({ repeated(QStringLiteral("z"), 100) });
    f.show();
    QHeaderView *header = f.grid->tableView()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 60);

    // A width set through the header counts as the user's. The refresh that follows keeps 200,
    // even though row 0 now holds 100 characters.
    header->resizeSection(0, 200); // the user's width survives updates
    f.rows.front() = { repeated(QStringLiteral("w"), 100) };
    f.grid->setInputs(f.inputs());
    EXPECT_EQ(header->sectionSize(0), 200);

    // Only a new column set triggers fitting again. Row 0's 100-character value is now within the
    // first fifty rows, so the width matches the 100-character case above (340).
    f.columns = { QStringLiteral("b") }; // a new column set is fitted again
    f.grid->setInputs(f.inputs());
    EXPECT_EQ(header->sectionSize(0), 340);
}

// A number column is as wide as its widest measured number in the cell font,
// also when that number sits among the last rows (ascending ids): no digit
// is cut. Text columns keep the fitted estimate.
TEST(DataGridViewTest, NumberColumnsFitTheirWidestNumberWithoutCuttingDigits)
{
    struct Case
    {
        const char *what;
        std::vector<QString> ids;
        double fontSize;
    };
    // Ids 1 to 120, then 1000000 as the 121st row. That row lies past the fifty measured for text,
    // yet the number column must still show it whole.
    std::vector<QString> ascending;
    for (int i = 1; i <= 120; ++i)
        ascending.push_back(QString::number(i));
    ascending.push_back(QStringLiteral("1000000"));
    const std::vector<Case> cases = {
        { "first row", { QStringLiteral("1000000"), QStringLiteral("2") }, 12 },
        { "last of many ascending ids", ascending, 12 },
        { "large font", { QStringLiteral("1000000") }, 16 },
        { "negative decimal", { QStringLiteral("-12345678.25"), QStringLiteral("7") }, 12 },
    };
    // Each case gets its own fixture with a number column "id" and a text column "t" holding "x".
    // The font size is set in the inputs before they are handed over, so the first fitting already
    // uses it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GridFixture f;
        f.columns = { QStringLiteral("id"), QStringLiteral("t") };
        for (const QString &id : c.ids)
            f.rows.push_back({ id, QStringLiteral("x") });
        DataGridInputs in = f.inputs();
        in.fontSize = c.fontSize;
        f.grid->setInputs(in);
        f.grid->resize(640, 400);
        f.grid->show();
        QCoreApplication::processEvents();
        QTableView *table = f.grid->tableView();
        const QFontMetrics metrics(DataGridDelegate::cellFont(c.fontSize));
        QString widest;
        // The longest id by character count is taken as the widest. For the ascending case that is
        // "1000000"; for the negative decimal, "-12345678.25".
        for (const QString &id : c.ids)
            widest = id.size() > widest.size() ? id : widest;
        const int shown = table->horizontalHeader()->sectionSize(0) - 2 * DataGridDelegate::textInset;
        EXPECT_GE(shown, metrics.horizontalAdvance(widest)) << widest.toStdString();
        EXPECT_EQ(metrics.elidedText(widest, Qt::ElideRight, shown), widest);
        // The text column next to it keeps the estimate's width.
        EXPECT_EQ(table->horizontalHeader()->sectionSize(1), 60);
    }
}

TEST(DataGridViewTest, AnAppendedPageWidensANumberColumnUnlessTheUserSizedIt)
{
    // The first page holds ids 1..500; a later page ends at 1000000. The id
    // column grows to show it whole; a column the user sized stays put.
    for (const bool userSized : { false, true }) {
        // The same page sequence runs twice: once with the fitted width left alone, and once after
        // the user nudges it.
        SCOPED_TRACE(userSized ? "sized by the user" : "fitted");
        GridFixture f;
        f.columns = { QStringLiteral("id"), QStringLiteral("n") };
        for (int i = 1; i <= 500; ++i)
            f.rows.push_back({ QString::number(i), QString::number(i) });
        f.grid->setInputs(f.inputs());
        f.grid->resize(640, 400);
        f.grid->show();
        QCoreApplication::processEvents();
        QHeaderView *header = f.grid->tableView()->horizontalHeader();
        // Widening by 3 pixels through the header marks the id column as sized by the user, so the
        // later page must not move it.
        if (userSized)
            header->resizeSection(0, header->sectionSize(0) + 3);
        const int before = header->sectionSize(0);

        // Row 500 is appended and announced as one row starting at index 500. For the fitted
        // column, it alone must widen the id column enough to show "1000000" uncut.
        f.rows.push_back({ QStringLiteral("1000000"), QStringLiteral("7") });
        f.grid->rowsInserted(500, 1);
        QCoreApplication::processEvents();

        const int shown = header->sectionSize(0) - 2 * DataGridDelegate::textInset;
        const QFontMetrics metrics(DataGridDelegate::cellFont(f.inputs().fontSize));
        if (userSized)
            EXPECT_EQ(header->sectionSize(0), before);
        else
            EXPECT_EQ(metrics.elidedText(QStringLiteral("1000000"), Qt::ElideRight, shown), QStringLiteral("1000000"));
    }
}

// A fitted column shows its texts whole as they are drawn: wide (CJK)
// characters take about two narrow ones' room, at every font size.
TEST(DataGridViewTest, FittedColumnsShowWideCharactersWholeAtEveryFontSize)
{
    // Texts mixing wide CJK characters, digits and Latin words, so a width estimate based on
    // character counts alone would cut them.
    const QStringList texts = { QStringLiteral("备注 10"), QStringLiteral("客户备注客户备注"), QStringLiteral("上海"),
        QStringLiteral("mixed 中文 text 12") };
    GridFixture f;
    f.columns = { QStringLiteral("内容"), QStringLiteral("创建时间") };
    for (const QString &text : texts)
        f.rows.push_back({ text, QStringLiteral("2025-06-02") });
    f.show(true, { 900, 400 });
    QHeaderView *header = f.grid->tableView()->horizontalHeader();
    // Checks, at the given font size, that every text in column 0 fits the room inside the insets.
    // It also checks that column 1 is at least as wide as its own name in the header's font.
    const auto whole = [&](double fontSize) {
        const QFontMetrics metrics(DataGridDelegate::cellFont(fontSize));
        const int shown = header->sectionSize(0) - 2 * DataGridDelegate::textInset;
        for (const QString &text : texts)
            EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, shown), text) << fontSize << " " << text.toStdString();
        EXPECT_GE(header->sectionSize(1), header->fontMetrics().horizontalAdvance(f.columns.at(1)));
    };
    whole(12);

    // The user sizes the second column; then the font grows and shrinks in
    // the settings. The first column is fitted again each time, the second
    // keeps the user's width.
    header->resizeSection(1, 177);
    // Each font change goes through setInputs. Column 0 is fitted again for the new size, while
    // column 1 keeps the 177 the user gave it.
    for (const double fontSize : { 20.0, 9.0 }) {
        SCOPED_TRACE(fontSize);
        DataGridInputs in = f.inputs();
        in.fontSize = fontSize;
        f.grid->setInputs(in);
        whole(fontSize);
        EXPECT_EQ(header->sectionSize(1), 177);
    }
    DataGridInputs small = f.inputs();
    small.fontSize = 9;
    // After the loop, the grid holds the width fitted at 9. Going back to 20 must make column 0
    // wider than that. The font size is what drives the refit.
    const int fittedSmall = header->sectionSize(0);
    small.fontSize = 20;
    f.grid->setInputs(small);
    EXPECT_GT(header->sectionSize(0), fittedSmall);
}

// Two rows, so both the row's own height and the distance between the tops of adjacent rows can be
// measured. Equal values show that the rows neither overlap nor leave gaps.
TEST(DataGridViewTest, RowHeightFollowsTheFontSize)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    f.rows = { { QStringLiteral("1") }, { QStringLiteral("2") } };
    // At the fixture's default font size, rows are 24 pixels. With 16 they become 28.
    EXPECT_EQ(f.grid->tableView()->verticalHeader()->defaultSectionSize(), 24);
    DataGridInputs in = f.inputs();
    in.fontSize = 16;
    f.grid->setInputs(in);
    QTableView *table = f.grid->tableView();
    EXPECT_EQ(table->visualRect(table->model()->index(1, 0)).height(), 28);
    EXPECT_EQ(
        table->visualRect(table->model()->index(1, 0)).top() - table->visualRect(table->model()->index(0, 0)).top(),
        28);
}

TEST(DataGridViewTest, HeaderClickAsksToSortAndTheIndicatorFollowsOnlyTheInputs)
{
    GridFixture f;
    f.columns = { QStringLiteral("id"), QStringLiteral("name") };
    f.rows = { { QStringLiteral("1"), QStringLiteral("a") } };
    DataGridInputs in = f.inputs();
    // The inputs ask for a descending sort on "name", so the indicator should sit on section 1
    // pointing descending.
    in.sort = SortState { QStringLiteral("name"), false };
    f.grid->setInputs(in);
    f.grid->resize(400, 300);
    f.grid->show();
    QHeaderView *header = f.grid->tableView()->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // A point 10 pixels into section 0, at mid height, so the click lands on the "id" header.
    const QPoint firstHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstHeader);
    // The click only asks the caller to sort by "id". The indicator stays on section 1 descending,
    // because only new inputs move it.
    EXPECT_EQ(f.sorts, QStringList { QStringLiteral("id") });
    EXPECT_EQ(header->sortIndicatorSection(), 1) << "the caller did not change the sort";
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // A sort naming a column that is not in the column set hides the indicator entirely.
    in.sort = SortState { QStringLiteral("missing"), true };
    f.grid->setInputs(in);
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST(DataGridViewTest, SortArrowPointsUpForAscendingAndDownForDescending)
{
    GridFixture f;
    f.columns = { QStringLiteral("id"), QStringLiteral("name") };
    f.rows = { { QStringLiteral("1"), QStringLiteral("a") } };
    f.show();
    QHeaderView *header = f.grid->tableView()->horizontalHeader();
    // Widened to 160 so the arrow at the section's right end has room apart from the title.
    header->resizeSection(1, 160);
    const QRect section(header->sectionViewportPosition(1), 0, header->sectionSize(1), header->height());
    // Hands the grid the fixture's inputs with the given sort, then grabs only section 1 of the
    // header viewport. Each image is therefore comparable pixel for pixel with the unsorted one.
    auto render = [&](std::optional<SortState> sort) {
        DataGridInputs in = f.inputs();
        in.sort = sort;
        f.grid->setInputs(in);
        return header->viewport()->grab(section).toImage();
    };
    const QImage plain = render(std::nullopt);
    // The arrow is what the indicator adds at the section's right end (the
    // title moves over a little to make room): a triangle whose narrow end
    // is its point.
    const struct
    {
        bool ascending;
        bool pointsUp;
    } cases[] = { { true, true }, { false, false } };
    for (const auto &c : cases) {
        const QImage marked = render(SortState { QStringLiteral("name"), c.ascending });
        ASSERT_EQ(marked.size(), plain.size());
        QList<int> widths;
        // For each pixel row, counts how many of the rightmost 32 pixels differ from the unsorted
        // image. The rows with any difference trace the arrow's outline from top to bottom.
        for (int y = 0; y < marked.height(); ++y) {
            int width = 0;
            for (int x = marked.width() - 32; x < marked.width(); ++x)
                width += marked.pixel(x, y) != plain.pixel(x, y);
            if (width > 0)
                widths.append(width);
        }
        ASSERT_GE(widths.size(), 2) << "no arrow drawn";
        // An arrow pointing up has a narrow top and a wide bottom, so its first measured row is
        // shorter than its last. A downward arrow gives the reverse.
        EXPECT_EQ(widths.first() < widths.last(), c.pointsUp)
            << (c.ascending ? "ascending" : "descending") << ": top row " << widths.first() << " px, bottom row "
            << widths.last() << " px";
        EXPECT_EQ(header->sortIndicatorOrder(), c.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

TEST(DataGridViewTest, CurrentCellIsFramedInAColourThatReadsOnBothPalettes)
{
    GridFixture f;
    f.columns = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    for (int r = 0; r < 6; ++r)
        f.rows.push_back({ QString::number(r), QStringLiteral("x"), QStringLiteral("y") });
    f.show();
    QTableView *table = f.grid->tableView();
    // The window must be active before the click, or the table would not take focus and the
    // current cell would not be drawn framed.
    f.grid->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.grid.get()));
    // A single click on (2, 1) makes it the current cell and selects the whole of row 2.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.cellCenter(2, 1));
    ASSERT_TRUE(table->hasFocus());
    ASSERT_EQ(table->currentIndex(), table->model()->index(2, 1));

    // Row 2 is selected (every cell of it highlighted), only cell (2, 1)
    // carries the frame.
    const QImage shot = f.viewport()->grab().toImage();
    const QPalette palette = table->palette();
    const QColor frame = DataGridDelegate::currentCellFrameColor(palette, true);
    // Samples the pixel at the middle of a cell's top edge, where a frame drawn around the cell
    // would lie.
    const auto topEdgeMid = [&](int row, int column) {
        const QRect rect = table->visualRect(table->model()->index(row, column));
        return shot.pixelColor(rect.center().x(), rect.top());
    };
    EXPECT_EQ(topEdgeMid(2, 1), frame);
    EXPECT_NE(topEdgeMid(2, 0), frame);
    EXPECT_NE(topEdgeMid(2, 2), frame);

    // The frame stands out from the cell it is drawn on, selected or not,
    // on a light and on a dark palette.
    QPalette dark = palette;
    // A dark palette built by hand, so the contrast rule is checked on dark cells as well as on
    // the default light ones.
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x4a, 0x7a));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette &p : { palette, dark }) {
        // An unselected cell can sit on either the plain or the alternate row colour, so both are
        // checked. A selected cell sits on the highlight. Each pair must reach
        // currentCellFrameContrast.
        for (bool selected : { false, true }) {
            const QColor color = DataGridDelegate::currentCellFrameColor(p, selected);
            for (QPalette::ColorRole background :
                selected ? QList { QPalette::Highlight } : QList { QPalette::Base, QPalette::AlternateBase })
                EXPECT_GE(SelectionColors::contrastRatio(color, p.color(background)),
                    DataGridDelegate::currentCellFrameContrast)
                    << (&p == &palette ? "light" : "dark") << " selected=" << selected << " on role " << background;
        }
    }
}

TEST(DataGridViewTest, CellLooksFollowStateNullAndForeignKey)
{
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Link, QColor(0, 90, 200));
    // Builds a cell with the given value, state and link flag, and asks the delegate for its text
    // style at size 12 with the final flag false. In the test below, the same flag is passed as
    // true with the cell drawn on the highlight.
    const auto look = [&](const OptionalText &value, GridCellState state, bool link) {
        DataGridCell cell;
        cell.value = value;
        cell.state = state;
        cell.isLink = link;
        return DataGridDelegate::textStyle(cell, palette, 12, false);
    };

    // A normal cell takes the palette's Text colour and the requested pixel size. A link takes the
    // palette's Link colour.
    const auto normal = look(QStringLiteral("x"), GridCellState::Normal, false);
    EXPECT_EQ(normal.color, QColor(Qt::black));
    EXPECT_EQ(normal.font.pixelSize(), 12);
    EXPECT_EQ(look(QStringLiteral("7"), GridCellState::Normal, true).color, QColor(0, 90, 200));

    // A NULL is drawn slanted. Its colour must be fainter than normal text on Base, yet still meet
    // SelectionColors::minimumContrast.
    const auto null = look(std::nullopt, GridCellState::Normal, false);
    EXPECT_TRUE(null.font.italic());
    // Dimmed against normal text, yet still readable on the cells.
    const QColor base = palette.color(QPalette::Base);
    EXPECT_LT(SelectionColors::contrastRatio(null.color, base), SelectionColors::contrastRatio(normal.color, base));
    EXPECT_GE(SelectionColors::contrastRatio(null.color, base), SelectionColors::minimumContrast);

    // An edited value is bold (DemiBold) in a colour with more red than blue. A deleted value is
    // struck out in a colour whose red is more than twice its green.
    const auto edited = look(QStringLiteral("7"), GridCellState::Edited, false);
    EXPECT_EQ(edited.font.weight(), QFont::DemiBold);
    EXPECT_GT(edited.color.red(), edited.color.blue()) << "orange";

    const auto deleted = look(QStringLiteral("x"), GridCellState::Deleted, false);
    EXPECT_TRUE(deleted.font.strikeOut());
    EXPECT_GT(deleted.color.red(), 2 * deleted.color.green());

    // An inserted NULL keeps the italic that marks NULL and adds a colour with more green than
    // red. State and nullness therefore show together.
    const auto inserted = look(std::nullopt, GridCellState::Inserted, false);
    EXPECT_TRUE(inserted.font.italic()) << "a NULL keeps its slant";
    EXPECT_GT(inserted.color.green(), inserted.color.red());

    // The model marks a link only for a present, unchanged value of a foreign-key column.
    GridFixture f;
    f.columns = { QStringLiteral("id"), QStringLiteral("user_id") };
    f.rows = { { QStringLiteral("1"), QStringLiteral("7") }, { QStringLiteral("2"), std::nullopt },
        { QStringLiteral("3"), QStringLiteral("8") } };
    f.states[{ 2, 1 }] = GridCellState::Edited;
    // Makes column 1 a foreign key to "users". Column 0 stays a plain column.
    f.fkColumn1 = QStringLiteral("users");
    f.show();
    const QAbstractItemModel *model = f.grid->tableView()->model();
    // Reads IsLinkRole straight from the model. A link needs the key column, a present value and
    // an unchanged cell: row 0 qualifies, while row 1 (NULL) and row 2 (edited) do not.
    const auto isLink = [&](int r, int c) { return model->index(r, c).data(DataGridModel::IsLinkRole).toBool(); };
    EXPECT_TRUE(isLink(0, 1));
    EXPECT_FALSE(isLink(0, 0));
    EXPECT_FALSE(isLink(1, 1));
    EXPECT_FALSE(isLink(2, 1));
}

TEST(DataGridViewTest, StateColoursOnASelectedRowStayLegible)
{
    // A mid-blue selection with white text, as the default style draws it:
    // orange or red text on it would not read.
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Each state's text colour, on a selected row, must reach 3.5 against the Highlight colour.
    // The colour alone is therefore not what carries the state there.
    for (GridCellState state : { GridCellState::Edited, GridCellState::Deleted, GridCellState::Inserted }) {
        DataGridCell cell;
        cell.value = QStringLiteral("7");
        cell.state = state;
        const auto look = DataGridDelegate::textStyle(cell, palette, 12, true);
        EXPECT_GE(SelectionColors::contrastRatio(look.color, palette.color(QPalette::Highlight)), 3.5)
            << int(state);
        // The font still tells the state.
        EXPECT_EQ(look.font.weight() == QFont::DemiBold, state == GridCellState::Edited);
        EXPECT_EQ(look.font.strikeOut(), state == GridCellState::Deleted);
    }
}

TEST(DataGridViewTest, ContextMenuOffersItsCommandsByCell)
{
    GridFixture f;
    f.columns = { QStringLiteral("id"), QStringLiteral("user_id") };
    f.rows = { { QStringLiteral("1"), QStringLiteral("7") }, { QStringLiteral("2"), std::nullopt },
        { QStringLiteral("3"), QStringLiteral("8") }, { QStringLiteral("4"), QStringLiteral("9") } };
    // Row 2's key is edited, and both cells of row 3 are deleted, so the cases below cover each
    // menu variant.
    f.states[{ 2, 1 }] = GridCellState::Edited;
    f.states[{ 3, 0 }] = GridCellState::Deleted;
    f.states[{ 3, 1 }] = GridCellState::Deleted;
    f.fkColumn1 = QStringLiteral("users");
    f.show();

    struct Case
    {
        int row, column;
        QStringList items;
    };
    // "-" stands for a separator. The jump entry appears only for a present key and uses the
    // referenced table's name. A deleted row offers only viewing and copying.
    const std::vector<Case> cases = {
        { 0, 0, { "View Cell…", "Copy Cell", "-", "Set NULL" } },
        { 0, 1, { "View Cell…", "Copy Cell", "-", "Jump to users", "-", "Set NULL" } },
        { 1, 1, { "View Cell…", "Copy Cell", "-", "Set NULL" } }, // NULL key: nothing to jump to
        { 2, 1, { "View Cell…", "Copy Cell", "-", "Jump to users", "-", "Set NULL" } }, // edited key still jumps
        { 3, 0, { "View Cell…", "Copy Cell" } }, // deleted row: no set-NULL
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << ":" << c.column);
        // contextMenu opens the grid's menu at the point and returns it, or null when no menu
        // appears. actionTexts lists its entries, separators included.
        QMenu *menu = f.contextMenu(f.cellCenter(c.row, c.column));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(GridFixture::actionTexts(menu), c.items);
    }

    // Commands act on the cell the menu was opened on.
    QMenu *menu = f.contextMenu(f.cellCenter(0, 1));
    // In the (0, 1) menu, index 3 is the jump, 5 is Set NULL and 0 is View Cell. Each of the three
    // callbacks must record the cell the menu was opened on, not the current cell.
    menu->actions().at(3)->trigger();
    menu->actions().at(5)->trigger();
    menu->actions().at(0)->trigger();
    using Cell = QPair<qsizetype, int>;
    EXPECT_EQ(f.jumps, QList<Cell> { Cell(0, 1) });
    EXPECT_EQ(f.nulls, QList<Cell> { Cell(0, 1) });
    EXPECT_EQ(f.views, QList<Cell> { Cell(0, 1) });

    // Read-only and without callbacks: only Copy.
    DataGridInputs bare;
    bare.columns = f.columns;
    bare.rowCount = qsizetype(f.rows.size());
    bare.value = [&](qsizetype r, int c) { return f.rows.at(size_t(r)).at(size_t(c)); };
    bare.menuLabels = GridMenuLabels::forLanguage(AppLanguage::Zh);
    f.grid->setInputs(bare);
    EXPECT_EQ(GridFixture::actionTexts(f.contextMenu(f.cellCenter(0, 1))), QStringList { "复制单元格" });

    // Below the last row there is no menu.
    qDeleteAll(f.grid->findChildren<QMenu *>());
    // Two pixels above the viewport's bottom edge, below the last of the four rows, where indexAt
    // finds no cell.
    const QPoint below(f.cellCenter(3, 0).x(), f.viewport()->height() - 2);
    ASSERT_FALSE(f.grid->tableView()->indexAt(below).isValid());
    EXPECT_EQ(f.contextMenu(below), nullptr);
}

TEST(DataGridViewTest, CopyPutsTheShownTextAndNullAsNULL)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    // Directional controls are isolated on screen only: the copy keeps them.
    const QString directional = QStringLiteral("\u2069ab\u202Ecd\u2067");
    f.rows = { { std::nullopt }, { QString() }, { QStringLiteral("staged") }, { directional } };
    f.show();
    // The clipboard is preset to "before", so an empty result proves that the copy wrote an empty
    // string rather than leaving the clipboard alone. Action 1 is Copy Cell.
    const auto copyOf = [&](int row) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QMenu *menu = f.contextMenu(f.cellCenter(row, 0));
        menu->actions().at(1)->trigger();
        return QGuiApplication::clipboard()->text();
    };
    // SQL NULL copies as the text NULL, while an empty string stays empty. The two are never
    // merged.
    EXPECT_EQ(copyOf(0), QStringLiteral("NULL"));
    EXPECT_EQ(copyOf(1), QString());
    EXPECT_EQ(copyOf(2), QStringLiteral("staged"));
    EXPECT_EQ(copyOf(3), directional);
}

// What a cell holds orders its own characters only: a cut value keeps its
// start at the left and its ellipsis at the right, whatever override,
// isolate or stray isolate end it carries.
TEST(DataGridViewTest, ACellsDirectionalTextReordersOnlyItsOwnCharacters)
{
    // 60 digits, too long for the fitted column at font 12, so every case is cut and gets an
    // ellipsis.
    const QString tail = repeated(QStringLiteral("0123456789"), 6);
    const QString hebrew = repeated(QStringLiteral("\u05D0\u05D1\u05D2\u05D3\u05D4"), 12);
    struct Case
    {
        const char *name;
        QString value;
        // The case names state what each control does. `lead` must appear first and unchanged, and
        // the rest is compared with a prefix of `rest` after undoing any reversal.
        QString lead; // shown first, as it is
        QString rest; // what follows it, in logical order
        bool reversed; // whether the rest shows right to left
    };
    const Case cases[] = {
        { "right-to-left override", QStringLiteral("ab\u202E") + tail, QStringLiteral("ab"), tail, true },
        { "stray isolate end, then an override", QStringLiteral("ab\u2069\u202E") + tail, QStringLiteral("ab"), tail,
            true },
        { "left-to-right override of right-to-left letters", QStringLiteral("ab\u202D") + hebrew, QStringLiteral("ab"),
            hebrew, false },
    };
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    for (const Case &c : cases)
        f.rows.push_back({ c.value });
    f.show();
    QTableView *table = f.grid->tableView();
    // The text room of column 0, passed to shownLine, so that the cut happens exactly as it would
    // when the cell is painted.
    const int width = table->columnWidth(0) - 2 * DataGridDelegate::textInset;
    const QFont font = DataGridDelegate::cellFont(12);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // shownLine gives the cut line that the delegate would draw. visualOrder turns it into the
        // order in which its characters appear on screen, from left to right, in that font.
        const QString shown
            = test_support::visualOrder(DataGridDelegate::shownLine(c.value, width, QFontMetrics(font)), font);
        // Exactly one ellipsis, and it sits at the right end. The value's own direction controls
        // did not carry it to the left or duplicate it.
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(shown.count(QChar(0x2026)), 1);
        ASSERT_TRUE(shown.startsWith(c.lead)) << shown.toStdString();
        // Everything between the lead and the ellipsis. For a right-to-left run, it is reversed
        // back into logical order before being compared with the start of the logical text.
        QString rest = shown.mid(c.lead.size()).chopped(1);
        ASSERT_FALSE(rest.isEmpty());
        if (c.reversed)
            std::reverse(rest.begin(), rest.end());
        EXPECT_EQ(rest, c.rest.left(rest.size())) << shown.toStdString();
    }
}

// Starts an in-place edit by double-click (or F2), types, ends it with Return.
QLineEdit *startEdit(GridFixture &f, int row, int column, bool byKey = false)
{
    QTableView *table = f.grid->tableView();
    // Editors closed by earlier edits may still await deletion. Flushing them keeps findChild from
    // returning a stale editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // editors of earlier edits
    // By key, the cell is made current and F2 opens the editor. Otherwise, a click followed by a
    // double-click mimics what a real double-click delivers.
    if (byKey) {
        table->setCurrentIndex(table->model()->index(row, column));
        QTest::keyClick(table, Qt::Key_F2);
    } else {
        // A widget double-click event alone; a real one follows a click.
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.cellCenter(row, column));
        QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, f.cellCenter(row, column));
    }
    // Null when no editor opened. The tests rely on this to show that deleted rows, read-only
    // grids and huge values refuse editing.
    return f.viewport()->findChild<QLineEdit *>();
}

TEST(DataGridViewTest, InPlaceEditHandsBackTheTextAndWhetherItChanged)
{
    GridFixture f;
    f.columns = { QStringLiteral("a"), QStringLiteral("b") };
    // Row 0 holds the four-letter text "NULL" in column 0 and SQL NULL in column 1. Both open
    // showing "NULL", which is the case the unchanged-edit rule must tell apart.
    f.rows = { { QStringLiteral("NULL"), std::nullopt }, { QStringLiteral("x"), QStringLiteral("y") } };
    f.show();
    QAbstractItemModel *model = f.grid->tableView()->model();
    // Watches the model for repaints, to check that a committed edit refreshes only its own cell.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // The four-letter text "NULL" and SQL NULL both start as "NULL"; ended
    // unchanged, neither may be taken for an edit.
    for (int column : { 0, 1 }) {
        QLineEdit *editor = startEdit(f, 0, column);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), QStringLiteral("NULL"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // Cell (1, 1) holds "y". Typing "NULL" over it is a real change and must be reported with
    // changed set to true.
    QLineEdit *editor = startEdit(f, 1, 1, /*byKey=*/true);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("NULL"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // Return commits through a queued call

    // Three records: each ended edit is reported, unchanged ones included, with the final text and
    // a changed flag. The first two must not be mistaken for edits.
    ASSERT_EQ(f.edits.size(), 3u);
    EXPECT_EQ(f.edits[0].text, QStringLiteral("NULL"));
    EXPECT_FALSE(f.edits[0].changed);
    EXPECT_EQ(f.edits[1].column, 1);
    EXPECT_FALSE(f.edits[1].changed);
    EXPECT_EQ(f.edits[2].row, 1);
    EXPECT_EQ(f.edits[2].text, QStringLiteral("NULL"));
    EXPECT_TRUE(f.edits[2].changed);
    ASSERT_GE(changed.count(), 1) << "the edited cell is repainted";
    // Every dataChanged names the same index as its top-left and bottom-right corners, so each
    // repaint covers a single cell.
    for (const QList<QVariant> &args : changed)
        EXPECT_EQ(args.at(0).toModelIndex(), args.at(1).toModelIndex()) << "one cell at a time";
}

TEST(DataGridViewTest, LongAndMultiLineValuesSurviveAnUnchangedEditAndHugeOnesAreNotEditedInPlace)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    // 40,000 characters, and a value holding a line feed and a tab. An editor that shortened or
    // flattened them would report a change after Return.
    const QString longText = repeated(QStringLiteral("0123456789"), 4000);
    const QString lines = QStringLiteral("first\nsecond\tthird");
    f.rows = { { longText }, { lines } };
    f.show();
    for (int row : { 0, 1 }) {
        QLineEdit *editor = startEdit(f, row, 0);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // One character past maxInPlaceLength. Such a value opens no in-place editor, so no third edit
    // record appears.
    f.rows.push_back({ QString(DataGridDelegate::maxInPlaceLength + 1, QLatin1Char('h')) });
    f.grid->rowsInserted(2, 1);
    EXPECT_EQ(startEdit(f, 2, 0), nullptr) << "a huge value is left to the cell viewer";
    ASSERT_EQ(f.edits.size(), 2u);
    EXPECT_EQ(f.edits[0].text, longText);
    EXPECT_FALSE(f.edits[0].changed);
    EXPECT_EQ(f.edits[1].text, lines);
    EXPECT_FALSE(f.edits[1].changed);
}

// A cell shows one line: the characters Qt's text layout takes for line
// breaks show as a blank, as a line feed does, so nothing is drawn over the
// row below or cut off above.
TEST(DataGridViewTest, LineBreakingCharactersShowOnTheCellsOneLine)
{
    GridFixture f;
    const QList<QPair<const char *, QString>> cells = {
        { "blank", QStringLiteral("pq p q") },
        { "line feed", QStringLiteral("pq\np q") },
        { "carriage return", QStringLiteral("pq\rp q") },
        { "line separator", QStringLiteral("pq\u2028p q") },
        { "paragraph separator", QStringLiteral("pq\u2029p q") },
    };
    std::vector<OptionalText> row;
    for (int c = 0; c < cells.size(); ++c) {
        // One column per sample, named a, b, c and so on, each holding the same text except for
        // the separator between "pq" and "p q".
        f.columns << QString(QLatin1Char(char('a' + c)));
        row.push_back(cells.at(c).second);
    }
    // The second row, away from the current cell's frame.
    f.rows = { row, row };
    f.show();
    QTableView *table = f.grid->tableView();
    // Equal column widths, checked up front, so that the cell images below can be compared pixel
    // for pixel.
    for (int c = 0; c < cells.size(); ++c)
        ASSERT_EQ(table->columnWidth(c), table->columnWidth(0));
    const QImage shot = f.viewport()->grab().toImage();
    const auto cellImage = [&](int column) {
        return shot.copy(table->visualRect(table->model()->index(1, column)));
    };
    // Each line-breaking character must render exactly as the plain blank in column 0 does. The
    // cell stays one line with nothing drawn above or below it.
    for (int c = 1; c < cells.size(); ++c)
        EXPECT_EQ(cellImage(c), cellImage(0)) << cells.at(c).first;
}

TEST(DataGridViewTest, DeletedRowsAndReadOnlyGridsDoNotEdit)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    f.rows = { { QStringLiteral("x") }, { QStringLiteral("y") } };
    f.states[{ 0, 0 }] = GridCellState::Deleted;
    f.show();
    // Row 0 is deleted, so neither a double-click nor F2 opens an editor on it.
    EXPECT_EQ(startEdit(f, 0, 0), nullptr);
    EXPECT_EQ(startEdit(f, 0, 0, true), nullptr);

    // Inputs built with editable set to false turn off editing for every row, including the intact
    // row 1.
    f.grid->setInputs(f.inputs(/*editable=*/false));
    EXPECT_EQ(startEdit(f, 1, 0), nullptr);
    EXPECT_TRUE(f.edits.empty());
}

TEST(DataGridViewTest, SelectionIsReportedAsAscendingRows)
{
    GridFixture f;
    f.columns = { QStringLiteral("a"), QStringLiteral("b") };
    for (int r = 0; r < 6; ++r)
        f.rows.push_back({ QString::number(r), QString::number(r) });
    f.show();
    // Row 4 is clicked first and row 1 is added with Ctrl. The report is still sorted ascending,
    // not in click order.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.cellCenter(4, 1));
    QTest::mouseClick(f.viewport(), Qt::LeftButton, Qt::ControlModifier, f.cellCenter(1, 0));
    ASSERT_FALSE(f.selections.isEmpty());
    EXPECT_EQ(f.selections.last(), (QList<qsizetype> { 1, 4 }));
}

TEST(DataGridViewTest, NearBottomFiresAtMostOncePerInterval)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    for (int r = 0; r < 5; ++r)
        f.rows.push_back({ QString::number(r) });
    f.show();
    QScrollBar *bar = f.grid->tableView()->verticalScrollBar();
    // With five rows the content does not fill the view, so no near-bottom call fires on show.
    EXPECT_EQ(f.nearBottomCalls, 0) << "content shorter than the view";

    for (int r = 5; r < 400; ++r)
        f.rows.push_back({ QString::number(r) });
    f.grid->rowsInserted(5, 395);
    QCoreApplication::processEvents();
    bar->setValue(0);
    EXPECT_EQ(f.nearBottomCalls, 0) << "far from the end";
    // Three touches of the bottom within one interval, each followed by a move away, produce a
    // single call.
    for (int i = 0; i < 3; ++i) {
        bar->setValue(bar->maximum() - i);
        bar->setValue(bar->maximum() - 100);
    }
    EXPECT_EQ(f.nearBottomCalls, 1);
    // The 350 ms wait is taken to outlast the interval, so the next arrival at the bottom fires a
    // second call.
    QTest::qWait(350);
    bar->setValue(bar->maximum());
    EXPECT_EQ(f.nearBottomCalls, 2);
}

TEST(DataGridViewTest, NotificationsChangeRowsWithoutResets)
{
    GridFixture f;
    f.columns = { QStringLiteral("a"), QStringLiteral("b") };
    f.rows = { { QStringLiteral("1"), QStringLiteral("x") } };
    f.show();
    QAbstractItemModel *model = f.grid->tableView()->model();
    // The model tester fails the test at once if any notification below leaves the model
    // inconsistent.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    f.rows.push_back({ QStringLiteral("2"), std::nullopt });
    f.rows.push_back({ QStringLiteral("3"), QStringLiteral("z") });
    // Two rows announced at index 1. The rowsInserted signal carries first 1 and last 2, the range
    // the later check expects.
    f.grid->rowsInserted(1, 2);
    // The same column set and the same row count as the model already holds, so the inputs are
    // taken without a reset.
    f.grid->setInputs(f.inputs()); // same columns and count: no reset
    f.states[{ 2, 1 }] = GridCellState::Edited;
    f.grid->cellChanged(2, 1);
    // Arrives as one dataChanged from (0, 0) to (1, 1), covering both columns of rows 0 and 1.
    f.grid->rowsChanged(0, 1);
    f.rows.pop_back();
    f.grid->rowsRemoved(2, 1);

    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);
    EXPECT_EQ(removed.count(), 1);
    ASSERT_EQ(changed.count(), 2);
    const auto cellOf = [&](int signal, int argument) {
        const QModelIndex index = changed.at(signal).at(argument).toModelIndex();
        return QPair<int, int>(index.row(), index.column());
    };
    EXPECT_EQ(cellOf(0, 0), qMakePair(2, 1));
    EXPECT_EQ(cellOf(0, 1), qMakePair(2, 1));
    EXPECT_EQ(cellOf(1, 0), qMakePair(0, 0));
    EXPECT_EQ(cellOf(1, 1), qMakePair(1, 1));
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(f.grid->inputs().rowCount, 2);
    // Row 1's second cell was pushed as NULL and reads as null through IsNullRole after all the
    // notifications.
    EXPECT_EQ(model->index(1, 1).data(DataGridModel::IsNullRole).toBool(), true);

    // A count that moved without a notification, or new columns, reset.
    f.rows.push_back({ QStringLiteral("9"), QStringLiteral("q") });
    f.grid->setInputs(f.inputs());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 3);
    f.columns = { QStringLiteral("a") };
    for (auto &row : f.rows)
        row.resize(1);
    f.grid->setInputs(f.inputs());
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model->columnCount(), 1);
    // resetRows takes the count it is given, 1 here, even though the fixture still holds three
    // rows.
    f.grid->resetRows(1);
    EXPECT_EQ(model->rowCount(), 1);
}

// Removing rows at the end can pull the view to its bottom inside the
// removal's own notice; the table tab reads its next page there, and the
// page's start hands the grid its inputs again with the count the grid
// reports. Inside the notice that count is already the new one: the grid
// never takes back the rows it was told are gone.
TEST(DataGridViewTest, InputsHandedBackInsideANoticeKeepItsRowCount)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    for (int r = 0; r < 400; ++r)
        f.rows.push_back({ QString::number(r) });
    int nearBottom = 0;
    std::function<void()> readNextPage;
    // Plays the role of the table tab. On each near-bottom call, it hands the grid fresh inputs
    // carrying the grid's own current row count and re-installs itself as the callback.
    readNextPage = [&] {
        ++nearBottom;
        DataGridInputs again = f.inputs();
        again.rowCount = f.grid->inputs().rowCount;
        again.onNearBottom = readNextPage;
        f.grid->setInputs(std::move(again));
    };
    DataGridInputs first = f.inputs();
    first.onNearBottom = readNextPage;
    f.grid->setInputs(std::move(first));
    f.grid->resize(640, 400);
    f.grid->show();
    QCoreApplication::processEvents();
    QTableView *table = f.grid->tableView();
    QAbstractItemModel *model = table->model();
    // Scrolled to row 300 of 400, far enough from the end that no near-bottom call fires yet.
    table->verticalScrollBar()->setValue(300 * table->verticalHeader()->defaultSectionSize());
    ASSERT_EQ(nearBottom, 0) << "far from the end";
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);

    // The fixture is cut to 320 rows before rowsRemoved(320, 80) is sent. Inside that notice the
    // view lands at the bottom and readNextPage runs. The count it reads must already be 320, so
    // no reset follows.
    f.rows.resize(320);
    f.grid->rowsRemoved(320, 80);
    QCoreApplication::processEvents();
    ASSERT_EQ(nearBottom, 1) << "the removal brought the view to its bottom";
    EXPECT_EQ(model->rowCount(), 320);
    EXPECT_EQ(f.grid->inputs().rowCount, 320);
    EXPECT_EQ(resets.count(), 0);
}

// A page lands under the rows the user just added, before them: the current
// new row stays in view. A page landing after the current cell moves
// nothing, so the first visible row stays.
TEST(DataGridViewTest, RowsLandingBeforeTheCurrentCellKeepItInView)
{
    GridFixture f;
    f.columns = { QStringLiteral("a") };
    for (int r = 0; r < 60; ++r)
        f.rows.push_back({ QString::number(r) });
    f.show();
    QTableView *table = f.grid->tableView();
    const auto shown = [&](int row) {
        return table->viewport()->rect().contains(table->visualRect(table->model()->index(row, 0)));
    };
    const auto firstVisible = [&] { return table->indexAt(QPoint(1, 1)).row(); };

    // Makes row 59 current and scrolls to it, standing in for the user's just-added row at the
    // end.
    f.grid->showCell(59, 0);
    ASSERT_TRUE(shown(59));
    // 500 rows inserted at index 58, ahead of the current row. It moves to 59 + 500 = 559 and must
    // stay on screen.
    for (int r = 0; r < 500; ++r)
        f.rows.insert(f.rows.begin() + 58, { QStringLiteral("page") });
    f.grid->rowsInserted(58, 500);
    EXPECT_EQ(table->currentIndex().row(), 559);
    EXPECT_TRUE(shown(559)) << "the current row was pushed out of view";

    // Row 300 becomes current. Rows appended at 560 lie after it, so the first visible row must
    // not move.
    table->setCurrentIndex(table->model()->index(300, 0));
    table->scrollTo(table->model()->index(300, 0));
    const int top = firstVisible();
    for (int r = 0; r < 500; ++r)
        f.rows.push_back({ QStringLiteral("next") });
    f.grid->rowsInserted(560, 500);
    EXPECT_EQ(firstVisible(), top);
}

TEST(DataGridViewTest, ScrollPositionSurvivesResizesAndTheLastColumnIsReachable)
{
    GridFixture f;
    f.columns = { QStringLiteral("a"), QStringLiteral("b") };
    for (int r = 0; r < 300; ++r)
        f.rows.push_back({ QString::number(r), QString::number(r) });
    f.show(true, { 400, 300 });
    QTableView *table = f.grid->tableView();
    QHeaderView *header = table->horizontalHeader();
    // Columns that fit the view's full width but not beside the vertical
    // scroll bar.
    const int full = table->maximumViewportSize().width();
    header->resizeSection(0, 100);
    header->resizeSection(1, full - 100 - 4);
    QCoreApplication::processEvents();
    sideways_scroll::settle();
    ASSERT_TRUE(table->verticalScrollBar()->isVisible());
    QScrollBar *horizontal = table->horizontalScrollBar();
    ASSERT_TRUE(horizontal->isVisible()) << "the columns are wider than the view beside the vertical bar";
    // Dragging the thumb its full length must reach the maximum, and the last column's right edge
    // must then lie inside the viewport.
    sideways_scroll::dragThumb(horizontal, horizontal->width());
    EXPECT_EQ(horizontal->value(), horizontal->maximum());
    const QRect last = table->visualRect(table->model()->index(0, 1));
    EXPECT_LE(last.right(), table->viewport()->rect().right()) << "the end of the last column is out of reach";

    // Scrolled down to row 200 and across to the right end. A smaller window must keep both the
    // top row and the horizontal value, and the header's offset must stay in step.
    table->verticalScrollBar()->setValue(200 * table->verticalHeader()->defaultSectionSize());
    const int left = horizontal->value();
    f.grid->resize(380, 260);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->indexAt(QPoint(1, 1)).row(), 200);
    EXPECT_EQ(horizontal->value(), left);
    EXPECT_EQ(header->offset(), left);
}

// Eleven columns whose names fit the grid, then a first page whose values
// are long: fitted to them, the columns are far wider than the grid.
void showWideFirstPage(GridFixture &f, int rows)
{
    // Eleven short names c0 to c10 fit within the 1000-pixel grid. The assertion right after show
    // checks this before any value arrives.
    for (int c = 0; c < 11; ++c)
        f.columns.append(QStringLiteral("c%1").arg(c));
    f.show(true, { 1000, 400 });
    ASSERT_LT(f.grid->tableView()->horizontalHeader()->length(), f.viewport()->width());
    for (int r = 0; r < rows; ++r) {
        std::vector<OptionalText> row;
        for (int c = 0; c < 11; ++c)
            row.push_back(QStringLiteral("row %1 column %2 ").arg(r).arg(c) + repeated(QStringLiteral("x"), 24));
        f.rows.push_back(row);
    }
    f.grid->rowsInserted(0, rows);
    sideways_scroll::settle();
}

TEST(DataGridViewTest, WideColumnsShowTheHorizontalBarAndEveryWayReachesTheLastColumn)
{
    using namespace sideways_scroll;
    // Two rows and 300 rows, each combined with every way of scrolling sideways that
    // sideways_scroll offers.
    for (const int rows : { 2, 300 }) {
        for (const Way way : allWays()) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + name(way));
            GridFixture f;
            showWideFirstPage(f, rows);
            QTableView *table = f.grid->tableView();
            ASSERT_TRUE(columnsOverflow(table));
            QScrollBar *bar = table->horizontalScrollBar();
            ASSERT_TRUE(bar->isVisible()) << "no bar to reach the columns past the view";
            // With 300 rows, the view is first scrolled to row 100, so that sideways scrolling can
            // be shown not to disturb the vertical place.
            const int firstRow = rows > 100 ? 100 : 0;
            if (firstRow > 0) {
                table->verticalScrollBar()->setValue(firstRow * table->verticalHeader()->defaultSectionSize());
                QCoreApplication::processEvents();
            }

            scrollToRightEnd(table, way);
            EXPECT_EQ(bar->value(), bar->maximum());
            EXPECT_TRUE(lastColumnWhole(table));
            EXPECT_EQ(table->indexAt(QPoint(1, 1)).row(), firstRow) << "sideways kept the vertical place";
            EXPECT_EQ(table->horizontalHeader()->offset(), bar->value()) << "the header follows the cells";

            // Back to the left end by the thumb; then down by the wheel, which
            // keeps the horizontal place.
            dragThumb(bar, -bar->width());
            EXPECT_EQ(bar->value(), 0);
            dragThumb(bar, bar->width() / 3);
            const int left = bar->value();
            EXPECT_GT(left, 0);
            wheel(f.viewport(), QPoint(0, -120), Qt::NoModifier);
            EXPECT_EQ(bar->value(), left);
        }
    }
}

TEST(DataGridViewTest, HorizontalBarFollowsWhetherTheColumnsFit)
{
    GridFixture f;
    f.columns = { QStringLiteral("a"), QStringLiteral("b") };
    for (int r = 0; r < 2; ++r)
        f.rows.push_back({ QStringLiteral("x"), QStringLiteral("y") });
    f.show(true, { 600, 300 });
    QTableView *table = f.grid->tableView();
    QScrollBar *bar = table->horizontalScrollBar();
    QHeaderView *header = table->horizontalHeader();
    using sideways_scroll::settle;
    EXPECT_FALSE(bar->isVisible()) << "the columns fit";

    // The user widens a column past the view's edge, and narrows it again.
    header->resizeSection(1, 900);
    settle();
    EXPECT_TRUE(bar->isVisible()) << "a column widened by the user";
    header->resizeSection(1, 100);
    settle();
    EXPECT_FALSE(bar->isVisible()) << "narrowed again";

    // The grid narrower than its columns, and wide again.
    f.grid->resize(150, 300);
    settle();
    EXPECT_TRUE(bar->isVisible()) << "a narrower window";
    f.grid->resize(600, 300);
    settle();
    EXPECT_FALSE(bar->isVisible()) << "a wider window";

    // A larger font fits the columns to wider text, a smaller one to
    // narrower text again.
    GridFixture g;
    g.columns = { QStringLiteral("a"), QStringLiteral("b") };
    g.rows = { { repeated(QStringLiteral("x"), 30), repeated(QStringLiteral("y"), 30) } };
    g.show(true, { 600, 300 });
    settle();
    QScrollBar *fontBar = g.grid->tableView()->horizontalScrollBar();
    EXPECT_FALSE(fontBar->isVisible());
    for (const double fontSize : { 22.0, 12.0 }) {
        DataGridInputs in = g.inputs();
        in.fontSize = fontSize;
        g.grid->setInputs(in);
        settle();
        EXPECT_EQ(fontBar->isVisible(), fontSize > 12) << "font size " << fontSize;
    }
}

TEST(DataGridViewTest, APageThatWidensANumberColumnBringsTheHorizontalBar)
{
    GridFixture f;
    f.columns = { QStringLiteral("id"), QStringLiteral("t") };
    for (int r = 1; r <= 3; ++r)
        f.rows.push_back({ QString::number(r), QStringLiteral("x") });
    f.show(true, { 600, 300 });
    QTableView *table = f.grid->tableView();
    QHeaderView *header = table->horizontalHeader();
    // The user sizes the text column so the two end exactly at the edge.
    header->resizeSection(1, table->viewport()->width() - header->sectionSize(0));
    sideways_scroll::settle();
    ASSERT_FALSE(table->horizontalScrollBar()->isVisible());

    // A 13-digit id arrives on a new page and widens the fitted id column. This pushes the columns
    // past the edge, so the bar must appear and the last column must be reachable.
    f.rows.push_back({ QStringLiteral("1000000000000"), QStringLiteral("y") });
    f.grid->rowsInserted(3, 1);
    sideways_scroll::settle();
    ASSERT_TRUE(sideways_scroll::columnsOverflow(table));
    EXPECT_TRUE(table->horizontalScrollBar()->isVisible());
    sideways_scroll::scrollToRightEnd(table, sideways_scroll::Way::DragThumb);
    EXPECT_TRUE(sideways_scroll::lastColumnWhole(table));
}

TEST(DataGridViewTest, MillionRowsScrollAndNavigateWithoutPerRowState)
{
    DataGridView grid;
    DataGridInputs in;
    in.columns = { QStringLiteral("n"), QStringLiteral("m") };
    // A million rows whose values are computed from the row and column (r * 10 + c). No cell is
    // stored, and only the view's handling of the count is under test.
    in.rowCount = 1'000'000;
    in.value = [](qsizetype r, int c) { return OptionalText(QString::number(r * 10 + c)); };
    grid.setInputs(in);
    grid.resize(400, 300);
    grid.show();
    QCoreApplication::processEvents();
    QTableView *table = grid.tableView();
    // The vertical header has no sections, so row geometry does not cost one section per row.
    EXPECT_EQ(table->verticalHeader()->count(), 0) << "no header section per row";

    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    // Ctrl+End moves to the last row and last column, (999999, 1). That cell must be scrolled
    // fully into view and hit-test back to itself.
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(table->currentIndex().row(), 999'999);
    EXPECT_EQ(table->currentIndex().column(), 1);
    const QRect last = table->visualRect(table->currentIndex());
    EXPECT_TRUE(table->viewport()->rect().contains(last)) << "scrolled into view";
    EXPECT_EQ(table->indexAt(last.center()), table->currentIndex());
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(table->currentIndex().row(), 999'998);

    table->scrollToTop();
    EXPECT_EQ(table->indexAt(QPoint(5, 5)).row(), 0);
    // After scrolling to the top, a point just above the viewport finds no row.
    EXPECT_FALSE(table->indexAt(QPoint(5, -1)).isValid());

    // A drag selection from row 2 to row 4 selects those rows.
    QList<qsizetype> selected;
    // The selection callback is added by handing the inputs over again. The click and shift-click
    // then select rows 2 to 4, reported as ascending rows.
    in.onSelectionChange = [&](const QList<qsizetype> &rows) { selected = rows; };
    grid.setInputs(in);
    const QPoint from = table->visualRect(table->model()->index(2, 0)).center();
    const QPoint to = table->visualRect(table->model()->index(4, 1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
    EXPECT_EQ(selected, (QList<qsizetype> { 2, 3, 4 }));
}

// Writes a picture of every cell look side by side for a person to check, in
// the light and the dark palette, into TVR_GRID_SNAPSHOT_DIR when it is set.
TEST(DataGridViewTest, SnapshotOfCellLooks)
{
    // The test runs only when TVR_GRID_SNAPSHOT_DIR names a folder. Otherwise it is skipped. The
    // folder is created if needed.
    const QString folder = qEnvironmentVariable("TVR_GRID_SNAPSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "TVR_GRID_SNAPSHOT_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const bool dark : { false, true }) {
        GridFixture f;
        f.columns
            = { QStringLiteral("state"), QStringLiteral("user_id"), QStringLiteral("name"), QStringLiteral("note") };
        f.rows = {
            { QStringLiteral("normal"), QStringLiteral("7"), QStringLiteral("Ada"), std::nullopt },
            { QStringLiteral("edited"), QStringLiteral("8"), QStringLiteral("Grace (staged)"), QStringLiteral("x") },
            { QStringLiteral("deleted"), QStringLiteral("9"), QStringLiteral("Linus"), std::nullopt },
            { QStringLiteral("inserted"), std::nullopt, QStringLiteral("Ken"), std::nullopt },
            { QStringLiteral("fk null"), std::nullopt, QStringLiteral("Barbara"), QStringLiteral("") },
        };
        f.fkColumn1 = QStringLiteral("users");
        // Row 1 has its key and name edited, every cell of row 2 is deleted and every cell of row
        // 3 is inserted. Together with the NULLs and the empty note, one picture shows each look.
        f.states[{ 1, 1 }] = GridCellState::Edited;
        f.states[{ 1, 2 }] = GridCellState::Edited;
        for (int c = 0; c < 4; ++c) {
            f.states[{ 2, c }] = GridCellState::Deleted;
            f.states[{ 3, c }] = GridCellState::Inserted;
        }
        // The dark run sets window, cell, button and link colours, so the header and the cells are
        // both drawn dark.
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
            palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
            palette.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
            palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
            palette.setColor(QPalette::Link, QColor(0x4d, 0xa3, 0xff));
            f.grid->setPalette(palette);
        }
        DataGridInputs in = f.inputs();
        // An ascending sort on "name" adds the header's arrow to the picture.
        in.sort = SortState { QStringLiteral("name"), true };
        f.grid->setInputs(in);
        f.grid->resize(560, 200);
        f.grid->show();
        QCoreApplication::processEvents();
        const QString path
            = QDir(folder).filePath(dark ? QStringLiteral("grid-dark.png") : QStringLiteral("grid-light.png"));
        // Saves grid-light.png and then grid-dark.png into the folder. A failed save fails the
        // test and reports the path.
        EXPECT_TRUE(f.grid->grab().save(path)) << path.toStdString();
    }
}

} // namespace
