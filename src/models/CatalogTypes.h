/*
 * Equality on these types goes by sameText, so names that differ only in Unicode normalization
 * compare equal, and TableRef's hash follows the same rule so a TableRef can key a QHash.
 */
#pragma once

// What the catalogue says about a database: its schemas, tables and columns,
// a table's structure (columns, constraints, indexes, DDL), foreign-key
// targets and the staged structure steps of a table tab. All are plain values.

#include "models/TextCompare.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

enum class TableKind { Table, View, Foreign };

namespace Kind {
QString storedText(TableKind kind);
std::optional<TableKind> fromStoredText(const QString &text);
} // namespace Kind

struct TableRef
{
    QString schema;
    QString name;

    // Joined with a plain dot and no quoting: schema public and name users give public.users.
    QString id() const { return schema + QLatin1Char('.') + name; }
    bool operator==(const TableRef &other) const
    {
        return sameText(schema, other.schema) && sameText(name, other.name);
    }
};
// Hashes the NFC form of both parts, matching operator==.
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
    // Columns compare as an ordered list, so the same columns in another order make two tables
    // unequal.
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

struct StructureColumn
{
    QString name;
    QString dataType;
    bool nullable = true;
    // No value means the column has no default; an empty text is a different default, and equality
    // keeps the two apart.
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

// One staged DDL step of a table tab.
struct StructureChange
{
    // Each default-constructed step gets a fresh id; copying a step keeps its id.
    QUuid id = QUuid::createUuid();
    QString summary;
    QString sql;
    std::optional<QString> dropsName;
};
