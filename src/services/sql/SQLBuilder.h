#pragma once

// SQLBuilder: the quoting every SQL text the application generates goes
// through, and the one name under which callers reach the builders:
// FilterSql (reading rows), RowStatements (row edits), DdlBuilder
// (structure) and StatementSplitter (scripts).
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
#include "models/ResultRows.h"
#include "services/sql/DdlBuilder.h"
#include "services/sql/FilterSql.h"
#include "services/sql/RowStatements.h"
#include "services/sql/StatementSplitter.h"

#include <QString>
#include <QStringList>

namespace SQLBuilder {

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
// quoteLiteral(value) cast to type ('(1,x)'::"public"."pair") when type (SQL
// text, see LiteralTypes) is not empty and the value is present.
QString typedLiteral(const OptionalText &value, const QString &type);
// Same functions under their shorter names.
inline QString quoteIdent(const QString &name) { return quoteIdentifier(name); }
inline QString literal(const OptionalText &value) { return quoteLiteral(value); }

// "schema"."table"
QString qualified(const TableRef &table);
// The names quoted and joined with ", ".
QString quotedList(const QStringList &names);

// ---- Reading rows ----------------------------------------------------------

using FilterSql::SeekTerm;
using FilterSql::TidPosition;
using FilterSql::TidWindow;
using FilterSql::select;
using FilterSql::selectAfter;
using FilterSql::selectAll;
using FilterSql::selectPage;
using FilterSql::selectTidWindow;
using FilterSql::selectTupleIdFrom;

// ---- Row edits -------------------------------------------------------------

using RowStatements::ColumnValue;
using RowStatements::ColumnValues;
using RowStatements::RowDeletes;
using RowStatements::RowInserts;
using RowStatements::RowUpdates;

using RowStatements::PendingStatement;
using RowStatements::canAddressRows;
using RowStatements::deleteFrom;
using RowStatements::insert;
using RowStatements::insertDefaults;
using RowStatements::pendingStatementList;
using RowStatements::pendingStatements;
using RowStatements::update;

// ---- Structure -------------------------------------------------------------

using DdlBuilder::ConstraintSpec;
using DdlBuilder::addColumn;
using DdlBuilder::addConstraint;
using DdlBuilder::alterColumnStatements;
using DdlBuilder::buildDDL;
using DdlBuilder::createIndex;
using DdlBuilder::dropColumn;
using DdlBuilder::dropConstraint;
using DdlBuilder::dropIndex;
using DdlBuilder::renameColumn;
using DdlBuilder::setColumnDefault;

// ---- Scripts ---------------------------------------------------------------

using StatementSplitter::splitStatements;

} // namespace SQLBuilder
