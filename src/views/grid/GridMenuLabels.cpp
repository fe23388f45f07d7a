/*
 * Picks each context-menu text for the language through Language::pick, listed in the struct's
 * field order, because the braced initialization assigns them by position.
 */
#include "views/grid/GridMenuLabels.h"

GridMenuLabels GridMenuLabels::forLanguage(AppLanguage language)
{
    using Language::pick;
    return GridMenuLabels {
        pick(language, QStringLiteral("View Cell…"), QStringLiteral("查看单元格…")),
        pick(language, QStringLiteral("Copy Cell"), QStringLiteral("复制单元格")),
        pick(language, QStringLiteral("Set NULL"), QStringLiteral("设为 NULL")),
        pick(language, QStringLiteral("Jump to %1"), QStringLiteral("跳转到 %1")),
    };
}
