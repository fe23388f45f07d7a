#include "services/db/PgResultReader.h"

#include "services/db/PgErrors.h"
#include "services/db/PgSession.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

struct ResultDeleter
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// The reason a COPY FROM STDIN is ended with; the server puts it in its error.
constexpr const char *kCopyInRefusal = "COPY FROM STDIN is not supported here";
constexpr quint32 kTextOid = 25;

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
    qsizetype textBytes = 0;
    qsizetype reservedBytes = 0;
    qsizetype reservedRows = 0;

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

// Names and types of a result's columns. The server describes a domain
// column by its base type already (RowDescription carries the base type and
// typmod), so the type OID is also the base type to decide by.
void describeColumns(const PGresult *r, QueryResult &out)
{
    const int columnCount = PQnfields(r);
    for (int c = 0; c < columnCount; ++c) {
        const quint32 oid = PQftype(r, c);
        out.columns << QString::fromUtf8(PQfname(r, c));
        out.columnTypes.push_back(ColumnType{oid, oid});
    }
}

} // namespace

PgResultReader::PgResultReader(PgSession &session)
    : m_session(session)
    , m_conn(session.m_conn)
{
}

void PgResultReader::awaitResult() { m_session.awaitResult(); }

void PgResultReader::flushOutgoing() { m_session.flushOutgoing(); }

bool PgResultReader::waitSocket(bool forRead, bool forWrite) { return m_session.waitSocket(forRead, forWrite); }

void PgResultReader::throwClientError() { m_session.throwClientError(); }

PgResultReader::Outcome PgResultReader::readAll(bool keepRows)
{
    QueryResult out;
    std::optional<DatabaseError> failure;
    bool haveColumns = false;
    RowRoom room;
    bool copyInRefused = false;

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
                // A statement that returns rows describes its columns also when
                // it finds none: the closing TUPLES_OK carries that description.
                const bool described = rowCount > 0 || PQresultStatus(r) == PGRES_TUPLES_OK;
                if (!failure && keepRows && !haveColumns && described) {
                    haveColumns = true;
                    out.rows.setColumnCount(PQnfields(r));
                    describeColumns(r, out);
                }
                if (!failure && keepRows && rowCount > 0) {
                    const int columnCount = PQnfields(r);
                    for (int row = 0; row < rowCount; ++row) {
                        if (columnCount == 0)
                            out.rows.appendRow({}); // SELECT FROM t: rows without cells
                        // The server's text, byte for byte: the one text
                        // kept per cell (shown forms are derived on paint).
                        qsizetype rowBound = 0;
                        for (int c = 0; c < columnCount; ++c)
                            rowBound += PQgetlength(r, row, c);
                        room.beforeRow(out.rows, rowBound);
                        for (int c = 0; c < columnCount; ++c) {
                            if (PQgetisnull(r, row, c))
                                out.rows.appendNull();
                            else
                                out.rows.appendCell(QByteArrayView(PQgetvalue(r, row, c), PQgetlength(r, row, c)));
                        }
                        room.textBytes += rowBound;
                    }
                }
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
                refuseCopyIn();
                copyInRefused = true;
                break;
            case PGRES_COPY_OUT:
            case PGRES_COPY_BOTH:
                // The statement ran (COPY (INSERT ... RETURNING ...) TO STDOUT
                // has changed rows by now); the result that follows carries
                // its tag, "COPY n".
                readCopyOut(PQbinaryTuples(r) == 0 && keepRows && !failure ? &out : nullptr);
                break;
            default:
                if (!failure)
                    failure = copyInRefused ? copyInRefusedError(r) : PgErrors::fromResult(r);
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        // Leave the connection ready for the next statement.
        discardPending();
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("The result is too large for the available memory"),
                                          QStringLiteral("结果太大，内存不足")});
    }
    return {std::move(out), std::move(failure)};
}

void PgResultReader::discardPending()
{
    for (;;) {
        awaitResult();
        ResultPtr result(PQgetResult(m_conn));
        if (!result)
            return;
        if (PQresultStatus(result.get()) == PGRES_COPY_IN)
            refuseCopyIn();
        else if (PQresultStatus(result.get()) == PGRES_COPY_OUT)
            readCopyOut(nullptr);
    }
}

void PgResultReader::refuseCopyIn()
{
    // In non-blocking mode the end message may not fit the output buffer yet.
    for (;;) {
        const int queued = PQputCopyEnd(m_conn, kCopyInRefusal);
        if (queued > 0)
            break;
        if (queued < 0)
            throwClientError();
        waitSocket(false, true);
    }
    flushOutgoing();
}

DatabaseError PgResultReader::copyInRefusedError(const pg_result *result)
{
    // The server words it "COPY from stdin failed: <our reason>"; the user
    // reads the reason in the interface language instead.
    const DatabaseError server = PgErrors::fromResult(result);
    if (server.sqlState() != QLatin1String("57014"))
        return server;
    return DatabaseError(DatabaseError::Kind::Server,
                         InterfaceText{QStringLiteral("COPY FROM STDIN is not supported here; use COPY ... FROM a "
                                                      "server file, or INSERT"),
                                       QStringLiteral("此处不支持 COPY FROM STDIN，请使用服务器上的文件或 INSERT")},
                         server.sqlState());
}

void PgResultReader::readCopyOut(QueryResult *out)
{
    RowRoom room;
    for (;;) {
        char *buffer = nullptr;
        const int got = PQgetCopyData(m_conn, &buffer, 1);
        if (got > 0) {
            const std::unique_ptr<char, void (*)(void *)> hold(buffer, PQfreemem);
            if (!out)
                continue;
            // One message per row; a text or CSV row ends with a line feed.
            QByteArrayView line(buffer, got);
            if (line.endsWith('\n'))
                line.chop(1);
            if (out->columns.isEmpty()) {
                out->columns << QStringLiteral("COPY");
                out->columnTypes.push_back(ColumnType{kTextOid, kTextOid});
                out->rows.setColumnCount(1);
            }
            // The line as the server sent it, like any cell.
            room.beforeRow(out->rows, line.size());
            out->rows.appendCell(line);
            room.textBytes += line.size();
            continue;
        }
        if (buffer)
            PQfreemem(buffer);
        if (got < 0)
            return; // the end (-1) or a failure (-2), which the next result reports
        waitSocket(true, false);
        if (!PQconsumeInput(m_conn))
            throwClientError();
        m_session.dropNotifications();
    }
}
