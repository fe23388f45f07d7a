#pragma once

// The shared value types of the data layer. All are plain values: copied on
// assignment, owning their texts and lists, doing no input or output.

#include "models/ResultRows.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

// Text equality by Unicode content: canonically equivalent texts are equal.
bool sameText(const QString &a, const QString &b);
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b);
// Hash consistent with sameText.
size_t textHash(const QString &text, size_t seed = 0);

// The canonical upper-case, hyphenated, brace-less text of a UUID.
QString uuidText(const QUuid &id);

enum class AppLanguage { En, Zh };

namespace Language {
inline constexpr AppLanguage all[] = {AppLanguage::En, AppLanguage::Zh};
QString storedText(AppLanguage language);
std::optional<AppLanguage> fromStoredText(const QString &text);
// Picks the English or Chinese form of an interface text.
inline QString pick(AppLanguage language, const QString &en, const QString &zh)
{
    return language == AppLanguage::Zh ? zh : en;
}
} // namespace Language

enum class TablePage { Data, Columns, Constraints, Indexes, Ddl };

namespace Page {
inline constexpr TablePage all[] = {TablePage::Data, TablePage::Columns, TablePage::Constraints,
                                    TablePage::Indexes, TablePage::Ddl};
QString storedText(TablePage page);
std::optional<TablePage> fromStoredText(const QString &text);
QString title(TablePage page, AppLanguage language);
} // namespace Page

enum class TableKind { Table, View, Foreign };

namespace Kind {
QString storedText(TableKind kind);
std::optional<TableKind> fromStoredText(const QString &text);
} // namespace Kind

struct ConnectionConfig
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString host = QStringLiteral("localhost");
    qint64 port = 5432;
    QString database = QStringLiteral("postgres");
    QString username;
    bool useTLS = false;

    // name when not empty, else user@host:port/database.
    QString displayName() const;

    QJsonObject toJson() const;
    // Strict: all seven keys must be present with the right JSON type and a
    // valid UUID id; anything else gives no value.
    static std::optional<ConnectionConfig> fromJson(const QJsonObject &object);

    bool operator==(const ConnectionConfig &other) const;
};
size_t qHash(const ConnectionConfig &config, size_t seed = 0);

struct TableRef
{
    QString schema;
    QString name;

    QString id() const { return schema + QLatin1Char('.') + name; }
    bool operator==(const TableRef &other) const
    {
        return sameText(schema, other.schema) && sameText(name, other.name);
    }
};
size_t qHash(const TableRef &ref, size_t seed = 0);

struct ColumnInfo
{
    QString name;
    QString dataType;

    bool operator==(const ColumnInfo &other) const
    {
        return sameText(name, other.name) && sameText(dataType, other.dataType);
    }
};

struct TableInfo
{
    TableRef ref;
    TableKind kind = TableKind::Table;
    QList<ColumnInfo> columns;

    QString id() const { return ref.id(); }
    bool operator==(const TableInfo &other) const
    {
        return ref == other.ref && kind == other.kind && columns == other.columns;
    }
};

struct SchemaGroup
{
    QString name;
    QList<TableInfo> tables;

    QString id() const { return name; }
};

// A result column's type as the server describes it: the type OID of the
// column and, for a domain, the OID of the domain's base type (else the same
// OID). Decisions about how a value reads (display form, key exactness,
// export) go by baseOid, never by a type's name.
struct ColumnType
{
    quint32 oid = 0;
    quint32 baseOid = 0;

    bool operator==(const ColumnType &other) const = default;
};

// The result of one executed statement. columns are the column names of the
// first returned row, so a statement returning no rows has no column names.
//
// rows holds one text per cell: the server's own text, byte for byte, which
// keys, seeks and exports use. What a cell shows (a timestamp in UTC ISO 8601,
// "true" for "t", U+FFFD for bytes that are not UTF-8) is derived from it when
// the cell is painted (ValueRenderer), by the column's type.
struct QueryResult
{
    QStringList columns;
    // One entry per column when the result came from the server; empty for
    // results built by hand.
    std::vector<ColumnType> columnTypes;
    ResultRows rows;
    double elapsedMS = 0;
    // The server's command tag ("UPDATE 1", "SELECT 3", ...) and the row count
    // it carries, when it carries one.
    QString commandTag;
    std::optional<qint64> affectedRows;

    // The server's exact text of a cell (ExactText: bytes that are not UTF-8
    // are kept). NULL stays NULL.
    OptionalText serverText(qsizetype row, int column) const;
    // The type OID of a column, 0 when unknown.
    quint32 typeOid(int column) const
    {
        return column >= 0 && size_t(column) < columnTypes.size() ? columnTypes[size_t(column)].baseOid : 0;
    }
};

struct StructureColumn
{
    QString name;
    QString dataType;
    bool nullable = true;
    std::optional<QString> defaultValue;

    bool operator==(const StructureColumn &other) const
    {
        return sameText(name, other.name) && sameText(dataType, other.dataType)
            && nullable == other.nullable && sameText(defaultValue, other.defaultValue);
    }
};

struct NamedDef
{
    QString name;
    QString definition;

    QString id() const { return name; }
    bool operator==(const NamedDef &other) const
    {
        return sameText(name, other.name) && sameText(definition, other.definition);
    }
};

struct StructureInfo
{
    QList<StructureColumn> columns;
    QList<NamedDef> constraints;
    QList<NamedDef> indexes;
    QString ddl;
};

struct FKTarget
{
    QString schema;
    QString table;
    QString column;

    bool operator==(const FKTarget &other) const
    {
        return sameText(schema, other.schema) && sameText(table, other.table) && sameText(column, other.column);
    }
};

struct SortState
{
    QString columnName;
    bool ascending = true;

    bool operator==(const SortState &other) const
    {
        return sameText(columnName, other.columnName) && ascending == other.ascending;
    }
};

enum class FilterOperator { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, IsNull, NotNull };

namespace FilterOp {
inline constexpr FilterOperator all[] = {FilterOperator::Eq,   FilterOperator::Neq,    FilterOperator::Gt,
                                         FilterOperator::Gte,  FilterOperator::Lt,     FilterOperator::Lte,
                                         FilterOperator::Like, FilterOperator::Ilike,  FilterOperator::IsNull,
                                         FilterOperator::NotNull};
// The operator's SQL text, which is also its identity.
QString rawValue(FilterOperator op);
std::optional<FilterOperator> fromRawValue(const QString &text);
bool needsValue(FilterOperator op);
} // namespace FilterOp

struct FilterClause
{
    QUuid id = QUuid::createUuid();
    QString column;
    FilterOperator op = FilterOperator::Eq;
    QString value;

    // A clause with a fresh id.
    static FilterClause make(QString column, FilterOperator op, QString value = {})
    {
        FilterClause clause;
        clause.column = std::move(column);
        clause.op = op;
        clause.value = std::move(value);
        return clause;
    }

    // The clause as an SQL predicate (quoted column, quoted literal value).
    QString sql() const;
    // The clause as a short readable label.
    QString display() const;

    bool operator==(const FilterClause &other) const
    {
        return id == other.id && sameText(column, other.column) && op == other.op && sameText(value, other.value);
    }
};

// One staged DDL step of a table tab.
struct StructureChange
{
    QUuid id = QUuid::createUuid();
    QString summary;
    QString sql;
    std::optional<QString> dropsName;
};

// Update-check endpoint answer.
struct UpdateInfo
{
    QString version;
    QString url;
    std::optional<QString> notes;

    bool operator==(const UpdateInfo &other) const
    {
        return sameText(version, other.version) && sameText(url, other.url) && sameText(notes, other.notes);
    }
};
