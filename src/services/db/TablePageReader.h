#pragma once

#include "models/AppSettings.h"
#include "models/QueryResult.h"
#include "services/db/LoadedRows.h"
#include "services/db/TablePager.h"

#include <QCoro/QCoroTask>

#include <memory>

class DatabaseService;

// Reads a table tab's pages so that every row comes exactly once, in one
// stable order, whatever the relation:
// - with a primary key: the user's sort, then the key; a page after the
//   first seeks from the last loaded row (TablePager);
// - a table without one (plain, partitioned, with inheritance children, or
//   a materialized view): the user's sort, then the tuple id (ctid, then the
//   table oid when the rows come from several tables), sought from the last
//   row read. Unsorted, a page reads a window of blocks in tuple-id order,
//   widened until it holds a page, that the server reads without scanning
//   the table: a range scan on tuple ids (14 and later), or a TID scan of
//   every tuple id the window's blocks can hold (older servers);
// - a view or a foreign table, whose rows carry nothing that tells them
//   apart: one server cursor per reading, declared WITH HOLD so that it
//   outlives its statement and is read one FETCH per page, a job each on the
//   shared session (a transaction the user holds open there may enclose
//   them). The server computes the whole result when the cursor is declared.
//
// A reading starts with the first page (no rows loaded) and ends at its last
// page, at the next first page, at release() or with the reader; its cursor,
// if any, is closed then. A cursor that the session lost meanwhile (a
// ROLLBACK of the transaction it was declared in, CLOSE ALL, DISCARD ALL, a
// new session) ends the reading with an error that asks for a reload.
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
    // Ends the reading (the rows it gave are no longer shown).
    void release();

    struct Reading;

private:
    std::shared_ptr<Reading> m_reading;
};
