/*
 * Checks that a query result keeps each cell's text exactly as the server sent it, while
 * ValueRenderer shows a normalized form. The table has a domain over timestamptz and a
 * timestamp(6) column, and its rows differ only below the millisecond.
 */
#include "DbTestSupport.h"

#include "services/text/ValueRenderer.h"

namespace {

class ColumnTypesTest : public ConnectedDb
{
protected:
    QString setupSql() const override
    {
        // Row 1 and row 2 differ only in the fourth fractional digit (.123 against .1234). Row 2's
        // other columns are NULL.
        return QStringLiteral("CREATE DOMAIN stamp AS timestamptz;\n"
                              "CREATE TABLE t (id int, at stamp, local timestamp(6), note text, flag bool);\n"
                              "INSERT INTO t VALUES\n"
                              "  (1, '2024-03-05 10:00:00.123+00', '2024-03-05 10:00:00.123456', 'a', true),\n"
                              "  (2, '2024-03-05 10:00:00.1234+00', NULL, NULL, false);");
    }
};

TEST_F(ColumnTypesTest, CellsKeepTheServerTextAndShowTheirTypesForm)
{
    // With the session in UTC, the server's text shows +00, matching the instants in the expected
    // values.
    run(QStringLiteral("SET TimeZone = 'UTC'"));
    const QueryResult result = run(QStringLiteral("SELECT id, at, local, note, flag FROM t ORDER BY id"));
    ASSERT_EQ(result.columnTypes.size(), 5u);
    // The domain column is described by its base type, timestamptz.
    const quint32 expectedBase[] = {23, 1184, 1114, 25, 16};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(result.columnTypes[size_t(c)].baseOid, expectedBase[c]) << c;

    // One text per cell, the server's: the rows tell apart what the shown
    // form (cut to milliseconds) does not.
    EXPECT_EQ(result.serverText(0, 1), QStringLiteral("2024-03-05 10:00:00.123+00"));
    EXPECT_EQ(result.serverText(1, 1), QStringLiteral("2024-03-05 10:00:00.1234+00"));
    EXPECT_EQ(result.serverText(0, 2), QStringLiteral("2024-03-05 10:00:00.123456"));
    EXPECT_EQ(result.serverText(1, 2), std::nullopt);
    EXPECT_EQ(result.serverText(0, 3), QStringLiteral("a"));
    EXPECT_EQ(result.serverText(1, 3), std::nullopt);
    // A boolean arrives as the server's "t", while the shown form below is "true".
    EXPECT_EQ(result.serverText(0, 4), QStringLiteral("t"));

    // The type OID comes from the result, so the domain column is rendered as its base
    // timestamptz.
    const auto shown = [&](qsizetype row, int column) {
        return ValueRenderer::displayValue(result.rows, row, column, result.typeOid(column));
    };
    EXPECT_EQ(shown(0, 1), QStringLiteral("2024-03-05T10:00:00.123Z"));
    // The shown form keeps milliseconds only, so .123 and .1234 look alike; serverText above still
    // tells them apart.
    EXPECT_EQ(shown(1, 1), shown(0, 1));
    // A timestamp without time zone is shown in the same Z form as one with a zone.
    EXPECT_EQ(shown(0, 2), QStringLiteral("2024-03-05T10:00:00.123Z"));
    EXPECT_EQ(shown(1, 2), std::nullopt);
    EXPECT_EQ(shown(0, 4), QStringLiteral("true"));
    EXPECT_EQ(shown(1, 4), QStringLiteral("false"));
}

} // namespace
