#include "models/AppSettings.h"

#include <gtest/gtest.h>

namespace {

// A count agrees with its number in English (singular for exactly one);
// Chinese has one form. Each case is one of the window's counted words.
TEST(CountText, EnglishAgreesWithTheNumberChineseHasOneForm)
{
    struct Case
    {
        qint64 number;
        AppLanguage language;
        const char *one, *many, *zh;
        const char *expected;
    };
    const Case cases[] = {
        { 1, AppLanguage::En, "row", "rows", "行", "1 row" },
        { 2, AppLanguage::En, "row", "rows", "行", "2 rows" },
        { 0, AppLanguage::En, "row", "rows", "行", "0 rows" },
        { 1, AppLanguage::Zh, "row", "rows", "行", "1 行" },
        { 2, AppLanguage::Zh, "row", "rows", "行", "2 行" },
        { 1, AppLanguage::En, "pending change", "pending changes", "处修改待提交", "1 pending change" },
        { 11, AppLanguage::En, "pending change", "pending changes", "处修改待提交", "11 pending changes" },
        { 1, AppLanguage::Zh, "pending change", "pending changes", "处修改待提交", "1 处修改待提交" },
        { -1, AppLanguage::En, "row", "rows", "行", "-1 rows" },
        { 1000000, AppLanguage::En, "row", "rows", "行", "1000000 rows" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Language::count(c.language, c.number, QString::fromUtf8(c.one), QString::fromUtf8(c.many),
                      QString::fromUtf8(c.zh)),
            QString::fromUtf8(c.expected));
    }
}

} // namespace
