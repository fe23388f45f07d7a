#include "services/db/LoadedRows.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 kInt4 = 23;
constexpr quint32 kFloat8 = 701;
constexpr quint32 kTimestampTz = 1184;
constexpr quint32 kSomeDomain = 90000;

OptionalText t(const char *text)
{
    return QString::fromUtf8(text);
}

// (id, at, note): "at" is a domain over timestamptz whose shown text is cut.
QueryResult page(int firstId, int count)
{
    QueryResult result;
    result.columns = {QStringLiteral("id"), QStringLiteral("at"), QStringLiteral("note")};
    result.columnTypes = {{kInt4, kInt4}, {kSomeDomain, kTimestampTz}, {kFloat8, kFloat8}};
    result.rows.setColumnCount(3);
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(firstId + i);
        result.rows.appendRow({id, QStringLiteral("2024-03-05 10:00:00.1234%1+00").arg(id), id + QStringLiteral(".5")});
    }
    return result;
}

} // namespace

TEST(LoadedRows, ExactTextsFollowRowsThroughAppendAndSort)
{
    LoadedRows rows;
    rows.assign(page(1, 3));
    rows.append(page(4, 2));
    ASSERT_EQ(rows.rowCount(), 5);
    EXPECT_EQ(rows.value(3, 1), t("2024-03-05T10:00:00.123Z"));
    EXPECT_EQ(rows.serverText(3, 1), t("2024-03-05 10:00:00.12344+00"));
    EXPECT_EQ(rows.serverText(3, 0), t("4")); // shown as the server sent it

    // Rows read from the server with their types have exact text; a column
    // past them or rows built by hand have none.
    EXPECT_TRUE(rows.hasExactText(0));
    EXPECT_TRUE(rows.hasExactText(1));
    EXPECT_TRUE(rows.hasExactText(2));
    EXPECT_FALSE(rows.hasExactText(3));
    // The empty page after the last one comes without column types.
    rows.append(QueryResult{});
    EXPECT_EQ(rows.rowCount(), 5);
    EXPECT_TRUE(rows.hasExactText(1));
    LoadedRows handBuilt;
    QueryResult noTypes;
    noTypes.rows = ResultRows{{t("1")}};
    handBuilt.assign(std::move(noTypes));
    EXPECT_FALSE(handBuilt.hasExactText(0));

    // A permutation shows the rows in another order without moving them.
    rows.setOrder({4, 3, 2, 1, 0});
    EXPECT_EQ(rows.value(0, 0), t("5"));
    EXPECT_EQ(rows.serverText(0, 1), t("2024-03-05 10:00:00.12345+00"));
    EXPECT_EQ(rows.stored().value(0, 0), t("1"));
}
