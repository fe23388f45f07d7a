/*
 * Checks the app's database layer against a live PostgreSQL server chosen by the TVR_* environment
 * variables. It covers schema discovery, structure and DDL generation, multi-statement scripts,
 * query cancellation, generated selects, value rendering, staged row edits, rollback and server
 * error text. runSmokeTest builds the connection settings and starts runAndExit from the event
 * loop. runAndExit owns a SmokeRun, whose steps() coroutine awaits each DatabaseService call in
 * turn and records each outcome through step(). A failed check adds to the shared failure counter,
 * while a thrown exception ends the remaining steps and counts as one more failure.
 */
#include "testing/SmokeTest.h"

#include "models/TavruneError.h"
#include "services/db/DatabaseService.h"
#include "services/db/EnvPort.h"
#include "services/sql/SQLBuilder.h"
#include "services/text/ValueRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

// The live-server smoke run: creates its test objects in the schema "public",
// drives the data path against them, prints one line per step and ends the
// process. Runs on the thread of its own QCoreApplication; the steps run one
// after another in one coroutine.

namespace {

// Schema name used both to match discovered tables and to build the references for smoke_orders
// and for dropping the index.
const QString kPublic = QStringLiteral("public");

void printLine(const QString &line)
{
    // Flushing after every line keeps progress visible while a slow step, such as the cancellation
    // wait, is still running.
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

// TVR_PORT, read as EnvPort::parse does; absent gives the default port.
qint64 portFromEnvironment()
{
    return EnvPort::parse(qEnvironmentVariable("TVR_PORT"));
}

QString envOr(const char *name, const QString &fallback)
{
    // A variable that is set but empty wins over the fallback, so TVR_HOST= yields an empty host
    // rather than localhost.
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

// The cell at (row, column) as shown, or no value when the result is shorter.
std::optional<OptionalText> cellAt(const QueryResult &result, qsizetype row, int column)
{
    // The bounds check turns a short or empty result into a failed check instead of an
    // out-of-range read.
    if (row < 0 || row >= result.rows.rowCount() || column < 0 || column >= result.rows.columnCount())
        return std::nullopt;
    // The column's type OID selects the rendering; the checks below treat an empty inner value as
    // SQL NULL.
    return ValueRenderer::displayValue(result.rows, row, column, result.typeOid(column));
}

bool cellIs(const QueryResult &result, qsizetype row, int column, const QString &text)
{
    const auto cell = cellAt(result, row, column);
    // True only for an in-range, non-NULL cell with exactly this text, so a NULL cell never
    // matches, not even the empty string.
    return cell && cell->has_value() && **cell == text;
}

// g++ 12 cannot keep a braced initializer list in a coroutine frame, so the
// coroutine below builds its lists through these helpers.
QStringList words(const char *commaSeparated)
{
    return QString::fromUtf8(commaSeparated).split(QLatin1Char(','));
}

QList<FilterClause> oneFilter(const FilterClause &clause)
{
    QList<FilterClause> out;
    out << clause;
    return out;
}

QStringList twoStatements(const QString &first, const QString &second)
{
    QStringList out;
    out << first << second;
    return out;
}

SQLBuilder::RowInserts daveRow()
{
    // Seven slots, one per smoke_users column in table order: index 1 is name and index 2 is age,
    // and the rest stay default-constructed.
    RowValues row(7);
    row[1] = QStringLiteral("Dave");
    row[2] = QStringLiteral("22");
    SQLBuilder::RowInserts out;
    out.push_back(row);
    return out;
}

bool cellIsNull(const QueryResult &result, qsizetype row, int column)
{
    const auto cell = cellAt(result, row, column);
    // In range but with no shown value, which is how a NULL cell comes back from cellAt.
    return cell && !cell->has_value();
}

class SmokeRun
{
public:
    SmokeRun(ConnectionConfig config, QString password)
        : m_config(std::move(config))
        , m_password(std::move(password))
    {
    }

    // Runs every step; returns the failure count.
    QCoro::Task<int> run();

private:
    // Only failures are counted, so steps passed a literal true only mark progress; their real
    // failure mode is an exception that aborts the run.
    void step(const QString &name, bool passed, const QString &detail = {})
    {
        QString line = QStringLiteral("  ") + (passed ? QStringLiteral("✓") : QStringLiteral("✗"))
                     + QLatin1Char(' ') + name;
        if (!detail.isEmpty())
            line += QStringLiteral(" — ") + detail;
        printLine(line);
        if (!passed)
            ++m_failures;
    }

    QCoro::Task<void> steps();

    ConnectionConfig m_config;
    QString m_password;
    DatabaseService m_db;
    int m_failures = 0;
};

QCoro::Task<int> SmokeRun::run()
{
    // Any exception thrown by an awaited call ends steps() at that point, so every later check is
    // skipped and reported as a single extra failure.
    try {
        co_await steps();
    } catch (const std::exception &e) {
        printLine(QStringLiteral("  ✗ aborted: ") + DatabaseService::readableMessage(e));
        ++m_failures;
    }
    co_return m_failures;
}

QCoro::Task<void> SmokeRun::steps()
{
    // Every later step needs this connection, so a connect failure throws and aborts rather than
    // being recorded as a failed step.
    co_await m_db.connect(m_config, m_password);
    step(QStringLiteral("connect"), true);

    // Dropping first lets a fresh CREATE succeed when a previous run left the table behind.
    co_await m_db.execute(QStringLiteral("DROP TABLE IF EXISTS smoke_users"));
    co_await m_db.execute(QStringLiteral("CREATE TABLE smoke_users (\n"
                                         "    id SERIAL PRIMARY KEY,\n"
                                         "    name TEXT NOT NULL,\n"
                                         "    age INT,\n"
                                         "    balance NUMERIC(10,2),\n"
                                         "    active BOOLEAN DEFAULT true,\n"
                                         "    tags JSONB,\n"
                                         "    created_at TIMESTAMPTZ DEFAULT now()\n"
                                         ")"));
    // On the fresh table SERIAL numbers these 1 to 4 in insertion order, so result row 0 is Alice
    // and row 1 is Bob. Bob's NULL age, balance and tags feed the NULL checks later.
    co_await m_db.execute(QStringLiteral("INSERT INTO smoke_users (name, age, balance, tags) VALUES\n"
                                         "('Alice', 30, 12.50, '{\"a\":1}'),\n"
                                         "('Bob', NULL, NULL, NULL),\n"
                                         "('Carol', 25, 99999.99, '[1,2]'),\n"
                                         "('O''Brien', 41, 0.01, NULL)"));
    co_await m_db.execute(QStringLiteral("CREATE OR REPLACE VIEW smoke_view AS SELECT name, age FROM smoke_users"));
    step(QStringLiteral("seed table"), true);

    // The seed statements act on "public" (the default schema), so the test
    // objects are looked up there and nowhere else: a smoke_users of another
    // schema must not stand in for them.
    const QList<SchemaGroup> schema = co_await m_db.loadSchema();
    // Tables from every schema are gathered into one list; the schema filter is applied in
    // findPublic.
    QList<TableInfo> tables;
    for (const SchemaGroup &group : schema)
        tables += group.tables;
    auto findPublic = [&tables](const QString &name) -> std::optional<TableInfo> {
        for (const TableInfo &t : tables)
            if (t.ref.schema == kPublic && t.ref.name == name)
                return t;
        return std::nullopt;
    };
    const std::optional<TableInfo> users = findPublic(QStringLiteral("smoke_users"));
    step(QStringLiteral("schema discovery"), users.has_value(),
         QString::number(tables.size()) + QStringLiteral(" tables visible"));
    if (!users)
        throw TavruneError::message(QStringLiteral("smoke_users not in schema"));
    const TableRef u = users->ref;

    QStringList columnNames;
    for (const ColumnInfo &c : users->columns)
        columnNames << c.name;
    // The comparison is order-sensitive, so the metadata must list columns in declaration order.
    step(QStringLiteral("column metadata"),
         columnNames == words("id,name,age,balance,active,tags,created_at"));

    const QStringList pk = co_await m_db.primaryKeyColumns(u);
    step(QStringLiteral("primary key detection"), pk == words("id"));

    const std::optional<TableInfo> view = findPublic(QStringLiteral("smoke_view"));
    QString viewDetail = QStringLiteral("-");
    if (view) {
        QStringList names;
        for (const ColumnInfo &c : view->columns)
            names << c.name;
        viewDetail = names.join(QLatin1Char(','));
    }
    // Passes only when the view is found and classified as a view; the detail shows its columns,
    // or "-" when it is absent.
    step(QStringLiteral("view discovery"), view && view->kind == TableKind::View,
         QStringLiteral("columns: ") + viewDetail);

    const QStringList databases = co_await m_db.listDatabases();
    step(QStringLiteral("list databases"), databases.contains(QStringLiteral("postgres")),
         databases.join(QLatin1Char(',')));

    co_await m_db.execute(QStringLiteral("CREATE INDEX smoke_users_age_idx ON smoke_users (age)"));
    // smoke_orders exists only to give the foreign-key checks a table that references smoke_users.
    co_await m_db.execute(
        QStringLiteral("CREATE TABLE smoke_orders (id SERIAL PRIMARY KEY, uid INT REFERENCES smoke_users(id))"));
    const StructureInfo info = co_await m_db.tableStructure(u);
    // Expects all seven columns, with id first and reported as NOT NULL because it is the primary
    // key.
    step(QStringLiteral("structure: columns"),
         info.columns.size() == 7 && info.columns.first().name == QStringLiteral("id")
             && !info.columns.first().nullable);
    auto anyConstraint = [](const StructureInfo &s, auto predicate) {
        return std::any_of(s.constraints.begin(), s.constraints.end(), predicate);
    };
    auto anyIndexNamed = [](const StructureInfo &s, const QString &name) {
        return std::any_of(s.indexes.begin(), s.indexes.end(), [&](const NamedDef &d) { return d.name == name; });
    };
    step(QStringLiteral("structure: pk constraint"), anyConstraint(info, [](const NamedDef &d) {
             return d.definition.contains(QStringLiteral("PRIMARY KEY (id)"));
         }));
    step(QStringLiteral("structure: index"), anyIndexNamed(info, QStringLiteral("smoke_users_age_idx")));
    // The generated DDL must use quoted, schema-qualified names and must also include the index
    // created above.
    step(QStringLiteral("structure: ddl"),
         info.ddl.contains(QStringLiteral("CREATE TABLE \"public\".\"smoke_users\""))
             && info.ddl.contains(QStringLiteral("smoke_users_age_idx")));

    const TableRef orders{kPublic, QStringLiteral("smoke_orders")};
    const StructureInfo ordersInfo = co_await m_db.tableStructure(orders);
    step(QStringLiteral("structure: foreign key"), anyConstraint(ordersInfo, [](const NamedDef &d) {
             return d.definition.contains(QStringLiteral("FOREIGN KEY (uid)"));
         }));

    const QHash<QString, FKTarget> fks = co_await m_db.foreignKeys(orders);
    // Compares the whole schema, table and column target of uid, not just its presence.
    step(QStringLiteral("fk metadata"),
         fks.contains(QStringLiteral("uid"))
             && fks.value(QStringLiteral("uid"))
                    == FKTarget{kPublic, QStringLiteral("smoke_users"), QStringLiteral("id")});

    // The three pieces run as separate calls on one connection. Row 0, column 0 of the second
    // result must read 99, which proves the first update was applied. The third piece restores age
    // 30, which keeps the later age sort at Carol 25, Alice 30, O'Brien 41 instead of putting
    // Alice last with 99.
    const QStringList pieces = SQLBuilder::splitStatements(
        QStringLiteral("UPDATE smoke_users SET age = 99 WHERE name = 'Alice';\n"
                       "SELECT age FROM smoke_users WHERE name = 'Alice';\n"
                       "UPDATE smoke_users SET age = 30 WHERE name = 'Alice'"));
    QList<QueryResult> scriptResults;
    for (const QString &piece : pieces)
        scriptResults << co_await m_db.execute(piece);
    step(QStringLiteral("multi-statement execution"),
         scriptResults.size() == 3 && cellIs(scriptResults.at(1), 0, 0, QStringLiteral("99")));

    co_await m_db.execute(SQLBuilder::createIndex(u, QStringLiteral("smoke_name_idx"), words("name"),
                                                  false, QStringLiteral("btree")));
    co_await m_db.execute(SQLBuilder::addConstraint(
        u, QStringLiteral("smoke_age_check"), SQLBuilder::ConstraintSpec::check(QStringLiteral("age IS NULL OR age >= 0"))));
    const StructureInfo i2 = co_await m_db.tableStructure(u);
    step(QStringLiteral("ddl: index added"), anyIndexNamed(i2, QStringLiteral("smoke_name_idx")));
    step(QStringLiteral("ddl: constraint added"),
         anyConstraint(i2, [](const NamedDef &d) { return d.name == QStringLiteral("smoke_age_check"); }));

    // Both drops run in one transaction; dropIndex takes a schema rather than the table because
    // PostgreSQL index names are scoped to a schema.
    co_await m_db.executeInTransaction(twoStatements(SQLBuilder::dropIndex(kPublic, QStringLiteral("smoke_name_idx")),
                                                     SQLBuilder::dropConstraint(u, QStringLiteral("smoke_age_check"))));
    const StructureInfo i3 = co_await m_db.tableStructure(u);
    step(QStringLiteral("ddl: dropped again"),
         !anyIndexNamed(i3, QStringLiteral("smoke_name_idx"))
             && !anyConstraint(i3, [](const NamedDef &d) { return d.name == QStringLiteral("smoke_age_check"); }));

    StructureColumn nickname;
    nickname.name = QStringLiteral("nickname");
    nickname.dataType = QStringLiteral("text");
    nickname.nullable = true;
    co_await m_db.execute(SQLBuilder::addColumn(u, nickname));
    // One call may yield several statements (rename, type change, default), which must run in the
    // order given. The server then reports varchar(32) as character varying(32), and the check
    // matches on that spelling.
    const QStringList alter = SQLBuilder::alterColumnStatements(
        u, nickname, QStringLiteral("nick"), QStringLiteral("varchar(32)"), false,
        QStringLiteral("'anon'::character varying"));
    for (const QString &statement : alter)
        co_await m_db.execute(statement);
    const StructureInfo i4 = co_await m_db.tableStructure(u);
    step(QStringLiteral("ddl: column added + altered"),
         std::any_of(i4.columns.begin(), i4.columns.end(), [](const StructureColumn &c) {
             return c.name == QStringLiteral("nick") && c.dataType == QStringLiteral("character varying(32)")
                 && c.defaultValue && c.defaultValue->contains(QStringLiteral("anon"));
         }));

    co_await m_db.execute(SQLBuilder::dropColumn(u, QStringLiteral("nick")));
    const StructureInfo i5 = co_await m_db.tableStructure(u);
    step(QStringLiteral("ddl: column dropped"),
         std::none_of(i5.columns.begin(), i5.columns.end(),
                      [](const StructureColumn &c) { return c.name == QStringLiteral("nick"); }));

    {
        QElapsedTimer clock;
        clock.start();
        // Started now, awaited below: the statement runs while the cancel
        // request goes out over the second connection.
        QCoro::Task<QueryResult> sleeper = m_db.execute(QStringLiteral("SELECT pg_sleep(10)"));
        QTimer pause;
        pause.setTimerType(Qt::PreciseTimer);
        pause.setSingleShot(true);
        // The 400 ms pause lets the cancel go out while pg_sleep is running rather than before it
        // starts.
        pause.start(400);
        co_await pause;
        co_await m_db.cancelCurrentQuery();
        try {
            // A cancelled statement is expected to throw, so the exception is swallowed; only the
            // elapsed time decides the step. A working cancel returns in about 0.4 s instead of 10
            // s, well under the 5 s limit.
            co_await sleeper;
        } catch (const std::exception &) {
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        step(QStringLiteral("query cancellation"), seconds < 5.0, QString::asprintf("returned in %.1fs", seconds));
    }

    const FilterClause notNull = FilterClause::make(QStringLiteral("age"), FilterOperator::NotNull);
    // The NotNull filter removes Bob, and the expected result shows that this sort flag gives
    // ascending order. The select returns columns in table order, so the name is read from column
    // 1.
    const QueryResult filtered = co_await m_db.execute(
        SQLBuilder::select(u, oneFilter(notNull), SortState{QStringLiteral("age"), true}, 500, 0), SqlOrigin::Generated);
    QStringList filteredNames;
    for (qsizetype r = 0; r < filtered.rows.rowCount(); ++r)
        filteredNames << cellAt(filtered, r, 1).value_or(std::nullopt).value_or(QStringLiteral("<NULL>"));
    step(QStringLiteral("filter + sort"),
         filteredNames == words("Carol,Alice,O'Brien"));

    const QueryResult a = co_await m_db.execute(QStringLiteral("SELECT * FROM smoke_users ORDER BY id"));
    // Row 1 is Bob; columns 2, 3 and 5 are age, balance and tags, all inserted as NULL.
    step(QStringLiteral("NULL decoding"), cellIsNull(a, 1, 2) && cellIsNull(a, 1, 3) && cellIsNull(a, 1, 5));
    step(QStringLiteral("bool decoding"), cellIs(a, 0, 4, QStringLiteral("true")));
    // Either rendering of numeric(10,2) 12.50 is accepted.
    step(QStringLiteral("numeric decoding"),
         cellIs(a, 0, 3, QStringLiteral("12.50")) || cellIs(a, 0, 3, QStringLiteral("12.5")));
    {
        const auto tags = cellAt(a, 0, 5);
        step(QStringLiteral("jsonb decoding"),
             tags && tags->has_value() && (*tags)->contains(QStringLiteral("\"a\"")));
        const auto created = cellAt(a, 0, 6);
        step(QStringLiteral("timestamptz decoding"),
             created && created->has_value() && (*created)->startsWith(QStringLiteral("20")));
    }

    // Ordered by id with limit 2 and offset 2, the page holds rows 3 and 4, so Carol comes first.
    const QueryResult page = co_await m_db.execute(
        SQLBuilder::select(u, QList<FilterClause>(), SortState{QStringLiteral("id"), true}, 2, 2), SqlOrigin::Generated);
    step(QStringLiteral("pagination LIMIT/OFFSET"),
         page.rows.rowCount() == 2 && cellIs(page, 0, 1, QStringLiteral("Carol")));

    {
        // Edits are keyed by row index in the earlier result a, then by column index. Row 0
        // (Alice) gets age 31, row 1 (Bob) gets name Bobby, and row 3 (O'Brien) is deleted. The
        // primary key columns in pk identify each target row.
        SQLBuilder::RowUpdates updates;
        updates[0][2] = QStringLiteral("31");
        updates[1][1] = QStringLiteral("Bobby");
        SQLBuilder::RowDeletes deletes;
        deletes.insert(3);
        const SQLBuilder::RowInserts inserts = daveRow();
        const auto pending = SQLBuilder::pendingStatementList(u, a.columns, pk, a.rows, updates, deletes, inserts);
        TransactionOptions options;
        options.origin = SqlOrigin::Generated;
        QStringList statements;
        for (const auto &statement : pending) {
            // The index recorded is the statement's position in the list passed on, so it is read
            // before the statement is appended.
            if (statement.mustAffectOneRow)
                options.exactlyOneRow.insert(int(statements.size()));
            statements << statement.sql;
        }
        co_await m_db.executeInTransaction(statements, options);
    }
    // After the commit the expected rows are Alice 31, Bobby, Carol and Dave 22, with O'Brien
    // gone.
    const QueryResult n = co_await m_db.execute(QStringLiteral("SELECT name, age FROM smoke_users ORDER BY id"));
    auto anyRow = [&n](auto predicate) {
        for (qsizetype r = 0; r < n.rows.rowCount(); ++r)
            if (predicate(r))
                return true;
        return false;
    };
    step(QStringLiteral("staged commit: update"),
         anyRow([&](qsizetype r) { return cellIs(n, r, 0, QStringLiteral("Alice")) && cellIs(n, r, 1, QStringLiteral("31")); }));
    step(QStringLiteral("staged commit: rename"),
         anyRow([&](qsizetype r) { return cellIs(n, r, 0, QStringLiteral("Bobby")); }));
    step(QStringLiteral("staged commit: delete"),
         !anyRow([&](qsizetype r) { return cellIs(n, r, 0, QStringLiteral("O'Brien")); }));
    step(QStringLiteral("staged commit: insert with defaults"),
         anyRow([&](qsizetype r) { return cellIs(n, r, 0, QStringLiteral("Dave")) && cellIs(n, r, 1, QStringLiteral("22")); }));

    {
        const QString countSql = QStringLiteral("SELECT count(*) FROM smoke_users");
        const QueryResult before = co_await m_db.execute(countSql);
        bool failed = false;
        try {
            // The second statement names a column that does not exist, so the transaction must
            // fail. An unchanged count then proves the first statement's delete of Dave was rolled
            // back.
            co_await m_db.executeInTransaction(
                twoStatements(QStringLiteral("DELETE FROM smoke_users WHERE name = 'Dave'"),
                              QStringLiteral("INSERT INTO smoke_users (does_not_exist) VALUES ('x')")));
        } catch (const std::exception &) {
            failed = true;
        }
        if (!failed) {
            step(QStringLiteral("rollback on failed transaction"), false,
                 QStringLiteral("transaction unexpectedly succeeded"));
        } else {
            const QueryResult after = co_await m_db.execute(countSql);
            const auto b = cellAt(before, 0, 0);
            const auto c = cellAt(after, 0, 0);
            // Both counts must be present and render identically.
            step(QStringLiteral("rollback on failed transaction"), b && c && *b == *c);
        }
    }

    {
        bool failed = false;
        QString text;
        try {
            co_await m_db.execute(QStringLiteral("SELECT * FROM definitely_missing_table"));
        } catch (const std::exception &e) {
            failed = true;
            text = DatabaseService::readableMessage(e);
        }
        // Passes only when the query failed and the readable message names the missing table.
        step(QStringLiteral("readable server error"),
             failed && text.contains(QStringLiteral("definitely_missing_table")), text);
    }

    // The drop order matters: smoke_orders references smoke_users, and smoke_view selects from it,
    // so both go first.
    co_await m_db.execute(QStringLiteral("DROP TABLE smoke_orders"));
    co_await m_db.execute(QStringLiteral("DROP VIEW smoke_view"));
    co_await m_db.execute(QStringLiteral("DROP TABLE smoke_users"));
    m_db.disconnect();
}

QCoro::Task<void> runAndExit(ConnectionConfig config, QString password)
{
    int failures = 0;
    {
        // The block scope destroys SmokeRun and its DatabaseService before std::exit, which does
        // not run destructors of locals.
        SmokeRun run(std::move(config), std::move(password));
        failures = co_await run.run();
    }
    printLine(QString());
    printLine(failures == 0 ? QStringLiteral("SMOKE PASS")
                            : QStringLiteral("SMOKE FAIL (%1 failures)").arg(failures));
    // Ending the process here means app.exec() in runSmokeTest never returns on this path.
    std::exit(failures == 0 ? 0 : 1);
}

} // namespace

void runSmokeTest(int argc, char **argv)
{
    // The application object must exist before timers and the database service can use its event
    // loop.
    QCoreApplication app(argc, argv);

    ConnectionConfig config;
    // TLS is switched off for the smoke run, and the connection name is left empty.
    config.name.clear();
    config.host = envOr("TVR_HOST", QStringLiteral("localhost"));
    config.port = portFromEnvironment();
    config.database = envOr("TVR_DB", QStringLiteral("postgres"));
    config.username = envOr("TVR_USER", QStringLiteral("postgres"));
    config.useTLS = false;
    const QString password = envOr("TVR_PASSWORD", QString());

    // The zero-delay timer defers the run until exec() has started the event loop that the
    // coroutine's awaits depend on.
    QTimer::singleShot(0, &app, [config, password] { runAndExit(config, password); });
    app.exec();
    // Reached only if the event loop ends without runAndExit having exited, which counts as a
    // failure.
    std::exit(1);
}
