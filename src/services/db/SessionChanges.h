#pragma once

#include "models/AppSettings.h"

#include <QString>
#include <QStringList>

// What the user changed in, or took for, the session the user's statements
// run in, as far as it can be known (UserSessionTracker): what a new session
// would not have. A plain value; any thread.
struct SessionChanges
{
    // Settings the user's SET, RESET and literal set_config() calls changed,
    // lower case, custom ones as x.y, in the order first set: those set for
    // the session, and those set for the open transaction block (SET LOCAL)
    // while it lasts. role and session_authorization are never here (see
    // role and sessionAuthorization). A name set back by RESET is left out.
    QStringList settings;
    // The role SET ROLE took (current_user, when it is not session_user);
    // empty when none.
    QString role;
    // The user SET SESSION AUTHORIZATION became (session_user, when it is
    // not the user the session logged in as); empty when none.
    QString sessionAuthorization;
    // Read from the server: the session's temporary relations
    // (pg_my_temp_schema()) and functions, its prepared statements (SQL
    // PREPARE), the channels it listens to, the advisory locks it holds (each
    // lock once, however often taken), its cursors WITH HOLD.
    QStringList temporaryRelations;
    QStringList temporaryFunctions;
    QStringList preparedStatements;
    QStringList listenChannels;
    int advisoryLocks = 0;
    QStringList holdCursors;
    // A statement whose effect on the session cannot be known ran (DO, CALL,
    // a function call; SessionEffects): until the next connect, the session
    // may hold anything.
    bool possiblyChanged = false;

    bool isEmpty() const;
    // The items, comma-separated: "search_path, role alice, temporary tables
    // (t), 1 advisory lock"; empty when isEmpty().
    InterfaceText summary() const;

    bool operator==(const SessionChanges &) const = default;
};
