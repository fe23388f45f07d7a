/*
 * Returns each label and tooltip of the query tab's toolbar and result area as a new string. Each
 * one chooses between an English and a Chinese literal by the language passed in, so a caller
 * shows another language just by asking again.
 */
#pragma once

#include "models/AppSettings.h"
#include "views/style/KeyText.h"

#include <QString>

// The query tab's own interface texts, picked for a language each time they
// are drawn. Shortcut texts go through KeyText, so "⌘⏎" reads "Ctrl+Enter"
// off macOS.
namespace QueryTabTexts {

inline QString run(AppLanguage l)
{
    return Language::pick(l, QStringLiteral("Run"), QStringLiteral("运行"));
}
inline QString runHelp(AppLanguage l)
{
    // Only the texts that hold key glyphs go through KeyText. Plain labels such as Run and History
    // are returned as picked.
    return KeyText::shown(Language::pick(l, QStringLiteral("Run SQL (⌘⏎)"), QStringLiteral("执行 SQL (⌘⏎)")));
}
inline QString stop(AppLanguage l)
{
    return Language::pick(l, QStringLiteral("Stop"), QStringLiteral("停止"));
}
inline QString stopHelp(AppLanguage l)
{
    return Language::pick(l, QStringLiteral("Cancel the running statement"), QStringLiteral("取消正在执行的语句"));
}
inline QString history(AppLanguage l)
{
    return Language::pick(l, QStringLiteral("History"), QStringLiteral("历史"));
}
inline QString statementExecuted(AppLanguage l)
{
    return Language::pick(l, QStringLiteral("OK — statement executed"), QStringLiteral("OK — 语句已执行"));
}
inline QString rolledBack(AppLanguage l)
{
    // The English and Chinese texts both keep the server's ROLLBACK keyword as it stands.
    return Language::pick(l, QStringLiteral("The server answered ROLLBACK — nothing was committed"),
                          QStringLiteral("服务器应答 ROLLBACK — 未提交任何内容"));
}
inline QString emptyHint(AppLanguage l)
{
    return KeyText::shown(Language::pick(l, QStringLiteral("⌘⏎ runs all statements (or only the selection)"),
                                         QStringLiteral("⌘⏎ 执行全部语句（选中部分文字则只执行选中内容）")));
}

} // namespace QueryTabTexts
