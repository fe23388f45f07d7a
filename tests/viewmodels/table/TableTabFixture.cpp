/*
 * Gives each test its own PostgreSQL database and an AppState connected to it, plus helpers that
 * run SQL, build table descriptions and wait for a TableTabModel's asynchronous work to end. SetUp
 * creates the database from the maintenance database "postgres", puts the stores in the temporary
 * folder and connects. TearDown disconnects, destroys the application state and drops the
 * database. exec, scalar, catalogueTable, openLoaded and holdConnection use the application's
 * session, so they need SetUp to have connected. Every wait goes through QTest::qWaitFor, which
 * keeps the event loop running so that queued results can arrive.
 */
#include "TableTabFixture.h"

#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/Preferences.h"
#include "services/sql/SQLBuilder.h"

#include "support/PgTestServer.h"
#include "support/RunTask.h"

#include <QStandardPaths>
#include <QTest>

void TableTabFixture::SetUp()
{
    TVR_REQUIRE_PG();
    ASSERT_TRUE(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);

    // Gives each test its own database name. QUuid::Id128 prints 32 hex digits with no braces or
    // hyphens, and the first 12 are kept after tvr_table_, so tests and parallel runs do not share
    // a database.
    m_database = QStringLiteral("tvr_table_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    try {
        PgTestServer::exec(QStringLiteral("postgres"),
                           QStringLiteral("CREATE DATABASE ") + SQLBuilder::quoteIdentifier(m_database)
                               + databaseOptions());
    } catch (const std::exception &e) {
        FAIL() << "cannot create the test database: " << e.what();
    }
    m_config = PgTestServer::config(m_database);
    m_config.name = QStringLiteral("TableTabTest");

    AppState::Services services;
    services.preferences = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs.json")));
    services.store = std::make_unique<ConnectionStore>(m_dir.filePath(QStringLiteral("connections.json")));
    services.history = std::make_unique<HistoryStore>(m_dir.filePath(QStringLiteral("history.sqlite")));
    // The AppState owns the three stores, and their files all sit in m_dir, so each test starts
    // from its own empty folder.
    m_app = std::make_unique<AppState>(std::move(services));
    try {
        TestTask::run(m_app->db().connect(m_config, QString()));
    } catch (const std::exception &e) {
        FAIL() << "cannot connect to the test database: " << e.what();
    }
}

void TableTabFixture::TearDown()
{
    // m_app is still null when SetUp stopped before building it, for example on a skipped test or
    // a failed CREATE DATABASE, and then there is nothing of this test to close.
    if (!m_app)
        return;
    // The application's session is closed first. WITH (FORCE) still ends any session attached to
    // the database, which a plain DROP DATABASE would refuse.
    m_app->db().disconnect();
    m_app.reset();
    try {
        PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS ")
                               + SQLBuilder::quoteIdentifier(m_database) + QStringLiteral(" WITH (FORCE)"));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "cannot drop the test database: " << e.what();
    }
}

// ADD_FAILURE does not stop the test, so the caller goes on with an empty QueryResult. scalar then
// sees zero rows and records its own failure as well.
QueryResult TableTabFixture::exec(const QString &sql)
{
    try {
        return TestTask::run(m_app->db().execute(sql));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "statement failed: " << sql.toStdString() << ": " << e.what();
        return {};
    }
}

// Uses a PgTestServer session rather than the application's, so a test can change rows or columns
// behind the model's back. It also works while the application's session is held or in a
// transaction.
void TableTabFixture::execElsewhere(const QString &sql)
{
    try {
        PgTestServer::exec(m_database, sql);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "statement failed: " << sql.toStdString() << ": " << e.what();
    }
}

OptionalText TableTabFixture::scalar(const QString &sql)
{
    const QueryResult result = exec(sql);
    if (result.rows.rowCount() != 1 || result.rows.columnCount() < 1) {
        ADD_FAILURE() << "expected one cell from " << sql.toStdString();
        return std::nullopt;
    }
    return result.rows.value(0, 0);
}

TableInfo TableTabFixture::tableInfo(const QString &name, const QStringList &columns) const
{
    TableInfo info;
    info.ref = TableRef{QStringLiteral("public"), name};
    info.kind = TableKind::Table;
    for (const QString &column : columns)
        info.columns.append(ColumnInfo{column, QStringLiteral("text")});
    return info;
}

TableInfo TableTabFixture::catalogueTable(const QString &name)
{
    QList<SchemaGroup> schema;
    try {
        schema = TestTask::run(m_app->db().loadSchema());
    } catch (const std::exception &e) {
        ADD_FAILURE() << "cannot read the schema: " << e.what();
    }
    for (const SchemaGroup &group : schema) {
        for (const TableInfo &table : group.tables) {
            if (table.ref == TableRef{QStringLiteral("public"), name})
                return table;
        }
    }
    ADD_FAILURE() << "public." << name.toStdString() << " is not in the schema";
    return tableInfo(name, {});
}

const QStringList TableTabFixture::itemColumns{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note")};

void TableTabFixture::createItems()
{
    exec(QStringLiteral("CREATE TABLE public.items (id integer PRIMARY KEY, name text, note text)"));
    // lpad keeps names in id order when they are sorted as text, so item 0009 comes before item
    // 0010. g % 10 = 0 gives ids 10, 20, … a NULL note, and ORDER BY random() stores the rows
    // unsorted.
    exec(QStringLiteral("INSERT INTO public.items SELECT g, 'item ' || lpad(g::text, 4, '0'), "
                        "CASE WHEN g % 10 = 0 THEN NULL ELSE 'n' || g END "
                        "FROM generate_series(1, 1234) g ORDER BY random()"));
}

std::shared_ptr<TableTabModel> TableTabFixture::openLoaded(const QString &name, const QStringList &columns)
{
    return openLoaded(tableInfo(name, columns));
}

std::shared_ptr<TableTabModel> TableTabFixture::openLoaded(const TableInfo &table)
{
    auto model = std::make_shared<TableTabModel>(m_app.get(), table);
    model->initialLoad();
    // The first page is asked for once both key lookups have ended.
    const bool loaded = waitFor([&] { return !model->sqlText().isEmpty() && !model->isLoading(); });
    EXPECT_TRUE(loaded) << "first load of " << table.ref.name.toStdString() << " did not end";
    return model;
}

bool TableTabFixture::loadAll(TableTabModel &model)
{
    while (!model.reachedEnd()) {
        model.loadMore();
        if (!settle(model))
            return false;
    }
    return true;
}

bool TableTabFixture::settle(const TableTabModel &model, int timeoutMS)
{
    return waitFor(
        [&] {
            // All four must be idle at once, because a load that ends can still leave a queued
            // reload that starts next. Checking isLoading alone could return between the two.
            return !model.isLoading() && !model.isCommitting() && !model.structure()->isApplyingStructure()
                && !model.reloadQueued();
        },
        timeoutMS);
}

bool TableTabFixture::waitFor(const std::function<bool()> &predicate, int timeoutMS)
{
    return QTest::qWaitFor(predicate, timeoutMS);
}

std::unique_ptr<ConnectionHold> TableTabFixture::holdConnection()
{
    return std::make_unique<ConnectionHold>(m_app->db(), m_config);
}

QList<HistoryStore::Entry> TableTabFixture::history(int limit)
{
    return m_app->history().search(QString(), limit);
}
