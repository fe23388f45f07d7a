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
// A new connection costs the server a process and its start-up, many times
// what a first page costs, so one idle session is kept ready: prepare() opens
// it, take() hands it out and opens the next one, and a session given back
// after its reading becomes the ready one (any other is closed). An idle
// session holds no transaction, snapshot or lock on the server.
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
    void setSettings(std::optional<PgConnectSettings> settings);
    // Opens the ready session unless there is one (or no settings).
    void prepare();
    // An open session outside any transaction, for one reading: the ready
    // one, or a new one. Throws the error of its connection attempt
    // (DatabaseError), TavruneError::notConnected() without settings.
    QCoro::Task<std::shared_ptr<PgConnection>> take();
    // A session whose reading has ended with no transaction left open: it
    // becomes the ready one, or is closed. One of an earlier connection is
    // closed.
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
    std::optional<Ready> m_ready;
    // Handed out by take() since the settings were set.
    std::vector<std::weak_ptr<PgConnection>> m_inUse;
};
