/*
 * Builds the status text a tab shows while its own work waits behind another job on the
 * connection. The running job's kind picks an English and a Chinese template; for queries, commits
 * and structure changes the job's name is flattened to one line, isolated and put into the
 * template's placeholder.
 */
#include "viewmodels/WaitText.h"

#include "services/text/BidiText.h"

InterfaceText WaitText::behind(const WorkLabel &running)
{
    // On one line: a query's title keeps its inner line breaks.
    const QString name = BidiText::isolated(running.name.simplified());
    // Query, Commit and StructureApply take the job's name; Transaction, Reading and Catalogue
    // have fixed texts.
    switch (running.kind) {
    case WorkLabel::Kind::Query:
        return InterfaceText{QStringLiteral("Waiting for query “%1”…"), QStringLiteral("正在等待查询“%1”…")}.arg(name);
    case WorkLabel::Kind::Commit:
        return InterfaceText{QStringLiteral("Waiting for the commit of “%1”…"),
                             QStringLiteral("正在等待“%1”的提交…")}
            .arg(name);
    case WorkLabel::Kind::StructureApply:
        return InterfaceText{QStringLiteral("Waiting for the structure changes of “%1”…"),
                             QStringLiteral("正在等待“%1”的结构修改…")}
            .arg(name);
    case WorkLabel::Kind::Transaction:
        return {QStringLiteral("Waiting for another tab's transaction…"), QStringLiteral("正在等待其他标签页的事务…")};
    case WorkLabel::Kind::Reading:
        return {QStringLiteral("Waiting for another tab's rows to be read…"),
                QStringLiteral("正在等待其他标签页读取数据…")};
    case WorkLabel::Kind::Catalogue:
        return {QStringLiteral("Waiting for a read of the catalogue…"), QStringLiteral("正在等待读取数据库目录…")};
    case WorkLabel::Kind::Statement:
        // Statement leaves the switch and takes the generic text below, as does any value the
        // switch does not list.
        break;
    }
    return {QStringLiteral("Waiting for another tab's statement…"), QStringLiteral("正在等待其他标签页的语句…")};
}
