#pragma once

#include "models/AppSettings.h"
#include "models/QueryResult.h"
#include "services/db/CancelGate.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class DatabaseService;
class PgConnection;

// A server cursor over one generated SELECT, read a page at a time, for rows
// that carry nothing to seek by (a view, a foreign table). Where it lives
// follows the user's session when it is declared:
// - inside a transaction the user holds open, it is declared in that
//   transaction (without HOLD, each of its statements within a savepoint of
//   its own), so it reads what the user's transaction sees; it ends with
//   that transaction (nothing of it outlives it, and a COMMIT never waits
//   for it or fails because of it);
// - otherwise in a session of its own (ReadingSessions), in a read-only
//   REPEATABLE READ transaction that holds its snapshot from the first page
//   to the last, with the user's own settings carried over. A cursor without
//   HOLD is computed as it is read: a page costs a page, at any depth, and
//   nothing is written to the server's temporary files that the query's own
//   plan does not need. Left without a fetch for the service's
//   readingIdleBound(), it ends (its transaction, snapshot and locks are
//   released) and says so (ended()).
//
// close() ends it at once: a fetch on its way is stopped on the server, the
// cursor closed (its session's transaction ended, the session kept for the
// next reading). It also ends after a page shorter than asked for, and with
// the object.
//
// GUI thread only; one fetch at a time.
class RowCursor : public QObject
{
    Q_OBJECT

public:
    enum class Place { UserTransaction, OwnSession };

    // Declares a cursor for query (a SELECT built with quoted values) and
    // reads its first firstPage rows in the same step; fetch() hands those
    // out first. The owner's statements (stop()) are the cursor's; stopping
    // them stops it. Throws what the database service throws.
    static QCoro::Task<std::shared_ptr<RowCursor>> open(DatabaseService &db, QString query, StatementOwner owner,
                                                        qint64 firstPage);

    ~RowCursor() override;

    // Why rows cannot be read from a reading that was ended on purpose.
    static const InterfaceText &closedReason();

    Place place() const { return m_place; }
    bool isOpen() const { return m_open; }
    // Why the cursor ended by itself; none while it is open or after close().
    const std::optional<InterfaceText> &endReason() const { return m_endReason; }
    // The time the server took to declare it (a part of the first page).
    double declareMS() const { return m_declareMS; }

    // The next count rows at most; fewer at the end, after which the cursor
    // is closed. Throws TavruneError with the reason when the cursor is gone
    // (ended by itself, with the user's transaction, closed), and what the
    // server or the client reports otherwise (the cursor is then closed).
    QCoro::Task<QueryResult> fetch(qint64 count);
    // Ends the reading at once. Never throws.
    void close();

Q_SIGNALS:
    // The cursor ended by itself (endReason()): its idle bound passed.
    void ended();

private:
    RowCursor(DatabaseService &db, Place place, QString name, StatementOwner owner);
    void startIdleClock();
    // Ends the cursor's place: CLOSE in the user's transaction; in a session
    // of its own, ROLLBACK and the session handed back, or, while a fetch
    // runs there, the session closed (which cancels it on the server).
    void release();

    QPointer<DatabaseService> m_db;
    const Place m_place;
    const QString m_name;
    const StatementOwner m_owner;
    // UserTransaction: the session the cursor was declared on, and the block
    // it was declared in (PgSession::blockSerial()).
    std::weak_ptr<PgConnection> m_mainSession;
    quint64 m_blockSerial = 0;
    // OwnSession: the session the reading holds.
    std::shared_ptr<PgConnection> m_session;
    bool m_open = true;
    bool m_fetching = false;
    // Rows fetched so far.
    qint64 m_fetched = 0;
    // The first page, read with the declaration, until fetch() hands it out.
    std::optional<QueryResult> m_firstPage;
    qint64 m_firstPageSize = 0;
    double m_declareMS = 0;
    std::optional<InterfaceText> m_endReason;
    QTimer m_idle;
};
