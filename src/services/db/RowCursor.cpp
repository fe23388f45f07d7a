#include "services/db/RowCursor.h"

#include "models/TavruneError.h"
#include "services/db/DatabaseError.h"
#include "services/db/DatabaseService.h"
#include "services/db/PgConnection.h"
#include "services/db/ReadingSessions.h"
#include "services/sql/SQLBuilder.h"

#include <QUuid>

#include <QCoro/QCoroFuture>

namespace {

// SQLSTATE of a cursor name the session does not know.
const QLatin1String kInvalidCursorName("34000");

const InterfaceText kEndedWithTransaction{
    QStringLiteral("The rows cannot be read on from here: they were read inside a transaction of this session, "
                   "which has ended (or closed their cursor). Reload the table."),
    QStringLiteral("无法从此处继续读取行：这些行是在本会话的一个事务中读取的，该事务已结束（或其游标已关闭）。"
                   "请重新加载该表。")};

const InterfaceText kIdle{
    QStringLiteral("The rows cannot be read on from here: the reading was ended after %1 s without a new page, so "
                   "that it holds no snapshot or lock on the server. Reload the table to read on."),
    QStringLiteral("无法从此处继续读取行：读取在 %1 秒内没有新的页面，已结束，不再占用服务器上的快照和锁。"
                   "请重新加载该表以继续读取。")};

// A page after the first could not be read: the rows read stay, and the
// reading cannot go on from them.
InterfaceText cannotReadOn(const DatabaseError &error)
{
    return InterfaceText{QStringLiteral("The rows cannot be read on from here: "),
                         QStringLiteral("无法从此处继续读取行：")}
        + error.readable()
        + InterfaceText{QStringLiteral("\nReload the table."), QStringLiteral("\n请重新加载该表。")};
}

// A cursor the session no longer holds: the user's transaction it lived in
// has ended, or the user closed it.
DatabaseError cursorGone() { return DatabaseError(DatabaseError::Kind::Other, kEndedWithTransaction, kInvalidCursorName); }

QByteArray quoted(const QString &name) { return SQLBuilder::quoteIdentifier(name).toUtf8(); }

// Hands a session of its own back once its transaction has ended; one that
// could not end it is closed.
QCoro::Task<> handBack(QPointer<DatabaseService> db, std::shared_ptr<PgConnection> session,
                       PgConnection::Future<bool> rollback)
{
    const auto outcome = co_await rollback;
    if (outcome->error || !db) {
        session->close();
        co_return;
    }
    db->readingSessions().giveBack(std::move(session));
}

} // namespace

RowCursor::RowCursor(DatabaseService &db, Place place, QString name, StatementOwner owner)
    : m_db(&db)
    , m_place(place)
    , m_name(std::move(name))
    , m_owner(owner)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(db.readingIdleBound());
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] {
        if (!m_open || m_fetching)
            return;
        const qint64 ms = m_idle.intervalAsDuration().count();
        m_endReason = kIdle.arg(ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0));
        close();
        Q_EMIT ended();
    });
}

RowCursor::~RowCursor() { close(); }

const InterfaceText &RowCursor::closedReason()
{
    static const InterfaceText reason{QStringLiteral("The reading of these rows has ended. Reload the table."),
                                      QStringLiteral("这些行的读取已结束。请重新加载该表。")};
    return reason;
}

QCoro::Task<std::shared_ptr<RowCursor>> RowCursor::open(DatabaseService &db, QString query, StatementOwner owner,
                                                        qint64 firstPage)
{
    const std::shared_ptr<PgConnection> main = db.m_connection;
    if (!main)
        throw TavruneError::notConnected();
    QPointer<DatabaseService> service(&db);
    const QString name = QLatin1String("tavrune_rows_") + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray declare = "DECLARE " + quoted(name) + " NO SCROLL CURSOR FOR " + query.toUtf8();
    const QByteArray fetchFirst = "FETCH FORWARD " + QByteArray::number(firstPage) + " FROM " + quoted(name);

    // Where the user's session stands decides where the cursor lives; the
    // worker looks, so no statement of the user's slips in between.
    struct Placed
    {
        bool inUserTransaction = false;
        quint64 blockSerial = 0;
        double declareMS = 0;
        QueryResult page;
        SessionSettings::Changes carried;
    };
    std::function<Placed(PgSession &)> place = [declare, fetchFirst](PgSession &session) {
        session.reviveIfLost(false);
        Placed out;
        if (session.transactionState() == SessionTransaction::None) {
            out.carried = session.settingsToCarry();
            return out;
        }
        // In a failed transaction the server refuses it, which changes
        // nothing there.
        session.requireGeneratedForm();
        out.inUserTransaction = true;
        out.declareMS = session.runOwn(declare).elapsedMS;
        out.blockSerial = session.blockSerial();
        out.page = session.runOwn(fetchFirst);
        return out;
    };
    Placed placed;
    if (main->isIdle() && main->transactionState() == SessionTransaction::None && db.m_carried) {
        // Nothing runs or waits in the user's session, which is outside a
        // transaction, and what it carries over is known: the cursor goes to
        // a session of its own without asking.
        placed.carried = *db.m_carried;
    } else {
        const quint64 userStatements = db.m_userStatements;
        auto placing = main->submit(place, owner);
        const auto outcome = co_await placing;
        if (outcome->error)
            throw *outcome->error;
        if (!service)
            throw TavruneError::notConnected();
        placed = std::move(outcome->value);
        if (!placed.inUserTransaction && service->m_userStatements == userStatements)
            service->m_carried = placed.carried;
    }
    if (placed.inUserTransaction) {
        std::shared_ptr<RowCursor> cursor(new RowCursor(*service, Place::UserTransaction, name, owner));
        cursor->m_mainSession = main;
        cursor->m_blockSerial = placed.blockSerial;
        cursor->m_declareMS = placed.declareMS;
        cursor->m_firstPage = std::move(placed.page);
        cursor->m_firstPageSize = firstPage;
        co_return cursor;
    }

    std::shared_ptr<PgConnection> session = co_await service->readingSessions().take();
    if (!service) {
        session->close();
        throw TavruneError::notConnected();
    }
    std::shared_ptr<RowCursor> cursor(new RowCursor(*service, Place::OwnSession, name, owner));
    cursor->m_session = session;
    const SessionSettings::Changes carried = placed.carried;
    struct Begun
    {
        double declareMS = 0;
        QueryResult page;
    };
    std::function<Begun(PgSession &)> begin = [declare, fetchFirst, carried](PgSession &s) {
        // The ready session may have lost its server while it waited.
        s.reviveIfLost(false);
        s.requireGeneratedForm();
        Begun out;
        out.page = s.beginReading(carried, declare, fetchFirst);
        return out;
    };
    auto beginning = session->submit(begin, owner);
    // Closed meanwhile, the session goes with it (stopping the DECLARE).
    cursor->m_fetching = true;
    const auto begun = co_await beginning;
    cursor->m_fetching = false;
    if (begun->error) {
        cursor->m_open = false;
        session->close();
        cursor->m_session.reset();
        throw *begun->error;
    }
    if (!cursor->m_open)
        throw TavruneError::message(RowCursor::closedReason());
    cursor->m_declareMS = begun->value.declareMS;
    cursor->m_firstPage = std::move(begun->value.page);
    cursor->m_firstPageSize = firstPage;
    cursor->startIdleClock();
    co_return cursor;
}

void RowCursor::startIdleClock()
{
    if (m_place == Place::OwnSession && m_open)
        m_idle.start();
}

QCoro::Task<QueryResult> RowCursor::fetch(qint64 count)
{
    if (!m_open)
        throw TavruneError::message(m_endReason.value_or(RowCursor::closedReason()));
    if (!m_db)
        throw TavruneError::notConnected();
    if (m_firstPage && count == m_firstPageSize) {
        QueryResult page = std::move(*m_firstPage);
        m_firstPage.reset();
        m_fetched += page.rows.rowCount();
        if (page.rows.rowCount() < count)
            close();
        co_return page;
    }
    m_firstPage.reset();
    m_idle.stop();
    const QByteArray sql = "FETCH FORWARD " + QByteArray::number(count) + " FROM " + quoted(m_name);
    std::shared_ptr<PgConnection> connection;
    std::function<QueryResult(PgSession &)> work;
    if (m_place == Place::UserTransaction) {
        connection = m_mainSession.lock();
        if (!connection || connection != m_db->m_connection) {
            close();
            throw TavruneError::message(kEndedWithTransaction);
        }
        work = [sql, serial = m_blockSerial](PgSession &session) {
            session.reviveIfLost(false);
            // The transaction it lived in has ended: nothing is sent, least
            // of all into a transaction the user began since.
            if (session.blockSerial() != serial)
                throw cursorGone();
            session.requireGeneratedForm();
            return session.runOwn(sql);
        };
    } else {
        connection = m_session;
        work = [sql](PgSession &session) {
            return session.run(sql, true, PgSession::Stoppable::Yes, PgSession::Rows::Bounded);
        };
    }
    QPointer<RowCursor> self(this);
    m_fetching = true;
    auto future = connection->submit(work, m_owner);
    const auto outcome = co_await future;
    if (!self)
        throw TavruneError::message(RowCursor::closedReason());
    m_fetching = false;
    if (!m_open) {
        // Closed while the page was read: it is not wanted any more.
        release();
        throw TavruneError::message(m_endReason.value_or(RowCursor::closedReason()));
    }
    if (outcome->error) {
        close();
        if (outcome->error->sqlState() == kInvalidCursorName)
            throw TavruneError::message(kEndedWithTransaction);
        if (m_fetched > 0)
            throw TavruneError::message(cannotReadOn(*outcome->error));
        throw *outcome->error;
    }
    QueryResult page = std::move(outcome->value);
    m_fetched += page.rows.rowCount();
    if (page.rows.rowCount() < count)
        close();
    else
        startIdleClock();
    co_return page;
}

void RowCursor::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_idle.stop();
    release();
}

void RowCursor::release()
{
    if (!m_db) {
        if (m_session)
            m_session->close();
        m_session.reset();
        return;
    }
    if (m_place == Place::OwnSession) {
        // While a statement runs there it is cancelled, and the session goes:
        // nothing is left to end on the server once it has closed.
        if (!m_session)
            return;
        if (m_fetching) {
            m_db->readingSessions().stop(m_owner);
            return;
        }
        std::shared_ptr<PgConnection> session = std::move(m_session);
        std::function<bool(PgSession &)> end = [](PgSession &s) {
            s.run("ROLLBACK", false);
            return true;
        };
        handBack(m_db, session, session->submit(end));
        return;
    }
    const std::shared_ptr<PgConnection> connection = m_mainSession.lock();
    if (!connection || connection != m_db->m_connection)
        return;
    if (m_fetching)
        m_db->stop(m_owner);
    // After the stopped fetch, in the same transaction only: a cursor of an
    // ended one is gone already, and in a failed one the server refuses
    // (the user's ROLLBACK ends it).
    const QByteArray sql = "CLOSE " + quoted(m_name);
    std::function<bool(PgSession &)> work = [sql, serial = m_blockSerial](PgSession &session) {
        if (session.blockSerial() == serial && session.transactionState() == SessionTransaction::Open) {
            try {
                session.runOwn(sql);
            } catch (const DatabaseError &) {
            }
        }
        return true;
    };
    connection->submit(work);
}
