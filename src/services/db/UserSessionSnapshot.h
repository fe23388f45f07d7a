#pragma once

#include "services/db/SessionChanges.h"

#include <QString>

// Who the user's session is, as the server said: session_user and
// current_user, and the user it logged in as. Inside a failed transaction
// they cannot be read: the last known values stand, marked uncertain.
struct SessionIdentity
{
    QString loginUser;
    QString sessionUser;
    QString currentUser;
    // Read after the last statement that may have changed them.
    bool certain = false;

    bool operator==(const SessionIdentity &) const = default;
};

// The transaction block of the user's session: none, open, failed (only
// ROLLBACK ends it usefully), or lost: the server ended the session inside
// it (and rolled it back) and the user has not been told yet.
enum class UserTransaction { None, Open, Failed, Lost };

// The user's session as one finished job on its worker left it
// (UserSessionTracker, PgSession::userSnapshot()). A plain value; any thread.
struct UserSessionSnapshot
{
    // Grows with every snapshot a session gives; a model keeps the newest.
    quint64 serial = 0;
    UserTransaction transaction = UserTransaction::None;
    SessionIdentity identity;
    SessionChanges changes;
    // How often the session was re-established after the server ended it.
    quint64 renewals = 0;

    bool operator==(const UserSessionSnapshot &) const = default;
};
