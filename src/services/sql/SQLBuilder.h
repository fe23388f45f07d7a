#pragma once

// SQLBuilder: every SQL text the application generates for the server.
//
// Pure, stateless functions; any thread may call them and none fails.
// Generated SQL is sent as plain text without bind parameters, so the two
// quoting functions below are the only way identifiers and values enter it:
// every identifier goes through quoteIdentifier() and every value through
// quoteLiteral(). Literals use the standard-conforming form ('' doubling, a
// backslash is an ordinary character), so the database service must refuse
// to send them while standard_conforming_strings is off; only a value that
// holds bytes that are not UTF-8 (ExactText) is written as an escape string,
// so that the statement itself stays UTF-8.
//
// Data types, index methods, default and check expressions and the server's
// own constraint and index definitions are written unchanged, never quoted.
// Single statements carry no terminating semicolon.

#include "models/CatalogTypes.h"
#include "models/FilterTypes.h"
#include "models/ResultRows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace SQLBuilder {

// A (column, value) pair: an absent value is SQL NULL.
using ColumnValue = std::pair<QString, OptionalText>;
using ColumnValues = std::vector<ColumnValue>;

// Staged row edits of a table tab: row index -> (column index -> new value).
using RowUpdates = std::map<int, std::map<int, OptionalText>>;
using RowDeletes = std::set<int>;
using RowInserts = std::vector<RowValues>;

// ---- Quoting ---------------------------------------------------------------

// The text in double quotes with every inner double quote doubled. Always
// quotes, also names that would not need it; "" for the empty name.
QString quoteIdentifier(const QString &name);
// NULL for an absent value, otherwise the text in single quotes with every
// inner single quote doubled; everything else (backslashes included) is copied.
// A value holding raw bytes (ExactText, from a SQL_ASCII database) is written
// E'...' instead: each raw byte as \xHH, a backslash doubled, a single quote
// doubled, every other character as it is. The server takes those bytes as
// they are where its encoding allows them (SQL_ASCII) and refuses the
// statement elsewhere, so a key never matches a look-alike value.
QString quoteLiteral(const OptionalText &value);
// Same functions under their shorter names.
inline QString quoteIdent(const QString &name) { return quoteIdentifier(name); }
inline QString literal(const OptionalText &value) { return quoteLiteral(value); }

// "schema"."table"
QString qualified(const TableRef &table);

// ---- Reading rows ----------------------------------------------------------

// SELECT * FROM t [WHERE f1 AND f2 ...] [ORDER BY "c" ASC|DESC] LIMIT n OFFSET m
QString select(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort,
               qint64 limit, qint64 offset);

// As select(), but the ORDER BY ends with the primary-key columns (ascending)
// after the user's sort, or holds the key alone without a sort, so that
// consecutive LIMIT/OFFSET pages partition one total order. A key column the
// user already sorts by is not repeated. Without key columns this is select().
QString selectPage(const TableRef &table, const QList<FilterClause> &filters, const std::optional<SortState> &sort,
                   const QStringList &pkColumns, qint64 limit, qint64 offset);

// One column of a page order with the value of the last row read.
struct SeekTerm
{
    QString column;
    bool ascending = true;
    OptionalText lastValue;
    // False for key columns: lets the condition skip NULL cases.
    bool mayBeNull = true;
};

// The page after a row: SELECT * FROM t WHERE (filters) AND <after the last
// row> ORDER BY <terms> LIMIT n. The terms are the page order (the user's
// sort, then the key columns), each with the last row's exact value. NULLs
// sort as the server places them by default (after every value ascending,
// before every value descending); values compare as the column's own type
// and collation. The terms must make the order total (end with the key).
QString selectAfter(const TableRef &table, const QList<FilterClause> &filters, const std::vector<SeekTerm> &terms,
                    qint64 limit);

// ---- Row edits -------------------------------------------------------------

// UPDATE t SET "a" = 'x', "b" = NULL WHERE "k" = '1' AND "n" IS NULL
QString update(const TableRef &table, const ColumnValues &set, const ColumnValues &where);
// DELETE FROM t WHERE ... (the condition as for update()).
QString deleteFrom(const TableRef &table, const ColumnValues &where);
// INSERT INTO t ("a", "b") VALUES ('x', NULL)
QString insert(const TableRef &table, const QStringList &columns, const std::vector<OptionalText> &values);
// INSERT INTO t DEFAULT VALUES
QString insertDefaults(const TableRef &table);

// True when rows of a result with these columns can be addressed by their
// primary key: pkColumns is not empty and every key column occurs in columns.
// A table tab whose result fails this must stay read-only.
bool canAddressRows(const QStringList &columns, const QStringList &pkColumns);

// One statement of a commit. mustAffectOneRow is set for UPDATE and DELETE:
// the commit must fail unless the server reports exactly one affected row.
struct PendingStatement
{
    QString sql;
    bool mustAffectOneRow = false;

    bool operator==(const PendingStatement &other) const = default;
};

// The statements of a commit, in running order: UPDATEs (ascending row order,
// rows also staged for deletion skipped, SET columns in ascending column
// order), then DELETEs (ascending), then INSERTs (list order, naming only the
// cells that hold a value; a row with no value inserts DEFAULT VALUES). Rows are found
// by their loaded primary-key values. Row or column indexes outside rows and
// columns are passed over. When a key column named in pkColumns does not occur
// in columns, no UPDATE or DELETE is produced at all: a partial key could hit
// other rows. (With no key columns at all the conditions are empty and the
// server rejects the statement.)
std::vector<PendingStatement> pendingStatementList(const TableRef &table, const QStringList &columns,
                                                   const QStringList &pkColumns, const ResultRows &rows,
                                                   const RowUpdates &updates, const RowDeletes &deletes,
                                                   const RowInserts &inserts);
// The texts of pendingStatementList(), same order.
QStringList pendingStatements(const TableRef &table, const QStringList &columns, const QStringList &pkColumns,
                              const ResultRows &rows, const RowUpdates &updates, const RowDeletes &deletes,
                              const RowInserts &inserts);

// ---- Structure -------------------------------------------------------------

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

// ---- Scripts ---------------------------------------------------------------

// Cuts a script into statements at the semicolons that stand outside string
// literals (E'...' with backslash escapes), quoted identifiers, line and
// (nested) block comments, dollar-quoted bodies, parentheses and the
// BEGIN ... END body of a routine written in SQL (see SQLTokenizer for the
// lexical rules). Each statement is trimmed of white space, without its
// semicolon; empty ones are dropped. An unterminated quote or comment runs to
// the end of the last statement. One pass, linear in the length of the text.
QStringList splitStatements(const QString &sql);

} // namespace SQLBuilder
