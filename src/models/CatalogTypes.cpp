/*
 * Out-of-line parts of the catalogue types: a table kind's stored text and its reverse, a table
 * reference's hash, and column types looked up by name.
 */
#include "models/CatalogTypes.h"

namespace Kind {
QString storedText(TableKind kind)
{
    switch (kind) {
    case TableKind::Table:
        return QStringLiteral("table");
    case TableKind::View:
        return QStringLiteral("view");
    case TableKind::Foreign:
        return QStringLiteral("foreign");
    }
    return {};
}

std::optional<TableKind> fromStoredText(const QString &text)
{
    // Tries each kind, so the reverse always agrees with storedText; matching is exact, so Table
    // gives no value.
    for (TableKind kind : {TableKind::Table, TableKind::View, TableKind::Foreign})
        if (storedText(kind) == text)
            return kind;
    return std::nullopt;
}
} // namespace Kind

size_t qHash(const TableRef &ref, size_t seed)
{
    return qHashMulti(seed, textHash(ref.schema), textHash(ref.name));
}

// Keeps the order of names, adding the type of every column whose name matches exactly (plain ==);
// a name with no column adds nothing, so the list can be shorter than names.
QStringList StructureInfo::dataTypesOf(const QStringList &names) const
{
    QStringList types;
    for (const QString &name : names) {
        for (const StructureColumn &column : columns) {
            if (column.name == name)
                types.append(column.dataType);
        }
    }
    return types;
}
