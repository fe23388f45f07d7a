#include "services/db/TablePageReader.h"

#include "models/TavruneError.h"
#include "services/db/DatabaseError.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

const InterfaceText kCursorLost{
    QStringLiteral("The rows cannot be read on from here: the server closed their cursor (a ROLLBACK, CLOSE ALL or "
                   "DISCARD ALL in this session, or a new connection). Reload the table."),
    QStringLiteral("无法从此处继续读取行：服务器已关闭其游标（本会话中的 ROLLBACK、CLOSE ALL 或 DISCARD ALL，"
                   "或重新连接）。请重新加载该表。")};

const InterfaceText kOutOfStep{
    QStringLiteral("The loaded rows are no longer the ones this reading gave. Reload the table."),
    QStringLiteral("已加载的行与本次读取的结果不再一致。请重新加载该表。")};

// SQLSTATE of a cursor name the session does not know.
const QLatin1String kInvalidCursorName("34000");

// First window of an unsorted read without counted rows, in blocks.
constexpr qint64 kFirstWindow = 8;
// Widest window whose tuple ids are listed (servers without range scans on
// them): some 300,000 ids of 8 kB blocks.
constexpr qint64 kMaxListedBlocks = 1024;

QCoro::Task<QueryResult> execute(QPointer<DatabaseService> db, QString sql)
{
    if (!db)
        throw TavruneError::notConnected();
    co_return co_await db->execute(std::move(sql), SqlOrigin::Generated);
}

// Sends the statement without waiting for it; its failure (the cursor is
// gone with its session or transaction) changes nothing.
QCoro::Task<> sendAndForget(QPointer<DatabaseService> db, QString sql)
{
    if (!db)
        co_return;
    try {
        co_await db->execute(std::move(sql), SqlOrigin::Generated);
    } catch (...) {
    }
}

} // namespace

struct TablePageReader::Reading
{
    enum class Mode { Unknown, TupleIds, Cursor };

    QPointer<DatabaseService> db;
    Mode mode = Mode::Unknown;
    RowStorage storage;
    // Rows given so far.
    qint64 delivered = 0;
    // A page is being read.
    bool busy = false;
    // Ended by release() or by the reader's end: nothing more is read, and
    // the cursor is closed once the page being read arrives.
    bool released = false;

    // Tuple-id reads: where the next page starts (after the last row read,
    // or at the end of a window that held fewer rows than asked for), the
    // last row's value of the sort column, and the blocks of the next window.
    std::optional<FilterSql::TidPosition> position;
    OptionalText lastSortValue;
    qint64 window = kFirstWindow;

    // The open cursor's name; empty before it is declared and once closed.
    QString cursor;
    bool cursorClosed = false;

    QStringList idColumns() const
    {
        return storage.severalTables ? QStringList{QStringLiteral("ctid"), QStringLiteral("tableoid")}
                                     : QStringList{QStringLiteral("ctid")};
    }

    void closeCursor()
    {
        if (cursor.isEmpty())
            return;
        sendAndForget(db, QLatin1String("CLOSE ") + SQLBuilder::quoteIdentifier(cursor));
        cursor.clear();
        cursorClosed = true;
    }

    // Takes the tuple id (and table oid), and the sort column's value, of the
    // page's last row, then drops the id columns from the page.
    void adoptTupleIdPage(QueryResult &page, const std::optional<SortState> &sort)
    {
        const int own = std::max(0, int(page.columns.size() - idColumns().size()));
        const qsizetype rows = page.rows.rowCount();
        if (rows > 0) {
            const qsizetype last = rows - 1;
            FilterSql::TidPosition next{page.rows.exactText(last, own).value_or(QString()), std::nullopt};
            if (storage.severalTables)
                next.tableoid = page.rows.exactText(last, own + 1);
            position = next;
            if (sort) {
                const qsizetype column = page.columns.mid(0, own).indexOf(sort->columnName);
                lastSortValue = column >= 0 ? page.serverText(last, int(column)) : std::nullopt;
            }
        }
        page.columns = page.columns.mid(0, own);
        if (page.columnTypes.size() > size_t(own))
            page.columnTypes.resize(size_t(own));
        page.rows = page.rows.leadingColumns(own);
    }

    void startWindows(qint64 pageSize)
    {
        if (storage.blocks <= 0 || storage.countedRows <= 0)
            return setWindow(kFirstWindow);
        const double rowsPerBlock = storage.countedRows / double(storage.blocks);
        setWindow(qint64(double(pageSize) * 1.25 / rowsPerBlock) + 1);
    }

    // Sets the next window's blocks. Without range scans every line pointer
    // of the window is named in the query: a wider window takes more reads.
    void setWindow(qint64 blocks)
    {
        const qint64 widest = storage.tidRangeScans ? std::numeric_limits<qint64>::max() : kMaxListedBlocks;
        window = std::clamp<qint64>(blocks, 1, widest);
    }
};

namespace {

using Reading = TablePageReader::Reading;

DatabaseService &serviceOf(const Reading &reading)
{
    if (!reading.db)
        throw TavruneError::notConnected();
    return *reading.db;
}

// The page readers below take the reading and the request by reference:
// readKeyless() holds both in its frame until they end.
QCoro::Task<QueryResult> executeOn(Reading &reading, QString sql)
{
    co_return co_await serviceOf(reading).execute(std::move(sql), SqlOrigin::Generated);
}

// Sorted: one query, the user's sort then the tuple id, sought from the last
// row read.
QCoro::Task<QueryResult> readSortedTupleIds(Reading &reading, const TablePager::Request &request)
{
    const QStringList ids = reading.idColumns();
    QString sql;
    if (!reading.position) {
        sql = SQLBuilder::selectPage(request.table, request.filters, request.sort, ids, request.pageSize, 0, ids);
    } else {
        std::vector<SQLBuilder::SeekTerm> terms;
        terms.push_back({request.sort->columnName, request.sort->ascending, reading.lastSortValue, true,
                         request.literalTypes.value(request.sort->columnName)});
        terms.push_back({QStringLiteral("ctid"), true, reading.position->tid, false});
        if (reading.storage.severalTables)
            terms.push_back({QStringLiteral("tableoid"), true, reading.position->tableoid, false});
        sql = SQLBuilder::selectAfter(request.table, request.filters, terms, request.pageSize, ids);
    }
    QueryResult page = co_await executeOn(reading, sql);
    reading.adoptTupleIdPage(page, request.sort);
    co_return page;
}

// Unsorted: tuple-id order, a window of blocks at a time. A window that
// holds fewer rows than the page still needs is read to its end, and the next
// one, twice as wide, follows in the same page; past the blocks the table
// had when the reading started, one last read goes to the end.
QCoro::Task<QueryResult> readTupleIdWindows(Reading &reading, const TablePager::Request &request)
{
    const qint64 startBlock = reading.position ? reading.position->block() : 0;
    std::optional<QueryResult> out;
    qint64 need = request.pageSize;
    for (;;) {
        FilterSql::TidWindow window{reading.position, std::nullopt, reading.storage.severalTables,
                                    reading.storage.tidRangeScans};
        const qint64 from = reading.position ? reading.position->block() : 0;
        if (from < reading.storage.blocks)
            window.beforeBlock = from + reading.window;
        QueryResult part =
            co_await executeOn(reading, SQLBuilder::selectTidWindow(request.table, request.filters, window, need));
        const qsizetype got = part.rows.rowCount();
        reading.adoptTupleIdPage(part, std::nullopt);
        if (!out) {
            out = std::move(part);
        } else {
            out->rows.append(part.rows);
            out->elapsedMS += part.elapsedMS;
        }
        if (got >= need || !window.beforeBlock)
            break;
        need -= got;
        reading.position = FilterSql::TidPosition::startOf(*window.beforeBlock);
        reading.setWindow(reading.window * 2);
    }
    if (out->rows.rowCount() >= request.pageSize && reading.position) {
        // The next window: the blocks this page took, and a quarter more.
        const qint64 span = reading.position->block() - startBlock + 1;
        reading.setWindow(span + span / 4);
    }
    co_return std::move(*out);
}

QCoro::Task<QueryResult> readCursor(Reading &reading, const TablePager::Request &request)
{
    double declareMS = 0;
    if (reading.cursor.isEmpty()) {
        if (reading.cursorClosed)
            throw TavruneError::message(kCursorLost);
        const QString name = QLatin1String("tavrune_rows_") + QUuid::createUuid().toString(QUuid::Id128);
        const QueryResult declared = co_await executeOn(
            reading, QLatin1String("DECLARE ") + SQLBuilder::quoteIdentifier(name)
                             + QLatin1String(" NO SCROLL CURSOR WITH HOLD FOR ")
                             + SQLBuilder::selectAll(request.table, request.filters, request.sort));
        reading.cursor = name;
        declareMS = declared.elapsedMS;
    }
    QueryResult page;
    try {
        page = co_await executeOn(reading, QLatin1String("FETCH FORWARD ") + QString::number(request.pageSize)
                                                 + QLatin1String(" FROM ")
                                                 + SQLBuilder::quoteIdentifier(reading.cursor));
    } catch (const DatabaseError &error) {
        if (error.sqlState() != kInvalidCursorName)
            throw;
        reading.cursor.clear();
        reading.cursorClosed = true;
        throw TavruneError::message(kCursorLost);
    }
    page.elapsedMS += declareMS;
    if (page.rows.rowCount() < request.pageSize)
        reading.closeCursor();
    co_return page;
}

QCoro::Task<QueryResult> readKeyless(std::shared_ptr<Reading> reading, TablePager::Request request)
{
    struct Busy
    {
        Reading &reading;
        explicit Busy(Reading &r)
            : reading(r)
        {
            reading.busy = true;
        }
        ~Busy()
        {
            reading.busy = false;
            // Released while the page was read: nothing more will be read.
            if (reading.released)
                reading.closeCursor();
        }
    } busy(*reading);

    if (reading->mode == Reading::Mode::Unknown) {
        const RowStorage storage = co_await serviceOf(*reading).rowStorage(request.table);
        reading->storage = storage;
        reading->mode = storage.tupleIds ? Reading::Mode::TupleIds : Reading::Mode::Cursor;
        reading->startWindows(request.pageSize);
    }
    QueryResult page;
    if (reading->mode == Reading::Mode::Cursor)
        page = co_await readCursor(*reading, request);
    else if (request.sort)
        page = co_await readSortedTupleIds(*reading, request);
    else
        page = co_await readTupleIdWindows(*reading, request);
    reading->delivered += page.rows.rowCount();
    co_return page;
}

QCoro::Task<QueryResult> fail(TavruneError error)
{
    throw error;
    co_return QueryResult{};
}

} // namespace

TablePageReader::TablePageReader() = default;

TablePageReader::~TablePageReader()
{
    release();
}

void TablePageReader::release()
{
    if (!m_reading)
        return;
    m_reading->released = true;
    if (!m_reading->busy)
        m_reading->closeCursor();
    m_reading.reset();
}

QCoro::Task<QueryResult> TablePageReader::next(DatabaseService &db, const TablePager::Request &request,
                                               const LoadedRows &loaded)
{
    if (!request.pkColumns.isEmpty()) {
        release();
        return execute(QPointer<DatabaseService>(&db), TablePager::nextPageSQL(request, loaded));
    }
    if (loaded.rowCount() == 0) {
        release();
        m_reading = std::make_shared<Reading>();
        m_reading->db = &db;
    } else if (!m_reading || m_reading->busy || m_reading->delivered != loaded.rowCount()) {
        return fail(TavruneError::message(kOutOfStep));
    }
    return readKeyless(m_reading, request);
}
