/*
 * Runs SQL over a single libpq connection driven in non-blocking mode, so every wait can be ended
 * from outside through the shared closing flag and the wake descriptor. All waiting goes through
 * waitSocket, which polls the server socket together with the wake descriptor and throws
 * closedError once closing is set; libpq calls that may block on host-name lookup raise the
 * blocking flag while they run. connect opens the connection step by step and then sets the date
 * and float output forms; run sends one statement in single-row mode and collects its rows into a
 * QueryResult, rendering cells through ValueRenderer. runTransaction wraps several statements in
 * BEGIN and COMMIT, rolling back on any failure, and every error leaves as a DatabaseError
 * exception.
 */
#include "services/PgSession.h"

#include "services/ValueRenderer.h"

#include <libpq-fe.h>

#include <QElapsedTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <poll.h>

namespace {

// Lets unique_ptr release a PGresult with PQclear, so each result taken from PQgetResult is freed
// on every exit path, thrown exceptions included.
struct ResultDeleter
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// libpq's error texts end in a line break (sometimes two).
QString trimmedClientText(const char *text)
{
    // A null pointer yields an empty string, which callers treat as "no message".
    QString out = QString::fromUtf8(text ? text : "");
    while (out.endsWith(QLatin1Char('\n')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// Reports a Server error only when the result carries a non-empty primary message field; otherwise
// it falls back to libpq's own text, or to a fixed message when even that is empty.
DatabaseError errorFromResult(const PGresult *result)
{
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const QString client = trimmedClientText(PQresultErrorMessage(result));
    if (primary && *primary) {
        return DatabaseError(DatabaseError::Kind::Server, client, QString::fromUtf8(primary),
                             detail ? QString::fromUtf8(detail) : QString(),
                             state ? QString::fromLatin1(state) : QString());
    }
    return DatabaseError(DatabaseError::Kind::Other,
                         client.isEmpty() ? QStringLiteral("The server returned no result / 服务器未返回结果") : client);
}

// Server notices (NOTICE, WARNING from statements) are not the terminal's
// business; libpq would print them on standard error.
void ignoreNotice(void *, const char *) {}

// PQcmdTuples gives an empty string for commands without a row count, so those yield nullopt;
// "UPDATE 3" gives "3" and so 3. The const_cast is needed because libpq declares the parameter
// non-const.
std::optional<qint64> affectedRowsOf(const PGresult *result)
{
    const char *count = PQcmdTuples(const_cast<PGresult *>(result));
    if (!count || !*count)
        return std::nullopt;
    bool ok = false;
    const qint64 value = QByteArray(count).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Reserves room in a growing result ahead of its rows, doubling each time.
// Reserving makes the text arena grow with realloc, which moves a large block
// without copying it; growing by appending would copy the whole text at every
// doubling and touch every page twice.
struct RowRoom
{
    // Bytes of cell text the caller has appended so far; the caller must add to it after each
    // cell, or the room check below underestimates.
    qsizetype textBytes = 0;
    // Capacities last passed to reserve; both double together, even when only one of them ran out.
    qsizetype reservedBytes = 0;
    qsizetype reservedRows = 0;

    // Returns early while one more row and rowBound more bytes still fit. First call with a
    // 100-byte row: reservedRows becomes max(0, 1, 64) = 64 and reservedBytes max(0, 100, 4096) =
    // 4096; at row 64 the rows grow to 128 and the bytes to at least 8192.
    void beforeRow(ResultRows &rows, qsizetype rowBound)
    {
        const qsizetype rowCount = rows.rowCount();
        if (rowCount < reservedRows && textBytes + rowBound <= reservedBytes)
            return;
        reservedRows = std::max<qsizetype>({reservedRows * 2, rowCount + 1, 64});
        reservedBytes = std::max<qsizetype>({reservedBytes * 2, textBytes + rowBound, 4096});
        rows.reserve(reservedRows, reservedBytes);
    }
};

// Names, types and renderings of a result's columns. The server describes
// a domain column by its base type already (RowDescription carries the
// base type and typmod), so the type OID is also the base type to decide by.
void describeColumns(const PGresult *r, QueryResult &out, std::vector<ValueRenderer::Kind> &kinds)
{
    // Called once, on the first batch that carries rows; exactColumns lists the indices whose
    // displayed text differs from the server text, in column order.
    const int columnCount = PQnfields(r);
    for (int c = 0; c < columnCount; ++c) {
        const quint32 oid = PQftype(r, c);
        out.columns << QString::fromUtf8(PQfname(r, c));
        out.columnTypes.push_back(ColumnType{oid, oid});
        kinds.push_back(ValueRenderer::kindForType(oid));
        if (!ValueRenderer::displayIsServerText(oid))
            out.exactColumns.push_back(c);
    }
    // The exact store holds one cell per listed column and row, so its width is the list's length;
    // it is zero when every column displays as the server sent it.
    out.exactRows.setColumnCount(int(out.exactColumns.size()));
}

// Keeps the server's text of the columns whose display form differs from it.
// Those texts are ASCII (timestamps), so they are stored as they came.
void appendExactCells(const PGresult *r, int row, QueryResult &out, RowRoom &room)
{
    // The bound is the exact byte count here, with no growth allowance, since these cells are
    // stored unchanged.
    qsizetype rowBound = 0;
    for (const int c : out.exactColumns)
        rowBound += PQgetlength(r, row, c);
    // Reserve before appending, so the check sees textBytes as it stood before this row.
    room.beforeRow(out.exactRows, rowBound);
    for (const int c : out.exactColumns) {
        if (PQgetisnull(r, row, c)) {
            out.exactRows.appendNull();
        } else {
            const QByteArrayView text(PQgetvalue(r, row, c), PQgetlength(r, row, c));
            out.exactRows.appendCell(text);
            room.textBytes += text.size();
        }
    }
}

} // namespace

// Only references to the two atomics are kept, so they must outlive the session; no code here
// closes the wake descriptor.
PgSession::PgSession(const std::atomic<bool> &closing, int wakeFd, std::atomic<bool> &blocking)
    : m_closing(closing)
    , m_wakeFd(wakeFd)
    , m_blocking(blocking)
{
}

// Closing the connection on destruction means a session never leaks its PGconn.
PgSession::~PgSession() { finish(); }

// A second call finds m_conn null and only resets the cancel handle, so this may run any number of
// times.
void PgSession::finish()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    // Drops this owner of the cancel handle; the handle is freed once no other copy of the shared
    // pointer remains.
    m_cancel.reset();
}

// Checks the closing flag before and after the wait, so a close that arrives while poll sleeps is
// noticed on wake-up. When the wake descriptor fires without closing set, this returns as if the
// socket were ready and the caller's libpq call simply finds nothing new.
void PgSession::waitSocket(bool forRead, bool forWrite)
{
    if (m_closing.load())
        throw closedError();
    pollfd fds[2];
    fds[0].fd = PQsocket(m_conn);
    fds[0].events = short((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
    fds[0].revents = 0;
    fds[1].fd = m_wakeFd;
    fds[1].events = POLLIN;
    fds[1].revents = 0;
    // PQsocket is negative when libpq holds no open socket.
    if (fds[0].fd < 0)
        throwClientError("The connection to the server is lost / 与服务器的连接已断开");
    for (;;) {
        // A timeout of -1 waits indefinitely; only the socket, the wake descriptor or a signal end
        // the wait, and EINTR is retried below.
        const int ready = ::poll(fds, 2, -1);
        if (ready >= 0)
            break;
        if (errno != EINTR)
            throw DatabaseError(DatabaseError::Kind::Other, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (m_closing.load())
        throw closedError();
}

// Always throws: it prefers libpq's current connection message and uses the fallback text only
// when that is empty.
void PgSession::throwClientError(const char *fallback)
{
    QString text = trimmedClientText(m_conn ? PQerrorMessage(m_conn) : nullptr);
    if (text.isEmpty())
        text = QString::fromUtf8(fallback ? fallback : "Unknown client error / 未知的客户端错误");
    throw DatabaseError(DatabaseError::Kind::Other, text);
}

// The message and the password flag must be read before finish frees m_conn. The password case is
// checked first, then an unreached server; any other failure is classified from its text by
// fromConnectFailure.
void PgSession::throwConnectionError(bool serverReached)
{
    const QString text = trimmedClientText(PQerrorMessage(m_conn));
    const bool needsPassword = PQconnectionNeedsPassword(m_conn) != 0;
    finish();
    if (needsPassword)
        throw DatabaseError(DatabaseError::Kind::PasswordRequired, text);
    if (!serverReached)
        throw DatabaseError(DatabaseError::Kind::ConnectionFailed, text);
    throw DatabaseError::fromConnectFailure(text);
}

// Any earlier connection is dropped first, so calling connect again reconnects. keys and values
// stay alive until after PQconnectStartParams has copied them.
void PgSession::connect(const PgConnectSettings &settings)
{
    finish();
    const auto keys = settings.keywords();
    const auto values = settings.values();
    // Both calls may resolve a host name, which nothing can interrupt.
    auto uninterruptible = [this](auto call) {
        m_blocking.store(true);
        if (m_closing.load()) {
            m_blocking.store(false);
            finish();
            throw closedError();
        }
        const auto result = call();
        m_blocking.store(false);
        return result;
    };
    // The final 0 keeps libpq from reading the dbname value as a full connection string.
    m_conn = uninterruptible([&] { return PQconnectStartParams(keys.data(), values.data(), 0); });
    // PQconnectStartParams returns null only when it cannot allocate the connection object.
    if (!m_conn)
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("Out of memory / 内存不足"));
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);

    // The server counts as reached once a TCP connection to it stood; until
    // then every failure is one of the network or the address.
    bool reached = false;
    // Once any status past the TCP stage is seen, reached stays true for the rest of the loop;
    // started, needed and bad states leave it false.
    auto noteProgress = [&] {
        switch (PQstatus(m_conn)) {
        case CONNECTION_OK:
        case CONNECTION_MADE:
        case CONNECTION_AWAITING_RESPONSE:
        case CONNECTION_AUTH_OK:
        case CONNECTION_SETENV:
        case CONNECTION_SSL_STARTUP:
        case CONNECTION_CHECK_WRITABLE:
        case CONNECTION_CONSUME:
        case CONNECTION_GSS_STARTUP:
        case CONNECTION_CHECK_TARGET:
        case CONNECTION_CHECK_STANDBY:
            reached = true;
            break;
        default:
            break;
        }
    };
    if (PQstatus(m_conn) == CONNECTION_BAD)
        throwConnectionError(false);
    // libpq requires the first wait after PQconnectStart to be for writability, hence the starting
    // state.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        noteProgress();
        if (state == PGRES_POLLING_OK)
            break;
        if (state == PGRES_POLLING_FAILED)
            throwConnectionError(reached);
        if (PQsocket(m_conn) < 0)
            throwConnectionError(reached);
        // A closed or failed wait also drops the half-open connection before rethrowing.
        try {
            waitSocket(state == PGRES_POLLING_READING, state == PGRES_POLLING_WRITING);
        } catch (...) {
            finish();
            throw;
        }
        // PQconnectPoll may resolve the next host in a multi-host list, so it is run with the
        // blocking flag raised.
        state = uninterruptible([this] { return PQconnectPoll(m_conn); });
    }
    // From here on, sending can leave data queued, which is why run calls flushOutgoing.
    if (PQsetnonblocking(m_conn, 1) != 0)
        throwClientError();
    // A null handle from PQgetCancel is stored as it is; the deleter then skips freeing it.
    m_cancel = std::shared_ptr<pg_cancel>(PQgetCancel(m_conn), [](PGcancel *c) {
        if (c)
            PQfreeCancel(c);
    });

    // Timestamps must arrive in the ISO form the renderer reads, and floats
    // with every digit that tells them apart. A failure here only costs the
    // rendering (texts are then shown as sent).
    for (const char *setup : {"SET DateStyle = 'ISO'", "SET extra_float_digits = 3"}) {
        try {
            run(setup, false);
        } catch (const DatabaseError &) {
            // A failed setup statement is ignored unless the session is closing or the connection
            // itself broke.
            if (m_closing.load() || PQstatus(m_conn) != CONNECTION_OK)
                throw;
        }
    }
}

std::optional<qint32> PgSession::backendPid() const
{
    // PQbackendPID gives 0 without a live connection, and any non-positive pid becomes nullopt.
    const int pid = m_conn ? PQbackendPID(m_conn) : 0;
    return pid > 0 ? std::optional<qint32>(pid) : std::nullopt;
}

// PQflush returns 1 while data is still queued. The wait asks for readability too, and consuming
// input keeps the server's replies from filling its buffer while the client is still sending.
void PgSession::flushOutgoing()
{
    for (;;) {
        const int pending = PQflush(m_conn);
        if (pending == 0)
            return;
        if (pending < 0)
            throwClientError();
        waitSocket(true, true);
        if (!PQconsumeInput(m_conn))
            throwClientError();
    }
}

// PQisBusy turning false means the next PQgetResult will not block; a failed PQconsumeInput means
// the connection broke.
void PgSession::awaitResult()
{
    // Rows may already be buffered, so close() is also noticed between rows.
    if (m_closing.load(std::memory_order_relaxed))
        throw closedError();
    while (PQisBusy(m_conn)) {
        waitSocket(true, false);
        if (!PQconsumeInput(m_conn))
            throwClientError();
    }
}

// Drains every remaining result until PQgetResult returns null, leaving the connection idle; a
// COPY FROM STDIN is ended with a reason so the server fails it and moves on. Errors thrown by the
// waits propagate.
void PgSession::discardPending()
{
    for (;;) {
        awaitResult();
        ResultPtr result(PQgetResult(m_conn));
        if (!result)
            return;
        if (PQresultStatus(result.get()) == PGRES_COPY_IN)
            PQputCopyEnd(m_conn, "COPY FROM STDIN is not supported");
    }
}

// With keepRows false no rows or columns are stored, but the command tag and row count are still
// recorded.
QueryResult PgSession::run(const QByteArray &sql, bool keepRows)
{
    if (!m_conn)
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("Not connected / 未连接"));
    QElapsedTimer clock;
    clock.start();
    // PQsendQueryParams accepts only one SQL command per call and asks for text results; the
    // statement count is therefore one.
    if (!PQsendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        throwClientError();
    // One row per result: a huge result is never held by libpq and by the
    // row store at the same time.
    PQsetSingleRowMode(m_conn);

    QueryResult out;
    // Only the first error is kept, and the loop still drains every later result so the connection
    // is idle before it is thrown.
    std::optional<DatabaseError> failure;
    std::vector<ValueRenderer::Kind> kinds;
    bool haveColumns = false;
    RowRoom room;
    RowRoom exactRoom;

    try {
        flushOutgoing();
        for (;;) {
            awaitResult();
            ResultPtr result(PQgetResult(m_conn));
            if (!result)
                break;
            PGresult *r = result.get();
            switch (PQresultStatus(r)) {
            case PGRES_SINGLE_TUPLE:
            case PGRES_TUPLES_OK: {
                const int rowCount = PQntuples(r);
                // The final TUPLES_OK of single-row mode carries no rows, so a query returning
                // nothing leaves columns undescribed and empty.
                if (!failure && keepRows && rowCount > 0) {
                    const int columnCount = PQnfields(r);
                    if (!haveColumns) {
                        haveColumns = true;
                        out.rows.setColumnCount(columnCount);
                        describeColumns(r, out, kinds);
                    }
                    for (int row = 0; row < rowCount; ++row) {
                        // A result with zero columns still counts its rows: one empty row is added
                        // and the cell loops below do nothing.
                        if (columnCount == 0)
                            out.rows.appendRow({}); // SELECT FROM t: rows without cells
                        qsizetype rowBound = 0;
                        for (int c = 0; c < columnCount; ++c)
                            rowBound += PQgetlength(r, row, c) + ValueRenderer::kMaxGrowth;
                        room.beforeRow(out.rows, rowBound);
                        for (int c = 0; c < columnCount; ++c) {
                            if (PQgetisnull(r, row, c))
                                out.rows.appendNull();
                            else
                                room.textBytes += ValueRenderer::appendCell(
                                    out.rows, kinds[size_t(c)],
                                    QByteArrayView(PQgetvalue(r, row, c), PQgetlength(r, row, c)));
                        }
                        if (!out.exactColumns.empty())
                            appendExactCells(r, row, out, exactRoom);
                    }
                }
                // Only the closing TUPLES_OK carries the tag, such as "SELECT 5", from which
                // affectedRows becomes 5.
                if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                    out.commandTag = QString::fromUtf8(PQcmdStatus(r));
                    out.affectedRows = affectedRowsOf(r);
                }
                break;
            }
            case PGRES_COMMAND_OK:
                out.commandTag = QString::fromUtf8(PQcmdStatus(r));
                out.affectedRows = affectedRowsOf(r);
                break;
            case PGRES_EMPTY_QUERY:
                break;
            case PGRES_COPY_IN:
                // The server waits for data the client does not have; ending the
                // copy with a reason makes it fail the statement.
                if (PQputCopyEnd(m_conn, "COPY FROM STDIN is not supported here; use COPY ... FROM a server file")
                    < 0)
                    throwClientError();
                // The copy end must be sent before the next wait; the server's error for the copy
                // then arrives as a later result and becomes the failure through the default
                // branch.
                flushOutgoing();
                break;
            case PGRES_COPY_OUT:
            case PGRES_COPY_BOTH: {
                for (;;) {
                    char *buffer = nullptr;
                    // With async set to 1, 0 means no data yet, a positive value is a discarded
                    // row, and -1 (done) or -2 (error) ends the loop.
                    const int got = PQgetCopyData(m_conn, &buffer, 1);
                    if (buffer)
                        PQfreemem(buffer);
                    if (got > 0)
                        continue;
                    if (got == 0) {
                        waitSocket(true, false);
                        if (!PQconsumeInput(m_conn))
                            throwClientError();
                        continue;
                    }
                    break;
                }
                if (!failure)
                    failure = DatabaseError(DatabaseError::Kind::Other,
                                            QStringLiteral("COPY TO STDOUT is not supported here; use a SELECT / "
                                                           "不支持 COPY TO STDOUT，请使用 SELECT"));
                break;
            }
            // Error statuses and any status not handled above become the failure.
            default:
                if (!failure)
                    failure = errorFromResult(r);
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        // Leave the connection ready for the next statement.
        discardPending();
        throw DatabaseError(DatabaseError::Kind::Other,
                            QStringLiteral("The result is too large for the available memory / 结果太大，内存不足"));
    }
    if (failure)
        throw *failure;
    // The time covers sending, waiting and storing rows, not only server work.
    out.elapsedMS = double(clock.nsecsElapsed()) / 1e6;
    return out;
}

bool PgSession::standardConformingStrings() const
{
    // The value comes from the server's parameter reports; with no connection or no report the
    // answer is false.
    const char *value = m_conn ? PQparameterStatus(m_conn, "standard_conforming_strings") : nullptr;
    return value && std::strcmp(value, "on") == 0;
}

void PgSession::requireStandardStrings() const
{
    // quoteLiteral only doubles quotes, so with this setting off backslashes inside generated
    // literals would act as escapes.
    if (!standardConformingStrings())
        throw DatabaseError(DatabaseError::Kind::Other,
                            QStringLiteral("standard_conforming_strings is off in this session, so statements with "
                                           "quoted values are not sent (run SET standard_conforming_strings = on) / "
                                           "当前会话的 standard_conforming_strings 为 off，不发送含引号值的语句"));
}

bool PgSession::utf8ClientEncoding() const
{
    const char *value = m_conn ? PQparameterStatus(m_conn, "client_encoding") : nullptr;
    // Compared exactly with the name the server reports.
    return value && std::strcmp(value, "UTF8") == 0;
}

void PgSession::requireGeneratedForm() const
{
    requireStandardStrings();
    // Generated statements and the texts they were built from are UTF-8; in
    // another client encoding the server would read their bytes as that
    // encoding and store something else than the user sees.
    if (!utf8ClientEncoding()) {
        const char *value = m_conn ? PQparameterStatus(m_conn, "client_encoding") : nullptr;
        const QString name = QString::fromUtf8(value ? value : "?");
        throw DatabaseError(DatabaseError::Kind::Other,
                            QStringLiteral("client_encoding is %1 in this session, not UTF8, so generated "
                                           "statements are not sent (run SET client_encoding = 'UTF8') / "
                                           "当前会话的 client_encoding 为 %1 而不是 UTF8，不发送生成的语句")
                                .arg(name));
    }
}

// Active, in-transaction, failed and unknown states all count as in a transaction.
bool PgSession::inTransaction() const
{
    return m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE;
}

// Does nothing while closing or on a broken connection, and swallows its own errors so the caller
// rethrows the original one.
void PgSession::rollbackQuietly()
{
    if (m_closing.load() || !m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return;
    try {
        run("ROLLBACK", false);
    } catch (const DatabaseError &) {
    }
}

// exactlyOneRow holds indices into statements whose affected-row count must be exactly 1.
void PgSession::runTransaction(const QStringList &statements, const QSet<int> &exactlyOneRow)
{
    if (statements.isEmpty())
        return;
    if (!m_conn || PQtransactionStatus(m_conn) == PQTRANS_UNKNOWN)
        throwClientError("The connection to the server is lost / 与服务器的连接已断开");
    // BEGIN inside an open transaction would only warn, and the COMMIT below would then end the
    // user's own transaction.
    if (inTransaction())
        throw DatabaseError(DatabaseError::Kind::Other,
                            QStringLiteral("A transaction is already open in this session (BEGIN without COMMIT or "
                                           "ROLLBACK); end it first. Nothing was sent. / "
                                           "当前会话已有未结束的事务，请先 COMMIT 或 ROLLBACK，未发送任何语句"));
    // A failing BEGIN propagates without a rollback, since nothing was opened.
    run("BEGIN", false);
    for (int i = 0; i < statements.size(); ++i) {
        QueryResult result;
        try {
            result = run(statements.at(i).toUtf8(), false);
        } catch (const DatabaseError &) {
            rollbackQuietly();
            throw;
        }
        // A count of 0, 2 or none fails the check; none is shown as "?", and the failing statement
        // is appended to the message.
        if (exactlyOneRow.contains(i) && result.affectedRows != std::optional<qint64>(1)) {
            rollbackQuietly();
            const QString count = result.affectedRows ? QString::number(*result.affectedRows) : QStringLiteral("?");
            throw DatabaseError(DatabaseError::Kind::Other,
                                QStringLiteral("The statement affected %1 rows instead of exactly one, so nothing was "
                                               "committed (the row may have been changed or deleted meanwhile) / "
                                               "语句影响了 %1 行而不是 1 行，未提交任何更改\n%2")
                                    .arg(count, statements.at(i)));
        }
    }
    QueryResult commit;
    try {
        // A COMMIT that errors still gets a rollback attempt so the session does not stay in a
        // failed transaction.
        commit = run("COMMIT", false);
    } catch (const DatabaseError &) {
        rollbackQuietly();
        throw;
    }
    // COMMIT of a failed transaction answers ROLLBACK: nothing was kept.
    if (commit.commandTag != QLatin1String("COMMIT"))
        throw DatabaseError(DatabaseError::Kind::Other,
                            QStringLiteral("The server rolled the transaction back (it answered %1 to COMMIT) / "
                                           "服务器回滚了事务")
                                .arg(commit.commandTag));
}

// Returns the error instead of throwing it, so callers write throw closedError().
DatabaseError PgSession::closedError()
{
    return DatabaseError(DatabaseError::Kind::Other,
                         QStringLiteral("The connection was closed before the statement finished / "
                                        "连接已关闭，语句未完成"));
}
