#pragma once

// The SQL script the editor benchmarks type into: a realistic multi-statement
// file of the wanted size (SELECT, UPDATE, INSERT, a function with a dollar
// body, quoted names, E-strings, line and block comments).

#include "models/CatalogTypes.h"

#include <QList>
#include <QString>

#include <iterator>

namespace BenchScript {

// About 42 bytes a line; every 200 lines a ten-line block comment.
inline QString makeScript(qsizetype targetBytes)
{
    static const char *const lines[] = {
        "SELECT id, name, total FROM orders o",
        "  WHERE o.note <> 'it''s -- no comment'",
        "  AND o.total > 42.50 -- big ones only",
        "UPDATE t SET v = v + 1 WHERE id = $1;",
        "CREATE FUNCTION f() RETURNS int AS $fn$",
        "  BEGIN RETURN 1; END $fn$ LANGUAGE plpgsql;",
        "INSERT INTO \"Odd Table\" VALUES (E'a\\'b');",
        "SELECT count(*) FROM users GROUP BY 1;",
    };
    QString script;
    script.reserve(targetBytes + 64);
    for (int i = 0; script.size() < targetBytes; ++i) {
        if (i % 200 == 199) {
            script += QStringLiteral("/* a note that runs\n");
            for (int j = 0; j < 8; ++j)
                script += QStringLiteral("   over several lines; select\n");
            script += QStringLiteral("*/\n");
        }
        script += QString::fromLatin1(lines[i % std::size(lines)]) + QLatin1Char('\n');
    }
    return script;
}

// A large schema for completion: one schema "public" of 10,000 tables
// (table_00000 ...) with 20 text columns each.
inline QList<SchemaGroup> bigSchema()
{
    QList<TableInfo> tables;
    tables.reserve(10000);
    for (int t = 0; t < 10000; ++t) {
        TableInfo table;
        table.ref = {QStringLiteral("public"), QStringLiteral("table_%1").arg(t, 5, 10, QLatin1Char('0'))};
        for (int c = 0; c < 20; ++c)
            table.columns.append(ColumnInfo{QStringLiteral("column_%1_%2").arg(t).arg(c), QStringLiteral("text")});
        tables.append(table);
    }
    return {SchemaGroup{QStringLiteral("public"), tables}};
}

} // namespace BenchScript
