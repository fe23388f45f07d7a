#pragma once

#include "models/AppSettings.h"
#include "models/QueryResult.h"
#include "services/db/LoadedRows.h"
#include "services/db/CancelGate.h"
#include "services/db/TablePager.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class DatabaseService;

// Reads a table tab's pages so that every row comes exactly once, in one
// stable order, whatever the relation, and so that a page costs a page:
// - with a primary key: the user's sort, then the key; a page after the
//   first seeks from the last loaded row (TablePager);
// - a table without one (plain, partitioned, with inheritance children, or
//   a materialized view) whose rows all live in heap storage: the user's
//   sort, then the tuple id (ctid, then the table oid when the rows come from
//   several tables), sought from the last row read. Unsorted, a page reads a
//   window of blocks in tuple-id order that the server reads with a range
//   scan (14 and later), widened until it holds a page; an empty stretch is
//   crossed by one probe for the next row;
// - anything else (a view, a foreign table, another table access method, an
//   unsorted read on a server without range scans on tuple ids): a server
//   cursor (RowCursor), in the user's open transaction or in a reading
//   session of its own.
//
// Every statement of a reading has the reading's owner: release() stops the
// one on its way on the server and takes those queued out, and closes the
// cursor. A reading starts with the first page (no rows loaded) and ends at
// its last page, at the next first page, at release() or with the reader. A
// cursor that ended meanwhile (its idle bound, the user's transaction it
// lived in) ends the reading with an error that asks for a reload; one that
// ends by itself between pages is told to the ended handler at once.
//
// GUI thread only. One page at a time: the caller waits for a page before
// asking for the next.
class TablePageReader
{
public:
    TablePageReader();
    ~TablePageReader();
    TablePageReader(const TablePageReader &) = delete;
    TablePageReader &operator=(const TablePageReader &) = delete;

    // The page after the loaded rows, with the table's own columns only. The
    // loaded rows must be those this reader gave since the first page.
    // Throws what the database service throws, and TavruneError when the
    // reading cannot go on.
    QCoro::Task<QueryResult> next(DatabaseService &db, const TablePager::Request &request, const LoadedRows &loaded);
    // Ends the reading (the rows it gave are no longer shown): a page on its
    // way is stopped on the server and ends with an error.
    void release();
    // Called when the current reading ends by itself between pages, with
    // why; the rows read so far stay valid, no further page can be read.
    void setEndedHandler(std::function<void(const InterfaceText &why)> handler) { m_onEnded = std::move(handler); }
    // The owner of the current reading's statements (DatabaseService::stop,
    // waitingBehind); 0 while there is none.
    StatementOwner owner() const;

    struct Reading;

private:
    std::shared_ptr<Reading> m_reading;
    std::function<void(const InterfaceText &)> m_onEnded;
};
