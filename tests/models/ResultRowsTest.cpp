#include "models/ResultRows.h"

#include <gtest/gtest.h>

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
