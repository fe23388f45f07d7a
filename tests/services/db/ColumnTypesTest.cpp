#include "DbTestSupport.h"

#include "services/ValueRenderer.h"

namespace {

class ColumnTypesTest : public ConnectedDb
{
protected:
    QString setupSql() const override
    {
        return QStringLiteral("CREATE DOMAIN stamp AS timestamptz;\n"
                              "CREATE TABLE t (id int, at stamp, local timestamp(6), note text, flag bool);\n"
                              "INSERT INTO t VALUES\n"
                              "  (1, '2024-03-05 10:00:00.123+00', '2024-03-05 10:00:00.123456', 'a', true),\n"
                              "  (2, '2024-03-05 10:00:00.1234+00', NULL, NULL, false);");
    }
};

TEST_F(ColumnTypesTest, TypesAndExactServerTextOfLossyColumns)
{
    run(QStringLiteral("SET TimeZone = 'UTC'"));
    const QueryResult result = run(QStringLiteral("SELECT id, at, local, note, flag FROM t ORDER BY id"));
    ASSERT_EQ(result.columnTypes.size(), 5u);
    // The domain column is described by its base type, timestamptz.
    const quint32 expectedBase[] = {23, 1184, 1114, 25, 16};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(result.columnTypes[size_t(c)].baseOid, expectedBase[c]) << c;

    // Only the timestamp columns keep a second copy.
    EXPECT_EQ(result.exactColumns, (std::vector<int>{1, 2}));
    ASSERT_EQ(result.exactRows.rowCount(), 2);
    ASSERT_EQ(result.exactRows.columnCount(), 2);

    // The display cuts to milliseconds; the exact text tells the rows apart.
    EXPECT_EQ(cellText(result, 0, 1), cellText(result, 1, 1));
    EXPECT_EQ(result.serverText(0, 1), QStringLiteral("2024-03-05 10:00:00.123+00"));
    EXPECT_EQ(result.serverText(1, 1), QStringLiteral("2024-03-05 10:00:00.1234+00"));
    EXPECT_EQ(result.serverText(0, 2), QStringLiteral("2024-03-05 10:00:00.123456"));
    EXPECT_EQ(result.serverText(1, 2), std::nullopt);
    // Other columns answer with their display text.
    EXPECT_EQ(result.serverText(0, 3), QStringLiteral("a"));
    EXPECT_EQ(result.serverText(1, 3), std::nullopt);
    EXPECT_EQ(result.serverText(0, 4), QStringLiteral("true"));
}

TEST_F(ColumnTypesTest, ResultsWithoutLossyColumnsKeepNoSecondCopy)
{
    const QueryResult result = run(QStringLiteral("SELECT id, note FROM t ORDER BY id"));
    EXPECT_EQ(result.columnTypes.size(), 2u);
    EXPECT_TRUE(result.exactColumns.empty());
    EXPECT_EQ(result.exactRows.rowCount(), 0);
}

TEST(ValueRendererExactness, OnlyTimestampsDisplayOtherThanTheServerText)
{
    for (const quint32 oid : {16u, 20u, 23u, 25u, 700u, 701u, 1082u, 1083u, 1266u, 1700u, 3802u})
        EXPECT_TRUE(ValueRenderer::displayIsServerText(oid)) << oid;
    for (const quint32 oid : {1114u, 1184u})
        EXPECT_FALSE(ValueRenderer::displayIsServerText(oid)) << oid;
}

} // namespace
