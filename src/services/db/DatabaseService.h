#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "models/QueryResult.h"
#include "models/TavruneError.h"
#include "services/db/CancelGate.h"
#include "services/db/SessionSettings.h"
#include "services/db/SessionTransaction.h"
#include "services/db/WorkLabel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class PgConnection;
class ReadingSessions;
class RowCursor;
class UserSession;

// Who wrote a SQL text. A user's text is sent as is; it may open and end
// transactions, and it is what learns that the server ended the user's
// transaction. The application's own statements (Generated, Catalogue) never
// decide the fate of a transaction the user holds open: inside it they run
// within a savepoint of their own (PgSession::runOwn()), and they run with the
// settings that keep values' texts exact (SessionSettings) whatever the user
// set, which stays set for the user's own statements. Generated statements
// carry literals quoted in the standard-conforming form and are UTF-8, so the
// service refuses to send them while the session's
// standard_conforming_strings is off or its client_encoding is not UTF8 (a
// user may change either in a query); catalogue reads carry fixed texts only
// and are sent all the same.
enum class SqlOrigin { User, Generated, Catalogue };

// What executeInTransaction() checks besides success.
struct TransactionOptions
{
    // Indexes (into the statement list) of statements that must affect
    // exactly one row; a statement that affects zero or several rows rolls
    // the whole batch back and the error names it.
    QSet<int> exactlyOneRow;
    SqlOrigin origin = SqlOrigin::User;
    // Who may stop the batch (DatabaseService::stop()) until its COMMIT is
    // sent; 0 for nobody.
    StatementOwner owner = 0;
    // Called on the GUI thread once COMMIT (or, inside the user's
    // transaction, the savepoint's release) is about to go out: from then on
    // no stop takes the work back.
    std::function<void()> commitSent;
    // What the batch is, for the work queued behind it.
    WorkLabel label{WorkLabel::Kind::Transaction, {}};
};

// The one object through which the application talks to a PostgreSQL server.
//
// Lives on the GUI thread; every operation is a coroutine started there and
// resumed there. The open connection has its own worker thread with a FIFO
// job queue: each execute() is one job, and executeInTransaction() runs
// BEGIN ... COMMIT as one job, so no other caller's statement can land inside
// it. Every statement may have an owner (a query tab's run, a table tab's
// reading): stop() ends that owner's statements only, taking those not yet
// sent out of the queue and cancelling the running one on the server, never
// another's (CancelGate). disconnect() or a new connect() while
// a statement runs ends that statement at once with a readable error (and
// sends the server a cancel request for it); the worker thread is joined and
// its connection closed before they return, except a worker still inside a
// connection attempt's host name lookup: that one is left to finish and free
// its connection on its own thread (the connect() it served ends at once).
//
// When the server ended the session (restart, pg_terminate_backend, a
// network drop), the next execute() or executeInTransaction() re-establishes
// it once with the same settings and then runs; the statement that was in
// flight fails with its error and is never sent again. A transaction of the
// user's lost with the session is reported once (SQLSTATE 08006), to the
// user: by the user's statement the loss cut off, or else by the user's next
// statement, which is then not run outside it. The application's own
// statements meanwhile run on the new session and tell nothing of it; a batch
// of them (executeInTransaction()) is refused until the user has been told,
// so that it never runs outside the transaction it may have been meant for.
//
// Errors: every operation but cancelCurrentQuery() and disconnect() may
// throw DatabaseError (typed: kind, SQLSTATE, message, detail) for what the
// client or the server reported, and TavruneError for what the service
// refuses itself (notConnected without a connection, a text holding U+0000).
// Model boundaries store readableText() of either.
class DatabaseService : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseService(QObject *parent = nullptr);
    ~DatabaseService() override;

    // Closes any open connection, then opens one with config and password
    // (no password is offered when it is empty), sets DateStyle to ISO,
    // reads the server process id and the settings generated statements
    // depend on. Throws DatabaseError; on failure the
    // service is disconnected. The attempt is bounded (host name lookup
    // included) by PgConnectSettings::connectTimeout(), 15 s; a host name
    // that cannot be resolved and a server that does not answer in time
    // have their own error kinds and texts. A connect overtaken by a newer connect() or a
    // disconnect() closes what it opened and throws DatabaseError (Other).
    QCoro::Task<void> connect(ConnectionConfig config, QString password);

    // Asks the server to cancel the statement running now, whoever sent it
    // (and nothing that runs after it). Never throws; does nothing without a
    // connection.
    QCoro::Task<void> cancelCurrentQuery();
    // A new owner for statements, never 0 and never given twice.
    static StatementOwner newOwner();
    // Stops owner's statements: those still queued are not sent (they fail
    // with SQLSTATE 57014), the running one is cancelled on the server; in
    // the reading sessions too. Another owner's statements are never
    // touched. Returns at once; never throws.
    void stop(StatementOwner owner);

    // What owner's statements are, for the work queued behind them
    // (waitingBehind()); until named, a statement of the user's reads as
    // Statement, one of the application's with an owner as Reading, one
    // without as Catalogue. forgetOwner() drops the name.
    void nameOwner(StatementOwner owner, WorkLabel label);
    void forgetOwner(StatementOwner owner);
    // What runs on the connection now while a statement of owner waits in
    // its queue behind it; nothing when owner's statement runs or none of
    // its statements is queued. workChanged() tells when it may have
    // changed.
    std::optional<WorkLabel> waitingBehind(StatementOwner owner) const;

    // The sessions views and foreign tables are read on outside the user's
    // transaction (RowCursor).
    ReadingSessions &readingSessions() const { return *m_readingSessions; }
    // Opens a reading session ahead of the first such reading, so that its
    // first page does not wait for a new connection. Does nothing without a
    // connection, or when one is ready.
    void prepareReading();
    // How long a reading in a session of its own keeps its snapshot (and
    // the locks of what it reads) after its last page: 60 s unless set.
    std::chrono::milliseconds readingIdleBound() const { return m_readingIdleBound; }
    void setReadingIdleBound(std::chrono::milliseconds bound) { m_readingIdleBound = bound; }

    // Closes the open connection (a running statement fails with a readable
    // error) and forgets the active settings. Never throws.
    void disconnect();

    // Runs one SQL text (one statement, no parameters, text-format results).
    // A text holding U+0000 is refused before sending; a text of only
    // comments and blanks is not sent and gives an empty result (no
    // columns, no rows), as the server answers an empty query.
    // owner: who may stop it (stop()); 0 for nobody.
    QCoro::Task<QueryResult> execute(QString sql, SqlOrigin origin = SqlOrigin::User, StatementOwner owner = 0);

    // Runs the statements between BEGIN and COMMIT as one job, or, inside a
    // transaction the user holds open, within a savepoint of that transaction
    // (they are then kept or lost with it; BatchEnd says which happened). An
    // empty list sends nothing. Refuses (sending nothing) inside a failed
    // transaction. On any failure the work is rolled back (to its savepoint:
    // the user's transaction stays open) and the first error is thrown. A
    // COMMIT that was sent but not answered because the connection was lost
    // or closed (disconnect(), a new connect()) throws the "outcome is
    // unknown" error (SQLSTATE 08007): the transaction may or may not have
    // been committed. The batch's owner may stop it until COMMIT is sent
    // (options.commitSent tells when): it is then rolled back and throws
    // SQLSTATE 57014. The outcome carries the server's warnings and notices
    // of every statement (a thrown DatabaseError carries them too).
    QCoro::Task<BatchOutcome> executeInTransaction(QStringList statements, TransactionOptions options = {});

    // Catalogue reads (run through execute with generated SQL).
    QCoro::Task<QStringList> listDatabases();
    QCoro::Task<QList<SchemaGroup>> loadSchema();
    QCoro::Task<QStringList> primaryKeyColumns(TableRef table);
    QCoro::Task<QHash<QString, FKTarget>> foreignKeys(TableRef table);
    // The table's columns of a composite type (or a domain over one), whose
    // values are compared as typed literals (LiteralTypes).
    QCoro::Task<LiteralTypes> literalTypes(TableRef table);
    QCoro::Task<StructureInfo> tableStructure(TableRef table);
    // The open session's server version number (no round trip); throws
    // notConnected without a connection.
    QCoro::Task<int> serverVersion();
    // How the rows of the table (or view, foreign table, ...) can be told
    // apart without a key, and its size now.
    QCoro::Task<RowStorage> rowStorage(TableRef table);

    // The text shown to the user for an error raised by database work, in
    // both languages: a TavruneError's text, a DatabaseError's readable text,
    // else the exception's own message. The model boundaries store it and
    // their views show the form of the interface language of the moment.
    static InterfaceText readableText(const std::exception &error);
    static InterfaceText readableText(const std::exception_ptr &error);
    // Its English form, for the command-line modes.
    static QString readableMessage(const std::exception &error) { return readableText(error).en; }
    static QString readableMessage(const std::exception_ptr &error) { return readableText(error).en; }
    // Whether the error is the "outcome is unknown" one of a COMMIT cut off
    // before its answer (SQLSTATE 08007).
    static bool commitOutcomeUnknown(const std::exception_ptr &error);
    // The server's warnings and notices that came before the error (none
    // for an error that is not a DatabaseError).
    static StatementMessages messagesOf(const std::exception_ptr &error);

    bool isConnected() const;
    const std::optional<ConnectionConfig> &activeConfig() const { return m_activeConfig; }
    const QString &activePassword() const { return m_activePassword; }
    // The server process id of the session (it changes when a lost session
    // is re-established).
    std::optional<qint32> backendPID() const;
    // Whether the open session is inside a transaction block that a user's
    // statement opened (executeInTransaction() ends its own before it
    // returns), as the last finished statement left it; None without a
    // connection. A transaction the server ended with the session counts as
    // it stood until the user has been told (a COMMIT or ROLLBACK tells it).
    // Closing the connection rolls such a transaction back.
    SessionTransaction transactionState() const;
    // Whether no job is queued or running on the connection now. A job's
    // result may still be on its way to the coroutine awaiting it.
    bool isIdle() const;

    // The user's session as one object (see UserSession): its database,
    // identity, transaction, what the user changed in it, its generation and
    // renewals. Lives as long as the service.
    UserSession &userSession() const { return *m_userSession; }
    // Changes on every connect() (a database switch is one) and disconnect(),
    // never when a lost session is re-established in place: a request made
    // under one value must not be sent under another.
    quint64 connectionGeneration() const { return m_generation; }

Q_SIGNALS:
    // Emitted after connect() succeeded and after disconnect() (also when a
    // failed connect() closed the previous connection).
    void connectionChanged();
    // A job was queued or started on the connection: what waits behind what
    // may have changed (waitingBehind()). Always queued, never emitted inside
    // an operation.
    void workChanged();

private:
    friend class RowCursor;

    // Takes the newest snapshot of the connection's session into the model,
    // when connection is still the one open.
    void noteSession(const std::shared_ptr<PgConnection> &connection);
    // The label of a job submitted with origin and owner.
    WorkLabel labelFor(SqlOrigin origin, StatementOwner owner) const;
    // A new connection whose queue tells its changes by workChanged().
    std::shared_ptr<PgConnection> newConnection();

    std::shared_ptr<PgConnection> m_connection;
    QHash<StatementOwner, WorkLabel> m_ownerLabels;
    std::unique_ptr<ReadingSessions> m_readingSessions;
    // A child of this object.
    UserSession *m_userSession = nullptr;
    std::chrono::milliseconds m_readingIdleBound{60000};
    // The settings a reading in a session of its own takes over from the
    // user's (PgSession::settingsToCarry()), as last read; absent once a
    // statement of the user's has been sent since (it may have changed
    // them). Counts the user's statements sent, so that a reading of them
    // that began before one is not kept.
    std::optional<SessionSettings::Changes> m_carried;
    quint64 m_userStatements = 0;
    // The connection a running connect() is opening; closed by disconnect().
    std::shared_ptr<PgConnection> m_connecting;
    std::optional<ConnectionConfig> m_activeConfig;
    QString m_activePassword;
    // Grows with every connect() and disconnect(); a connect resumed under an
    // older value has been overtaken.
    quint64 m_generation = 0;
};
