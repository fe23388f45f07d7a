#pragma once

#include <QString>

#include <optional>

// Reads an index definition as the server prints it (CREATE UNIQUE INDEX
// users_pkey ON public.users USING btree (id)) for the indexes page. Pure;
// any thread may call it.
namespace IndexDefinition {

struct Reading
{
    bool unique = false;
    // The access method as the server writes it (btree, gin, ...).
    QString method;
    // What the row shows as its detail: the key columns of a partial index,
    // otherwise everything between the "(" after the method and the last ")".
    QString detail;
    // A partial index's predicate, "WHERE (...)"; absent for other indexes.
    std::optional<QString> predicate;

    bool operator==(const Reading &other) const = default;
};

// No reading for a definition that does not start with CREATE [UNIQUE ]INDEX,
// has no " USING method (" or does not end in ")".
std::optional<Reading> read(const QString &definition);

} // namespace IndexDefinition
