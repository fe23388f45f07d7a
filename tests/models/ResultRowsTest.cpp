#include "models/ResultRows.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The cell (r, c) of the fixture grid: NULL, empty and texts of growing
// length, so rows cross several offset chunks with uneven text.
std::optional<QByteArray> expectedCell(qsizetype r, int c)
{
    if ((r + c) % 7 == 0)
        return std::nullopt;
    if ((r + c) % 5 == 0)
        return QByteArray();
    return QByteArray::number(r) + '/' + QByteArray(int((r * 3 + c) % 40), char('a' + c));
}

void expectGrid(const ResultRows &rows, qsizetype count, const std::vector<qsizetype> &order = {})
{
    ASSERT_EQ(rows.rowCount(), count);
    for (qsizetype r = 0; r < count; ++r) {
        const qsizetype source = order.empty() ? r : order[size_t(r)];
        for (int c = 0; c < rows.columnCount(); ++c) {
            const auto cell = expectedCell(source, c);
            ASSERT_EQ(rows.isNull(r, c), !cell.has_value()) << r << ',' << c;
            ASSERT_EQ(rows.utf8(r, c).toByteArray(), cell.value_or(QByteArray())) << r << ',' << c;
        }
    }
}

} // namespace

TEST(ResultRows, CellsSurviveChunksCopiesMovesAppendsAndReorders)
{
    constexpr qsizetype kRows = 3001; // 9,003 cells: several chunks, the last one partial
    ResultRows rows(3);
    for (qsizetype r = 0; r < kRows; ++r)
        for (int c = 0; c < 3; ++c) {
            if (const auto cell = expectedCell(r, c))
                rows.appendCell(*cell);
            else
                rows.appendNull();
        }
    expectGrid(rows, kRows);

    const ResultRows copy = rows;
    expectGrid(copy, kRows);
    EXPECT_TRUE(copy == rows);

    ResultRows moved = std::move(rows);
    expectGrid(moved, kRows);
    EXPECT_EQ(rows.rowCount(), 0); // NOLINT(bugprone-use-after-move): a moved-from grid is empty
    rows.appendRow({QStringLiteral("x"), std::nullopt, QString()});
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_TRUE(rows.isNull(0, 1));
    EXPECT_FALSE(rows.isNull(0, 2));

    // Appending page by page gives the same grid as building it at once.
    ResultRows paged(3);
    for (qsizetype first = 0; first < kRows; first += 500) {
        ResultRows page(3);
        for (qsizetype r = first; r < std::min(first + 500, kRows); ++r)
            page.appendRow(copy.row(r));
        paged.append(page);
    }
    EXPECT_TRUE(paged == copy);

    std::vector<qsizetype> order;
    for (qsizetype r = kRows - 1; r >= 0; r -= 2)
        order.push_back(r);
    expectGrid(copy.reordered(order), qsizetype(order.size()), order);
}

// A copy handed to another thread reads the cells it was taken with while
// the grid it came from goes on growing, and is cleared, on its own thread.
TEST(ResultRows, ACopyKeepsItsCellsWhileTheOriginalGrowsOnAnotherThread)
{
    constexpr qsizetype kRows = 2000; // the last chunk is partial, so the next append shares it
    ResultRows rows(3);
    const auto appendRows = [&](qsizetype from, qsizetype to) {
        for (qsizetype r = from; r < to; ++r)
            for (int c = 0; c < 3; ++c) {
                if (const auto cell = expectedCell(r, c))
                    rows.appendCell(*cell);
                else
                    rows.appendNull();
            }
    };
    appendRows(0, kRows);

    ResultRows copy = rows;
    bool copyHeld = false;
    std::thread reader([&copy, &copyHeld] {
        for (int pass = 0; pass < 20; ++pass)
            expectGrid(copy, kRows);
        copyHeld = copy.rowCount() == kRows;
    });
    appendRows(kRows, 3 * kRows);
    expectGrid(rows, 3 * kRows);
    rows.clear();
    reader.join();
    EXPECT_TRUE(copyHeld);

    // And the other way round: the copy grows, the original stays.
    appendRows(0, kRows);
    ResultRows grown = rows;
    grown.appendRow({QStringLiteral("x"), std::nullopt, QString()});
    expectGrid(rows, kRows);
    EXPECT_EQ(grown.rowCount(), kRows + 1);
    EXPECT_EQ(grown.utf8(kRows, 0), "x");
}
