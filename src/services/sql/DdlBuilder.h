#pragma once

// DdlBuilder: the DDL of the structure pages, the CREATE TABLE text shown
// for a table and the statements that change its columns, indexes and
// constraints. Pure functions; identifiers are quoted by SQLBuilder, while
// data types, index methods, default and check expressions and the server's
// own definitions are written unchanged.

#include "models/CatalogTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace DdlBuilder {

// What a new constraint is. Build one with the static functions.
struct ConstraintSpec
{
    enum class Kind { PrimaryKey, Unique, ForeignKey, Check };

    Kind kind = Kind::PrimaryKey;
    QStringList columns;    // PrimaryKey, Unique, ForeignKey
    TableRef references;    // ForeignKey
    QStringList refColumns; // ForeignKey
    QString expression;     // Check, written unchanged

    static ConstraintSpec primaryKey(const QStringList &columns);
    static ConstraintSpec unique(const QStringList &columns);
    static ConstraintSpec foreignKey(const QStringList &columns, const TableRef &references,
                                     const QStringList &refColumns);
    static ConstraintSpec check(const QString &expression);

    bool operator==(const ConstraintSpec &other) const = default;
};

// The CREATE TABLE text of a table's DDL page: column lines, then constraint
// lines, ");", then (after an empty line) every index whose name is no
// constraint's name, each ending in ";". Multi-line; no final line feed.
// A stored generated column is written GENERATED ALWAYS AS (expression)
// STORED, an identity column GENERATED ALWAYS|BY DEFAULT AS IDENTITY. A
// partitioned table ends in PARTITION BY and its key; a partition is
// CREATE TABLE ... PARTITION OF parent, its own constraints in parentheses
// (its columns and what it inherits come with the parent), then its bound;
// it also leaves out the indexes it inherits.
QString buildDDL(const TableRef &table, const QList<StructureColumn> &columns, const QList<NamedDef> &constraints,
                 const QList<NamedDef> &indexes, const TablePartitioning &partitioning = {});

// CREATE [UNIQUE ]INDEX ["name" ]ON t[ USING method] ("c", ...). An absent or
// empty name lets the server choose; USING is left out only for "btree".
QString createIndex(const TableRef &table, const std::optional<QString> &name, const QStringList &columns,
                    bool unique, const QString &method);
// ALTER TABLE t ADD [CONSTRAINT "name" ]<clause>
QString addConstraint(const TableRef &table, const std::optional<QString> &name, const ConstraintSpec &constraint);
// DROP INDEX "schema"."name"
QString dropIndex(const QString &schema, const QString &name);
// ALTER TABLE t DROP CONSTRAINT "name"
QString dropConstraint(const TableRef &table, const QString &name);
// ALTER TABLE t ADD COLUMN "c" type[ DEFAULT expr][ NOT NULL]
QString addColumn(const TableRef &table, const StructureColumn &column);
// ALTER TABLE t DROP COLUMN "c"
QString dropColumn(const TableRef &table, const QString &column);
// ALTER TABLE t ALTER COLUMN "c" SET DEFAULT expr, or DROP DEFAULT when the
// expression is absent or empty.
QString setColumnDefault(const TableRef &table, const QString &column, const std::optional<QString> &expression);
// ALTER TABLE t RENAME COLUMN "from" TO "to"
QString renameColumn(const TableRef &table, const QString &from, const QString &to);

// The statements that turn the loaded column into the new definition, only
// for what changed, in the order TYPE, SET/DROP NOT NULL, SET/DROP DEFAULT,
// RENAME; all but the rename name the column by its loaded name, so the list
// runs in one transaction in order. An empty new default means no default.
QStringList alterColumnStatements(const TableRef &table, const StructureColumn &original, const QString &newName,
                                  const QString &newType, bool newNotNull, const std::optional<QString> &newDefault);

} // namespace DdlBuilder
