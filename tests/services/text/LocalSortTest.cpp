/*
 * Tests LocalSort's comparison of two optional cells and its ordering of a result column. The pair
 * tests call compare in both argument orders. The ordering tests build one-column ResultRows, sort
 * them, and read the values back, checking that equal cells keep their server order, that NULLs
 * end up last ascending and first descending, and that a mixed column sorts to one order whatever
 * its input order.
 */
#include "services/text/LocalSort.h"

#include <gtest/gtest.h>

namespace {

const OptionalText null;

OptionalText t(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Makes one row per value in a single column, so LocalSort works on column 0.
ResultRows column(const std::vector<OptionalText> &values)
{
    ResultRows rows(1);
    for (const OptionalText &v : values)
        rows.appendRow({v});
    return rows;
}

std::vector<OptionalText> sortedValues(const std::vector<OptionalText> &values, bool ascending)
{
    // Reads the sorted rows back in order as plain values for easy comparison.
    const ResultRows sorted = LocalSort::sorted(column(values), 0, ascending);
    std::vector<OptionalText> out;
    for (qsizetype r = 0; r < sorted.rowCount(); ++r)
        out.push_back(sorted.value(r, 0));
    return out;
}

int sign(int v)
{
    // compare may return any magnitude, so only its sign is checked; for example -7 becomes -1.
    return (v > 0) - (v < 0);
}

struct PairCase
{
    OptionalText a;
    OptionalText b;
    int expected; // sign of compare(a, b)
};

TEST(LocalSortCompare, OrdersPairs)
{
    // Each pair is also checked reversed with the sign negated, so every case tests both
    // directions.
    const PairCase cases[] = {
        {t("2"), t("10"), -1},           {t("10"), t("9"), 1},          {t("-1.5e3"), t("-2"), -1},
        {t("1.0"), t("1"), 0},           {t("+3"), t("3"), 0},          {t(".5"), t("0.25"), 1},
        {t("inf"), t("1e308"), 1},       {t("-inf"), t("-1e308"), -1},  {t("nan"), t("inf"), 1},
        {t("NaN"), t("nan"), 0},         {t("1e999"), t("1e308"), 1},   {t("0x10"), t("15"), 1},
        {t("apple"), t("Banana"), 1},    {t("B"), t("a10"), -1},        {t("a10"), t("a9"), -1},
        {t(""), t("a"), -1},             {t("x"), t("x"), 0},           {null, t("x"), 1},
        {t("x"), null, -1},              {null, null, 0},               {null, t("1"), 1},
        // Not numbers: blanks, suffixes, two signs.
        {t(" 1"), t("0"), 1},            {t("1 "), t("1"), 1},          {t("--1"), t("0"), 1},
        // Numbers come before texts in a mixed column.
        {t("9"), t("1a"), -1},           {t("100"), t("-"), -1},
        // Unicode scalar order, canonical forms equal.
        {t("é"), t("e\u0301"), 0},       {t("z"), t("é"), -1},          {t("\ufffd"), t("😀"), -1},
    };
    for (const PairCase &c : cases) {
        const QString label = c.a.value_or("NULL") + " vs " + c.b.value_or("NULL");
        EXPECT_EQ(sign(LocalSort::compare(c.a, c.b)), c.expected) << label.toStdString();
        EXPECT_EQ(sign(LocalSort::compare(c.b, c.a)), -c.expected) << label.toStdString();
    }
}

TEST(LocalSortOrder, SortsColumnStablyInBothDirections)
{
    EXPECT_EQ(sortedValues({t("10"), null, t("9")}, true), (std::vector<OptionalText>{t("9"), t("10"), null}));
    EXPECT_EQ(sortedValues({t("10"), null, t("9")}, false), (std::vector<OptionalText>{null, t("10"), t("9")}));
    EXPECT_EQ(sortedValues({t("a9"), t("B"), t("a10")}, true), (std::vector<OptionalText>{t("B"), t("a10"), t("a9")}));

    // Equal cells keep their server order in both directions.
    ResultRows rows(2);
    rows.appendRow({t("1"), t("first")});
    rows.appendRow({t("2"), t("x")});
    rows.appendRow({t("1.0"), t("second")});
    rows.appendRow({null, t("n1")});
    rows.appendRow({null, t("n2")});
    rows.appendRow({t("1"), t("third")});
    // Ascending: 1, 1.0 and 1 compare equal and keep rows 0, 2, 5, then 2 at row 1, then the NULLs
    // 3 and 4. Descending puts the NULLs first but still keeps equal cells in server order rather
    // than reversing them.
    EXPECT_EQ(LocalSort::order(rows, 0, true), (std::vector<qsizetype>{0, 2, 5, 1, 3, 4}));
    EXPECT_EQ(LocalSort::order(rows, 0, false), (std::vector<qsizetype>{3, 4, 1, 0, 2, 5}));
    EXPECT_EQ(LocalSort::sorted(rows, 0, false).value(0, 1), t("n1"));

    // A column outside the rows leaves the order alone.
    EXPECT_EQ(LocalSort::order(rows, 7, true), (std::vector<qsizetype>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(LocalSort::order(ResultRows(1), 0, true).empty());
}

TEST(LocalSortOrder, MixedColumnGivesOneConsistentOrder)
{
    // Compared pairwise by number-or-text alone, "9" < "10" < "1a" < "9"
    // would form a circle; the result must not depend on the input order.
    const std::vector<OptionalText> a = {t("1a"), t("10"), null, t("9"), t("Z"), t("-3")};
    // Same values as a in another order; both must sort to expected, numbers first, then texts,
    // then NULL.
    const std::vector<OptionalText> b = {t("9"), t("Z"), t("-3"), t("1a"), null, t("10")};
    const std::vector<OptionalText> expected = {t("-3"), t("9"), t("10"), t("1a"), t("Z"), null};
    EXPECT_EQ(sortedValues(a, true), expected);
    EXPECT_EQ(sortedValues(b, true), expected);
}

} // namespace
