#pragma once

#include <QString>

// What one job on a connection's queue is, for a tab whose own job waits
// behind it: what kind of work, and the name of the tab it belongs to (a
// query tab's title, a table's name) when the work was named.
struct WorkLabel
{
    enum class Kind {
        // A statement of the user's nobody named (the SQL bar's, a COMMIT
        // or ROLLBACK the application sends for the user).
        Statement,
        // A query tab's statement; name: the tab's title.
        Query,
        // A commit of staged row edits; name: the table's.
        Commit,
        // An apply of staged structure changes; name: the table's.
        StructureApply,
        // A transaction of generated statements nobody named.
        Transaction,
        // A page of a table tab's rows.
        Reading,
        // The application's own reads of the catalogue.
        Catalogue,
    };

    Kind kind = Kind::Statement;
    QString name;

    bool operator==(const WorkLabel &) const = default;
};
