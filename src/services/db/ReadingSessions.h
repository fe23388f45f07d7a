#pragma once

#include "services/db/PgConnectSettings.h"
#include "services/db/PgConnection.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

// The connections on which views and foreign tables are read while the user
// holds no transaction open, one per reading (RowCursor): each reading holds
// a read-only snapshot of its own there for as long as it lasts, so nothing
// of it ever lands in the user's session, and a reading never stands in the
// queue of another tab's statements.
//
// A new connection costs the server a process and its start-up, and its
// first statements the loading of the catalogue into that process: many
// times what a first page costs. So idle sessions are kept ready: prepare()
// opens one, take() hands out the one used last (whose process knows the
// catalogue best) and opens the next one when none is left, and a session
// given back after its reading is kept ready; two at most are kept, the one
// used longest ago is closed. An idle session holds no transaction, snapshot
// or lock on the server.
//
// GUI thread. Owned by DatabaseService: setSettings() at every connect and
// disconnect closes every session of the previous connection, those in use
// by a reading too.
class ReadingSessions
{
public:
    ReadingSessions() = default;
    ~ReadingSessions();
    ReadingSessions(const ReadingSessions &) = delete;
    ReadingSessions &operator=(const ReadingSessions &) = delete;

    // The settings new sessions are opened with; none closes every session.
    // The server ends a session whose reading's transaction stays idle
    // longer than idleBound (PgSession::setUpForReadings()).
    void setSettings(std::optional<PgConnectSettings> settings,
                     std::chrono::milliseconds idleBound = std::chrono::milliseconds(0));
    // Opens a ready session unless there is one (or no settings).
    void prepare();
    // An open session outside any transaction, for one reading: the ready
    // one used last, or a new one. Throws the error of its connection
    // attempt (DatabaseError), TavruneError::notConnected() without
    // settings.
    QCoro::Task<std::shared_ptr<PgConnection>> take();
    // A session whose reading has ended with no transaction left open: it is
    // kept ready. One of an earlier connection is closed.
    void giveBack(std::shared_ptr<PgConnection> session);
    // Stops owner's statements in every session in use (PgConnection::stop).
    void stop(StatementOwner owner);
    // The sessions open now: the ready one and those in use.
    int openCount() const;

private:
    struct Ready
    {
        std::shared_ptr<PgConnection> connection;
        // The connection attempt; none once it is known to have succeeded.
        std::optional<PgConnection::Future<bool>> attempt;
    };
    void closeAll();
    Ready open() const;

    std::optional<PgConnectSettings> m_settings;
    std::chrono::milliseconds m_idleBound{0};
    // The ready sessions, the one used last at the back.
    std::vector<Ready> m_ready;
    // Handed out by take() since the settings were set.
    std::vector<std::weak_ptr<PgConnection>> m_inUse;
};
