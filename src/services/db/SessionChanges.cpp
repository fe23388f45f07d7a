/*
 * Describes what a session has changed, in English and Chinese. isEmpty() is true only when every
 * kind of change is absent. summary() puts the changed settings first, then authorization, role,
 * temporary objects, prepared statements, LISTEN channels, advisory locks, held cursors and
 * possible changes. It joins the English parts with ", " and the Chinese parts with "、".
 */
#include "services/db/SessionChanges.h"

namespace {

// At most this many names of one kind are listed; the rest are counted.
constexpr int kNamesListed = 3;

QString names(const QStringList &list, const QString &separator)
{
    // For five names, the first three are shown, then "… +2".
    QStringList shown = list.mid(0, kNamesListed);
    if (list.size() > kNamesListed)
        shown << QStringLiteral("… +%1").arg(list.size() - kNamesListed);
    return shown.join(separator);
}

} // namespace

bool SessionChanges::isEmpty() const
{
    // possiblyChanged alone makes the changes non-empty, even when every list is empty and
    // advisoryLocks is 0.
    return settings.isEmpty() && role.isEmpty() && sessionAuthorization.isEmpty() && temporaryRelations.isEmpty()
        && temporaryFunctions.isEmpty() && preparedStatements.isEmpty() && listenChannels.isEmpty()
        && advisoryLocks == 0 && holdCursors.isEmpty() && !possiblyChanged;
}

InterfaceText SessionChanges::summary() const
{
    QStringList en;
    QStringList zh;
    const QString comma = QStringLiteral(", ");
    const QString dun = QStringLiteral("、");
    for (const QString &name : settings) {
        en << name;
        zh << name;
    }
    if (!sessionAuthorization.isEmpty()) {
        en << QStringLiteral("session authorization %1").arg(sessionAuthorization);
        zh << QStringLiteral("会话授权 %1").arg(sessionAuthorization);
    }
    if (!role.isEmpty()) {
        en << QStringLiteral("role %1").arg(role);
        zh << QStringLiteral("角色 %1").arg(role);
    }
    const auto listed = [&](const QStringList &list, const QString &one, const QString &many, const QString &zhLabel) {
        if (list.isEmpty())
            return;
        // The English label is singular only for a list of one; the Chinese label is the same for
        // one name or many.
        en << QStringLiteral("%1 (%2)").arg(list.size() == 1 ? one : many, names(list, comma));
        zh << QStringLiteral("%1（%2）").arg(zhLabel, names(list, dun));
    };
    listed(temporaryRelations, QStringLiteral("temporary table"), QStringLiteral("temporary tables"),
           QStringLiteral("临时表"));
    listed(temporaryFunctions, QStringLiteral("temporary function"), QStringLiteral("temporary functions"),
           QStringLiteral("临时函数"));
    listed(preparedStatements, QStringLiteral("prepared statement"), QStringLiteral("prepared statements"),
           QStringLiteral("预备语句"));
    listed(listenChannels, QStringLiteral("LISTEN"), QStringLiteral("LISTEN"), QStringLiteral("LISTEN"));
    // Only the count of advisory locks is known, so they are counted, not named.
    if (advisoryLocks > 0) {
        en << (advisoryLocks == 1 ? QStringLiteral("1 advisory lock")
                                  : QStringLiteral("%1 advisory locks").arg(advisoryLocks));
        zh << QStringLiteral("%1 个咨询锁").arg(advisoryLocks);
    }
    listed(holdCursors, QStringLiteral("cursor WITH HOLD"), QStringLiteral("cursors WITH HOLD"),
           QStringLiteral("WITH HOLD 游标"));
    if (possiblyChanged) {
        en << QStringLiteral("what DO, CALL or a function call may have changed");
        zh << QStringLiteral("DO、CALL 或函数调用可能做出的更改");
    }
    // The parts are joined in the order they were added, so both languages list them the same way.
    return InterfaceText{en.join(comma), zh.join(dun)};
}
