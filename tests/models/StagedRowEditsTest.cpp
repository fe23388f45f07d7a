#include "models/StagedRowEdits.h"

#include <gtest/gtest.h>

namespace {

OptionalText t(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(StagedRowEdits, CellsStageAndRevertToTheLoadedValue)
{
    StagedRowEdits edits;
    EXPECT_TRUE(edits.setLoadedCell(2, 1, t("new"), t("old")));
    EXPECT_TRUE(edits.setLoadedCell(2, 0, std::nullopt, t("x")));
    ASSERT_NE(edits.stagedValue(2, 1), nullptr);
    EXPECT_EQ(*edits.stagedValue(2, 1), t("new"));
    EXPECT_EQ(*edits.stagedValue(2, 0), std::nullopt); // NULL staged, not "nothing staged"
    EXPECT_EQ(edits.count(), 2);

    // Back to the loaded value: the edit goes, and the row with its last one.
    EXPECT_TRUE(edits.setLoadedCell(2, 1, t("old"), t("old")));
    EXPECT_FALSE(edits.setLoadedCell(2, 1, t("old"), t("old")));
    EXPECT_TRUE(edits.setLoadedCell(2, 0, t("x"), t("x")));
    EXPECT_TRUE(edits.updates().empty());
    EXPECT_TRUE(edits.isEmpty());

    edits.addInsert(2);
    EXPECT_TRUE(edits.setInsertedCell(0, 1, t("v")));
    EXPECT_FALSE(edits.setInsertedCell(0, 2, t("v")));
    EXPECT_FALSE(edits.setInsertedCell(1, 0, t("v")));
    edits.toggleDelete(4);
    edits.toggleDelete(5);
    edits.toggleDelete(4);
    EXPECT_EQ(edits.deletes(), StagedRowEdits::RowDeletes{5});
    EXPECT_EQ(edits.count(), 2);
}

TEST(StagedRowEdits, RemovingACommitKeepsWhatChangedMeanwhile)
{
    StagedRowEdits sent;
    sent.setLoadedCell(1, 0, t("a"), t("-"));
    sent.setLoadedCell(1, 1, t("b"), t("-"));
    sent.setLoadedCell(3, 0, t("c"), t("-"));
    sent.toggleDelete(3);
    sent.addInsert(1);
    sent.setInsertedCell(0, 0, t("n"));

    StagedRowEdits now = sent;
    now.setLoadedCell(1, 1, t("b2"), t("-")); // changed again while committing
    now.setLoadedCell(2, 0, t("d"), t("-"));  // staged while committing
    now.addInsert(1);
    now.setInsertedCell(1, 0, t("n"));        // the same values again: one stays

    now.removeCommitted(sent);
    StagedRowEdits expected;
    expected.setLoadedCell(1, 1, t("b2"), t("-"));
    expected.setLoadedCell(2, 0, t("d"), t("-"));
    expected.addInsert(1);
    expected.setInsertedCell(0, 0, t("n"));
    EXPECT_EQ(now, expected);
}

TEST(StagedRowEdits, DroppedRowsRenumberTheRowsAfterThem)
{
    StagedRowEdits edits;
    edits.setLoadedCell(0, 0, t("a"), t("-"));
    edits.setLoadedCell(2, 0, t("b"), t("-"));
    edits.setLoadedCell(5, 0, t("c"), t("-"));
    edits.toggleDelete(4);
    edits.toggleDelete(6);
    edits.dropRows({1, 2, 4});
    ASSERT_EQ(edits.updates().size(), 2u);
    EXPECT_EQ(*edits.stagedValue(0, 0), t("a"));
    EXPECT_EQ(*edits.stagedValue(2, 0), t("c"));
    EXPECT_EQ(edits.deletes(), StagedRowEdits::RowDeletes{3});
}
