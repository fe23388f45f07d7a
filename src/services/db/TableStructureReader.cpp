/*
 * Reads a table's structure from the PostgreSQL catalogue and builds its DDL. read() asks the
 * server version first, since it decides which catalogue columns can be named. It then reads
 * columns, constraints and indexes; on servers from 10 on it calls partitioningOf() for the
 * partition key, parent, bound and what the table inherits. Every statement goes through
 * generated(), which checks the service pointer again, because the service may vanish at any
 * co_await. Everything is gathered into one StructureInfo, whose DDL comes from
 * SQLBuilder::buildDDL().
 */
#include "services/db/TableStructureReader.h"

#include "services/db/CatalogueRows.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"

using CatalogueRows::cell;
using CatalogueRows::firstColumnTexts;

namespace {

// Catalogue columns by the server version that brought them.
constexpr int kPartitionsSince = 100000; // relpartbound, pg_get_partkeydef, attidentity
constexpr int kConParentSince = 110000; // pg_constraint.conparentid
constexpr int kGeneratedSince = 120000; // attgenerated

// Name and definition pairs from a two-column result; rows with a NULL in
// either column are left out.
QList<NamedDef> namedDefs(const ResultRows &rows)
{
    QList<NamedDef> out;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const auto name = cell(rows, r, 0);
        const auto definition = cell(rows, r, 1);
        if (name && definition)
            out << NamedDef { *name, *definition };
    }
    return out;
}

// From pg_attribute's attgenerated and attidentity.
ColumnGeneration generationOfAttribute(
    const std::optional<QString> &attgenerated, const std::optional<QString> &attidentity)
{
    // attgenerated is checked first, so a stored generated column is Stored whatever attidentity
    // says. The '' that older servers return, or a NULL, matches no letter and gives None.
    if (attgenerated == QStringLiteral("s"))
        return ColumnGeneration::Stored;
    if (attidentity == QStringLiteral("a"))
        return ColumnGeneration::IdentityAlways;
    if (attidentity == QStringLiteral("d"))
        return ColumnGeneration::IdentityByDefault;
    return ColumnGeneration::None;
}

// One statement of the reading; the service may have gone away since the
// last one.
QCoro::Task<QueryResult> generated(QPointer<DatabaseService> db, QString sql)
{
    // The QPointer is checked before every statement, not just once, since a caller resumes only
    // after the previous co_await and the service may be gone by then.
    if (!db)
        throw TavruneError::notConnected();
    co_return co_await db->execute(std::move(sql), SqlOrigin::Generated);
}

} // namespace

QCoro::Task<StructureInfo> TableStructureReader::read(QPointer<DatabaseService> db, TableRef table)
{
    // Built once and reused in every catalogue query, where it is cast with ::regclass to the
    // table's oid.
    const QString literal = CatalogueRows::tableLiteral(table);
    StructureInfo info;

    if (!db)
        throw TavruneError::notConnected();
    // On older servers the query selects '' in place of attgenerated and attidentity, so each row
    // still has six columns and cells 4 and 5 keep their positions.
    const int version = co_await db->serverVersion();
    const QueryResult columns = co_await generated(db,
        QStringLiteral("SELECT a.attname,\n"
                       "       format_type(a.atttypid, a.atttypmod),\n"
                       "       NOT a.attnotnull,\n"
                       "       pg_get_expr(d.adbin, d.adrelid),\n")
            + (version >= kGeneratedSince ? QStringLiteral("       a.attgenerated,\n") : QStringLiteral("       '',\n"))
            + (version >= kPartitionsSince ? QStringLiteral("       a.attidentity\n") : QStringLiteral("       ''\n"))
            + QStringLiteral("FROM pg_attribute a\n"
                             "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
                             "WHERE a.attrelid = ")
            + literal
            + QStringLiteral("::regclass AND a.attnum > 0 AND NOT a.attisdropped\n"
                             "ORDER BY a.attnum"));
    for (qsizetype r = 0; r < columns.rows.rowCount(); ++r) {
        const auto name = cell(columns.rows, r, 0);
        const auto type = cell(columns.rows, r, 1);
        // A row without a name or type gives no column; the other cells may be NULL.
        if (!name || !type)
            continue;
        const auto nullable = cell(columns.rows, r, 2);
        StructureColumn column;
        column.name = *name;
        column.dataType = *type;
        // NOT attnotnull arrives as text; both 'true' and 't' count as nullable, and any other
        // value, including NULL, counts as NOT NULL.
        column.nullable = nullable == QStringLiteral("true") || nullable == QStringLiteral("t");
        // NULL when pg_attrdef has no row for the column, because of the LEFT JOIN.
        column.defaultValue = cell(columns.rows, r, 3);
        column.generation = generationOfAttribute(cell(columns.rows, r, 4), cell(columns.rows, r, 5));
        info.columns << column;
    }

    // Primary key first, then unique, then foreign keys, then the rest, each group by name; the
    // DDL keeps this order.
    const QueryResult constraints = co_await generated(db,
        QStringLiteral("SELECT conname, pg_get_constraintdef(oid, true)\n"
                       "FROM pg_constraint\n"
                       "WHERE conrelid = ")
            + literal
            + QStringLiteral("::regclass\n"
                             "ORDER BY CASE contype WHEN 'p' THEN 0 WHEN 'u' THEN 1 WHEN 'f' THEN 2 ELSE 3 END, "
                             "conname"));
    info.constraints = namedDefs(constraints.rows);

    // pg_indexes is matched on schema and table name as two quoted literals rather than on the
    // regclass literal.
    const QueryResult indexes = co_await generated(db,
        QStringLiteral("SELECT indexname, indexdef FROM pg_indexes\n"
                       "WHERE schemaname = ")
            + SQLBuilder::quoteLiteral(table.schema) + QStringLiteral(" AND tablename = ")
            + SQLBuilder::quoteLiteral(table.name) + QStringLiteral("\nORDER BY indexname"));
    info.indexes = namedDefs(indexes.rows);

    TablePartitioning partitioning;
    // Left empty on servers before 10, where pg_get_partkeydef and relpartbound do not exist.
    if (version >= kPartitionsSince)
        partitioning = co_await partitioningOf(db, literal, version);

    info.ddl = SQLBuilder::buildDDL(table, info.columns, info.constraints, info.indexes, partitioning);
    co_return info;
}

QCoro::Task<TablePartitioning> TableStructureReader::partitioningOf(
    QPointer<DatabaseService> db, QString literal, int version)
{
    const QueryResult placed = co_await generated(db,
        QStringLiteral("SELECT pg_get_partkeydef(c.oid), pn.nspname, p.relname, pg_get_expr(c.relpartbound, c.oid)\n"
                       "FROM pg_class c\n"
                       "LEFT JOIN pg_inherits i ON c.relispartition AND i.inhrelid = c.oid\n"
                       "LEFT JOIN pg_class p ON p.oid = i.inhparent\n"
                       "LEFT JOIN pg_namespace pn ON pn.oid = p.relnamespace\n"
                       "WHERE c.oid = ")
            + literal + QStringLiteral("::regclass"));
    TablePartitioning out;
    // No row gives an empty partitioning.
    if (placed.rows.rowCount() == 0)
        co_return out;
    // NULL when the table is not partitioned itself.
    out.key = cell(placed.rows, 0, 0);
    const auto parentSchema = cell(placed.rows, 0, 1);
    const auto parentName = cell(placed.rows, 0, 2);
    const auto bound = cell(placed.rows, 0, 3);
    // A table that is not a partition gets only its key: the LEFT JOINs leave the parent and bound
    // NULL.
    if (!parentSchema || !parentName || !bound)
        co_return out;
    out.parent = TableRef { *parentSchema, *parentName };
    out.bound = *bound;

    // What the partition takes from its parent: inherited checks, the
    // clones of the parent's keys and foreign keys, and the indexes
    // attached to the parent's.
    const QueryResult inherited = co_await generated(db,
        QStringLiteral("SELECT conname FROM pg_constraint\n"
                       "WHERE conrelid = ")
            + literal
            + (version >= kConParentSince ? QStringLiteral("::regclass AND (NOT conislocal OR conparentid <> 0)\n")
                                          : QStringLiteral("::regclass AND NOT conislocal\n"))
            + QStringLiteral("UNION ALL\n"
                             "SELECT ic.relname FROM pg_index x\n"
                             "JOIN pg_class ic ON ic.oid = x.indexrelid\n"
                             "JOIN pg_inherits ih ON ih.inhrelid = x.indexrelid\n"
                             "WHERE x.indrelid = ")
            + literal + QStringLiteral("::regclass"));
    // Constraint names and index names come back as one flat list; on servers before 11, only
    // constraints with conislocal false count as inherited.
    out.inherited = firstColumnTexts(inherited.rows);
    co_return out;
}
