#pragma once

#include <QString>

// The tables the tests of staged work and the requests that would drop it
// share: items holds 20 rows (id and qty 1..20) whose parent refers to items
// itself and is checked at COMMIT, so a transaction can be made to fail
// there; orders holds one row referring to item 1, for a key jump.
inline QString stagedWorkTablesSql()
{
    return QStringLiteral("CREATE TABLE items (id int PRIMARY KEY, qty int,"
                          "  parent int REFERENCES items (id) DEFERRABLE INITIALLY DEFERRED);"
                          "INSERT INTO items SELECT g, g, CASE WHEN g > 1 THEN 1 END FROM generate_series(1, 20) g;"
                          "CREATE TABLE orders (id int PRIMARY KEY, item_id int REFERENCES items (id));"
                          "INSERT INTO orders VALUES (1, 1);");
}
