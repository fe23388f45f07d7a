#pragma once

// AutocompleteEngine: completion candidates for the word being typed in the
// SQL editor, from the loaded schema tree and the editor's whole text.
//
// After "name." it offers the columns of that table (or of the table behind
// that alias) or the tables of the schema of that name; otherwise the columns
// of the tables the text names, then table names, then schema-qualified table
// names, then SQL keywords. Candidates that start with the typed prefix come
// before those that only contain it; letter case is ignored when matching and
// duplicates (ignoring case) are dropped, the first spelling winning.
//
// A plain value: it holds the schema it was given and lookup sets derived from
// it on first use (table names, lower-cased candidates), kept until the schema
// is replaced, so a keystroke costs a pass over prepared lists. Copies share
// the sets; not to be used from several threads at once. Positions are UTF-16
// offsets into the text (QString indexes). Never fails.

#include "models/CatalogTypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AutocompleteEngine
{
public:
    AutocompleteEngine() = default;
    explicit AutocompleteEngine(QList<SchemaGroup> schemaGroups)
        : schema(std::move(schemaGroups))
    {
    }

    // The schema tree to complete from. Lookup sets are derived from it on
    // first use and kept until it is replaced (setSchema or assignment).
    QList<SchemaGroup> schema;
    // Replaces the schema and builds its lookup sets at once, so the first
    // keystroke after a schema load does not pay for them.
    void setSchema(QList<SchemaGroup> groups);

    // The 53 keywords offered last, in their fixed order.
    static const QStringList &keywords();

    // The entry point: the partial word is text[start, start + length) (clamped
    // to the text); with a qualifier before start, columnCompletions, else
    // generalCompletions.
    QStringList completions(const QString &text, qsizetype start, qsizetype length) const;

    // Every table reached by FROM or JOIN ("schema"."table" [AS] "alias", the
    // quotes optional): maps the lower-cased alias and the lower-cased table
    // name to the table name as written (without schema). SQL words that follow
    // a table (WHERE, ON, JOIN ...) are not taken as aliases, and the search
    // goes on from such a word, so "FROM a JOIN b x" finds both tables. A later
    // entry for the same key replaces an earlier one.
    static QHash<QString, QString> tableAliases(const QString &sql);
    // The lower-cased table names of tableAliases().
    static QSet<QString> referencedTables(const QString &sql);

    // Every table of every schema group, groups and tables in order.
    QList<TableInfo> allTables() const;

    // The name right before a "." that ends just before location: the run of
    // letters, digits, "_" and double quotes before the dot, with the quotes
    // removed. None at location 0, without a dot, or with an empty run.
    static std::optional<QString> qualifierBefore(const QString &text, qsizetype location);

    // Columns of the table (or aliased table) named by qualifier; when no table
    // has that name, the tables of the first schema of that name; else none.
    QStringList columnCompletions(const QString &qualifier, const QString &prefix, const QString &fullText) const;
    // Nothing for an empty prefix; else columns of the referenced tables, table
    // names, schema-qualified table names, keywords.
    QStringList generalCompletions(const QString &prefix, const QString &fullText) const;
    // Candidates starting with prefix, then those only containing it
    // (ignoring case); duplicates ignoring case dropped.
    static QStringList rank(const QStringList &candidates, const QString &prefix);

private:
    struct Index;
    const Index &index() const;
    QList<const TableInfo *> tablesNamed(const QString &lowerName) const;

    mutable std::shared_ptr<const Index> m_index;
};
