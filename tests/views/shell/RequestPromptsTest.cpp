#include "models/StagedRowEdits.h"
#include "views/shell/RequestPrompts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The staged-work question counts rows as rows: a row with several edited
// cells is one changed row, a deleted row's own edits are not run and not
// counted, new rows are rows too.
TEST(RequestPromptsTest, RowChangesAreCountedAsRows)
{
    const OptionalText loaded(QStringLiteral("old"));
    struct Case
    {
        const char *name;
        std::function<void(StagedRowEdits &)> stage;
        QString en;
        QString zh;
    };
    const Case cases[] = {
        {"two cells of one row",
            [&](StagedRowEdits &edits) {
                edits.setLoadedCell(0, 1, QStringLiteral("a"), loaded);
                edits.setLoadedCell(0, 2, QStringLiteral("b"), loaded);
            },
            QStringLiteral("1 changed row (2 edited cells)"), QStringLiteral("1 行有修改（修改 2 个单元格）")},
        {"an edited row deleted, another edited",
            [&](StagedRowEdits &edits) {
                edits.setLoadedCell(3, 1, QStringLiteral("a"), loaded);
                edits.toggleDelete(3);
                edits.setLoadedCell(4, 1, QStringLiteral("b"), loaded);
            },
            QStringLiteral("2 changed rows (1 edited cell, 1 deleted row)"),
            QStringLiteral("2 行有修改（修改 1 个单元格，删除 1 行）")},
        {"two new rows",
            [&](StagedRowEdits &edits) {
                edits.addInsert(3);
                edits.addInsert(3);
            },
            QStringLiteral("2 changed rows (2 new rows)"), QStringLiteral("2 行有修改（新增 2 行）")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StagedRowEdits edits;
        c.stage(edits);
        EXPECT_EQ(RequestPrompts::rowChangesLine(edits, AppLanguage::En), c.en);
        EXPECT_EQ(RequestPrompts::rowChangesLine(edits, AppLanguage::Zh), c.zh);
    }
}

} // namespace
