/*
 * Checks that staging a loaded cell keeps the edit only while it differs from the loaded value,
 * and that each setter's return value tells whether anything changed. It also covers staged
 * inserts and deletes that toggle on and off.
 */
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
    // Setting the same value again changes nothing, so the call returns false.
    EXPECT_FALSE(edits.setLoadedCell(2, 1, t("old"), t("old")));
    EXPECT_TRUE(edits.setLoadedCell(2, 0, t("x"), t("x")));
    EXPECT_TRUE(edits.updates().empty());
    EXPECT_TRUE(edits.isEmpty());

    edits.addInsert(2);
    EXPECT_TRUE(edits.setInsertedCell(0, 1, t("v")));
    EXPECT_FALSE(edits.setInsertedCell(0, 2, t("v")));
    // Only cell (0,1) of the inserted row is accepted; (0,2) and (1,0) return false.
    EXPECT_FALSE(edits.setInsertedCell(1, 0, t("v")));
    edits.toggleDelete(4);
    edits.toggleDelete(5);
    // Toggling row 4 twice cancels it, leaving only row 5 staged for deletion beside the insert.
    edits.toggleDelete(4);
    EXPECT_EQ(edits.deletes(), StagedRowEdits::RowDeletes{5});
    EXPECT_EQ(edits.count(), 2);
}
