#include "services/db/TablePageReader.h"

#include "models/TavruneError.h"
#include "services/db/DatabaseService.h"
#include "services/db/RowCursor.h"
#include "services/sql/SQLBuilder.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

const InterfaceText kOutOfStep{
    QStringLiteral("The loaded rows are no longer the ones this reading gave. Reload the table."),
    QStringLiteral("已加载的行与本次读取的结果不再一致。请重新加载该表。")};

// The block of a row's tuple id, read from its column.
qint64 blockOf(const QueryResult &page, qsizetype row, int column)
{
    return FilterSql::TidPosition{page.rows.exactText(row, column).value_or(QString()), std::nullopt}.block();
}

// First window of an unsorted read without counted rows, in blocks.
constexpr qint64 kFirstWindow = 8;

} // namespace

struct TablePageReader::Reading
{
    enum class Mode { Unknown, Keyed, TupleIds, Cursor };

    QPointer<DatabaseService> db;
    // Every statement of the reading is its own.
    StatementOwner owner = DatabaseService::newOwner();
    Mode mode = Mode::Unknown;
    RowStorage storage;
    // Rows given so far.
    qint64 delivered = 0;
    // A page is being read.
    bool busy = false;
    // Ended by release() or by the reader's end: nothing more is read.
    bool released = false;

    // Tuple-id reads: where the next page starts (after the last row read,
    // or at the end of a window that held fewer rows than asked for), the
    // last row's value of the sort column, and the blocks of the next window.
    std::optional<FilterSql::TidPosition> position;
    OptionalText lastSortValue;
    qint64 window = kFirstWindow;

    // Cursor reads: the cursor, once declared; it stays (closed) after its
    // last page or its end, so the reading cannot start it again. Told when
    // it ends by itself.
    std::shared_ptr<RowCursor> cursor;
    std::function<void(const InterfaceText &)> onEnded;

    QStringList idColumns() const
    {
        return storage.severalTables ? QStringList{QStringLiteral("ctid"), QStringLiteral("tableoid")}
                                     : QStringList{QStringLiteral("ctid")};
    }

    // Takes the tuple id (and table oid), and the sort column's value, of the
    // page's last row, then drops the id columns from the page. The block of
    // the page's first row, when it has one.
    std::optional<qint64> adoptTupleIdPage(QueryResult &page, const std::optional<SortState> &sort)
    {
        const int own = std::max(0, int(page.columns.size() - idColumns().size()));
        const qsizetype rows = page.rows.rowCount();
        std::optional<qint64> firstBlock;
        if (rows > 0) {
            firstBlock = blockOf(page, 0, own);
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
        return firstBlock;
    }

    // The blocks that hold rows for a page of pageSize, as the table's counted
    // rows per block say; kFirstWindow without a count.
    qint64 blocksFor(qint64 pageSize) const
    {
        if (storage.blocks <= 0 || storage.countedRows <= 0)
            return kFirstWindow;
        const double rowsPerBlock = storage.countedRows / double(storage.blocks);
        return qint64(double(pageSize) * 1.25 / rowsPerBlock) + 1;
    }

    void setWindow(qint64 blocks) { window = std::max<qint64>(blocks, 1); }
};

namespace {

using Reading = TablePageReader::Reading;

DatabaseService &serviceOf(const Reading &reading)
{
    if (!reading.db)
        throw TavruneError::notConnected();
    if (reading.released)
        throw TavruneError::message(RowCursor::closedReason());
    return *reading.db;
}

// The page readers below take the reading and the request by reference:
// readPage() holds both in its frame until they end.
QCoro::Task<QueryResult> executeOn(Reading &reading, QString sql)
{
    co_return co_await serviceOf(reading).execute(std::move(sql), SqlOrigin::Generated, reading.owner);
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
// had when the reading started, one last read goes to the end. A window
// without any row is followed by a probe for the next row (of one table);
// once the blocks before the row it found are known to hold none, the next
// window starts at it: a long empty stretch (rows deleted and vacuumed away)
// costs two range scans of it, not a window that grew to hold it and then a
// scan and sort of every row past it (a window that wide is no longer read
// by its range).
QCoro::Task<QueryResult> readTupleIdWindows(Reading &reading, const TablePager::Request &request)
{
    std::optional<QueryResult> out;
    std::optional<qint64> firstBlock;
    qint64 need = request.pageSize;
    for (;;) {
        FilterSql::TidWindow window{reading.position, std::nullopt, reading.storage.severalTables};
        const qint64 from = reading.position ? reading.position->block() : 0;
        if (from < reading.storage.blocks)
            window.beforeBlock = from + reading.window;
        QueryResult part =
            co_await executeOn(reading, SQLBuilder::selectTidWindow(request.table, request.filters, window, need));
        const qsizetype got = part.rows.rowCount();
        const std::optional<qint64> partFirst = reading.adoptTupleIdPage(part, std::nullopt);
        if (!firstBlock)
            firstBlock = partFirst;
        if (!out) {
            out = std::move(part);
        } else {
            out->rows.append(part.rows);
            out->elapsedMS += part.elapsedMS;
        }
        if (got >= need || !window.beforeBlock)
            break;
        need -= got;
        const qint64 end = *window.beforeBlock;
        reading.position = FilterSql::TidPosition::startOf(end);
        if (got > 0 || reading.storage.severalTables) {
            reading.setWindow(reading.window * 2);
            continue;
        }
        const QueryResult probe =
            co_await executeOn(reading, SQLBuilder::selectTupleIdFrom(request.table, request.filters, end));
        out->elapsedMS += probe.elapsedMS;
        if (probe.rows.rowCount() == 0) {
            // No row from here on: the page ends with the table.
            reading.position = FilterSql::TidPosition::startOf(std::max(end, reading.storage.blocks));
            reading.setWindow(reading.blocksFor(need));
            continue;
        }
        qint64 found = std::max(end, blockOf(probe, 0, 0));
        // The probe's row need not be the first: the stretch before it is
        // looked at again until it holds none.
        while (found > end) {
            const QueryResult earlier = co_await executeOn(
                reading, SQLBuilder::selectTupleIdFrom(request.table, request.filters, end, found));
            out->elapsedMS += earlier.elapsedMS;
            if (earlier.rows.rowCount() == 0)
                break;
            found = std::max(end, blockOf(earlier, 0, 0));
        }
        reading.position = FilterSql::TidPosition::startOf(found);
        reading.setWindow(reading.blocksFor(need));
    }
    if (out->rows.rowCount() >= request.pageSize && reading.position && firstBlock) {
        // The next window: the blocks this page's rows took, and a quarter
        // more.
        const qint64 span = std::max<qint64>(reading.position->block() - *firstBlock + 1, 1);
        reading.setWindow(span + span / 4);
    }
    co_return std::move(*out);
}

QCoro::Task<QueryResult> readCursor(Reading &reading, const TablePager::Request &request)
{
    double declareMS = 0;
    if (!reading.cursor) {
        reading.cursor = co_await RowCursor::open(serviceOf(reading),
                                                  SQLBuilder::selectAll(request.table, request.filters, request.sort),
                                                  reading.owner, request.pageSize);
        // Released while it was declared: no page is read from it.
        if (reading.released) {
            reading.cursor->close();
            throw TavruneError::message(RowCursor::closedReason());
        }
        // The cursor lives as long as the reading that holds it.
        Reading *const owner = &reading;
        QObject::connect(reading.cursor.get(), &RowCursor::ended, reading.cursor.get(), [owner] {
            if (!owner->released && owner->onEnded && owner->cursor)
                owner->onEnded(owner->cursor->endReason().value_or(RowCursor::closedReason()));
        });
        declareMS = reading.cursor->declareMS();
    }
    QueryResult page = co_await reading.cursor->fetch(request.pageSize);
    page.elapsedMS += declareMS;
    co_return page;
}

QCoro::Task<QueryResult> readPage(std::shared_ptr<Reading> reading, TablePager::Request request, QString keyedSQL)
{
    struct Busy
    {
        Reading &reading;
        explicit Busy(Reading &r)
            : reading(r)
        {
            reading.busy = true;
        }
        ~Busy() { reading.busy = false; }
    } busy(*reading);

    QueryResult page;
    if (reading->mode == Reading::Mode::Keyed) {
        page = co_await executeOn(*reading, keyedSQL);
    } else {
        if (reading->mode == Reading::Mode::Unknown && request.kind != TableKind::Table) {
            // Nothing of a view's or a foreign table's rows tells them apart.
            reading->mode = Reading::Mode::Cursor;
        } else if (reading->mode == Reading::Mode::Unknown) {
            const RowStorage storage = co_await serviceOf(*reading).rowStorage(request.table);
            reading->storage = storage;
            // Without range scans on tuple ids an unsorted window would list
            // every tuple id its blocks can hold: a cursor reads as fast.
            reading->mode = storage.tupleIds && (request.sort || storage.tidRangeScans) ? Reading::Mode::TupleIds
                                                                                      : Reading::Mode::Cursor;
            reading->setWindow(reading->blocksFor(request.pageSize));
        }
        if (reading->mode == Reading::Mode::Cursor)
            page = co_await readCursor(*reading, request);
        else if (request.sort)
            page = co_await readSortedTupleIds(*reading, request);
        else
            page = co_await readTupleIdWindows(*reading, request);
    }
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

StatementOwner TablePageReader::owner() const
{
    return m_reading ? m_reading->owner : 0;
}

void TablePageReader::release()
{
    if (!m_reading)
        return;
    Reading &reading = *m_reading;
    reading.released = true;
    // What is on its way is stopped on the server, what waits is not sent.
    if (reading.busy && reading.db)
        reading.db->stop(reading.owner);
    if (reading.cursor)
        reading.cursor->close();
    m_reading.reset();
}

QCoro::Task<QueryResult> TablePageReader::next(DatabaseService &db, const TablePager::Request &request,
                                               const LoadedRows &loaded)
{
    const bool keyed = !request.pkColumns.isEmpty();
    if (loaded.rowCount() == 0 || !m_reading || m_reading->db != &db) {
        release();
        m_reading = std::make_shared<Reading>();
        m_reading->db = &db;
    } else if (m_reading->busy || (!keyed && m_reading->delivered != loaded.rowCount())) {
        return fail(TavruneError::message(kOutOfStep));
    }
    if (keyed) {
        // The keyed pager reads from the loaded rows alone (a page after a
        // commit reads from the first row on, see TablePager).
        m_reading->mode = Reading::Mode::Keyed;
        return readPage(m_reading, request, TablePager::nextPageSQL(request, loaded));
    }
    if (m_reading->mode == Reading::Mode::Keyed)
        return fail(TavruneError::message(kOutOfStep));
    m_reading->onEnded = m_onEnded;
    return readPage(m_reading, request, QString());
}
