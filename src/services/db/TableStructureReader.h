#pragma once

#include "models/CatalogTypes.h"

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class DatabaseService;

// Reads what the structure pages show of a table from the catalogue: its
// columns, constraints and indexes, where it stands among partitioned
// tables, and the DDL built from them. Each statement runs through the
// service as generated SQL, so it is bounded like any of the application's
// own reads; the service may go away between them (notConnected).
class TableStructureReader
{
public:
    static QCoro::Task<StructureInfo> read(QPointer<DatabaseService> db, TableRef table);

private:
    // Where the table (given as its literal) stands among partitioned
    // tables; servers before 10 have none.
    static QCoro::Task<TablePartitioning> partitioningOf(QPointer<DatabaseService> db, QString literal, int version);
};
