/*
 * Implements the service's operations on the GUI thread by wrapping each piece of work in a
 * closure that a PgConnection runs on its own worker thread against a PgSession. connect() opens a
 * fresh connection and, on resuming, compares m_generation with the value it took; connect() and
 * disconnect() both raise that counter, so a connect that has been overtaken discards what it
 * opened. execute() and executeInTransaction() keep their own shared_ptr to the connection across
 * the await. After resuming, they hand the session's snapshot to UserSession through
 * noteSession(), but only while that connection is still the open one. The catalogue reads run
 * fixed SQL through execute() and turn its text cells into model types. The static helpers rethrow
 * an exception_ptr to reach the TavruneError or DatabaseError inside it.
 */
#include "services/db/DatabaseService.h"

#include "services/db/CatalogueRows.h"
#include "services/db/DatabaseError.h"
#include "services/db/PgConnection.h"
#include "services/db/ReadingSessions.h"
#include "services/db/TableStructureReader.h"
#include "services/db/UserSession.h"
#include "services/sql/SQLBuilder.h"
#include "services/sql/SQLTokenizer.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <map>

using CatalogueRows::cell;
using CatalogueRows::firstColumnTexts;
using CatalogueRows::tableLiteral;

namespace {

// Thrown before anything is queued, so a text holding U+0000 never reaches the worker thread or
// the server.
const InterfaceText kNulRefused{
    QStringLiteral("The statement contains a NUL character (U+0000), which PostgreSQL cannot accept; nothing was sent"),
    QStringLiteral("语句包含 NUL 字符 (U+0000)，PostgreSQL 无法接受，未发送")};

// Thrown by a connect() whose generation no longer matches when it resumes, because a newer
// connect() or a disconnect() came in meanwhile.
const InterfaceText kConnectOvertaken{QStringLiteral("The connection attempt was cancelled by a newer one"),
                                      QStringLiteral("连接尝试已被新的连接取消")};

// Checks the UTF-16 text for a zero code unit anywhere, including at its end.
bool holdsNul(const QString &text) { return text.contains(QChar(0)); }

// From information_schema's is_generated and identity_generation.
ColumnGeneration generationOf(const std::optional<QString> &isGenerated, const std::optional<QString> &identity)
{
    // The order of the checks matters: a column whose is_generated is ALWAYS counts as Stored
    // whatever its identity says. An empty optional (SQL NULL) never equals a string, so NULL in
    // both cells gives None.
    if (isGenerated == QStringLiteral("ALWAYS"))
        return ColumnGeneration::Stored;
    if (identity == QStringLiteral("ALWAYS"))
        return ColumnGeneration::IdentityAlways;
    if (identity == QStringLiteral("BY DEFAULT"))
        return ColumnGeneration::IdentityByDefault;
    return ColumnGeneration::None;
}

// The server version that brought range scans over tuple ids.
constexpr int kTidRangeScansSince = 140000;

} // namespace

// ReadingSessions is owned through the unique_ptr; UserSession is a QObject child, so Qt deletes
// it along with this object.
DatabaseService::DatabaseService(QObject *parent)
    : QObject(parent)
    , m_readingSessions(std::make_unique<ReadingSessions>())
    , m_userSession(new UserSession(this))
{
}

DatabaseService::~DatabaseService()
{
    // Dropping the reading sessions' settings first, then closing the pending attempt and the open
    // connection, means no worker's queue listener (which captures this) fires on a half-destroyed
    // object.
    m_readingSessions->setSettings(std::nullopt);
    if (m_connecting)
        m_connecting->close();
    if (m_connection)
        m_connection->close();
}

QCoro::Task<void> DatabaseService::connect(ConnectionConfig config, QString password)
{
    // disconnect() closes any previous connection and raises the generation. The increment below
    // then takes a fresh one: from 4, disconnect makes it 5 and this connect owns 6.
    disconnect();
    const quint64 generation = ++m_generation;
    // The user-session model is reset under the new generation before the attempt, so nothing from
    // the old session is taken in later.
    m_userSession->reset(generation);
    // Built before anything starts, so a setting holding U+0000 fails here.
    const PgConnectSettings settings = PgConnectSettings::from(config, password);

    auto connection = newConnection();
    // Kept in m_connecting so that a disconnect() during the attempt can close this connection.
    m_connecting = connection;
    // Captures the settings by value because the closure runs on the worker thread after this
    // frame is suspended.
    std::function<bool(PgSession &)> work = [settings](PgSession &session) {
        session.connect(settings);
        session.trackUser();
        return true;
    };
    auto future = connection->submit(work);
    // The service may be destroyed while the coroutine is suspended; the QPointer turns null then,
    // and the code below checks it before touching members.
    QPointer<DatabaseService> self(this);
    const auto outcome = co_await future;

    // Overtaken: this attempt closes its own connection. It clears m_connecting only if that still
    // holds this connection, since a newer connect() may already have stored its own there.
    if (!self || self->m_generation != generation) {
        connection->close();
        if (self && self->m_connecting == connection)
            self->m_connecting.reset();
        throw DatabaseError(DatabaseError::Kind::Other, kConnectOvertaken);
    }
    m_connecting.reset();
    // On failure the worker's DatabaseError is rethrown unchanged; the service stays disconnected,
    // as disconnect() already ran at the start.
    if (outcome->error) {
        connection->close();
        throw *outcome->error;
    }
    m_connection = std::move(connection);
    // The snapshot listener is bound to this generation, so reports from it can be told apart from
    // those of a later connection.
    m_connection->setSnapshotListener(m_userSession->listener(generation));
    // The server's bound on a reading left idle leaves the reading's own
    // bound time to act first.
    m_readingSessions->setSettings(settings, m_readingIdleBound + std::chrono::seconds(30));
    // The active settings are stored only after success, so a failed attempt leaves activeConfig()
    // empty.
    m_activeConfig = std::move(config);
    m_activePassword = std::move(password);
    m_userSession->open(generation, m_activeConfig->database, m_connection->userSnapshot());
    Q_EMIT connectionChanged();
}

QCoro::Task<void> DatabaseService::cancelCurrentQuery()
{
    // Goes to the open connection whatever owner's statement is running; the co_return makes this
    // function a coroutine even though it does not await.
    if (m_connection)
        m_connection->stopRunning();
    co_return;
}

std::shared_ptr<PgConnection> DatabaseService::newConnection()
{
    auto connection = std::make_shared<PgConnection>();
    // The connection is closed (its worker joined, or left to end without
    // starting another job) before this object goes.
    connection->setQueueListener(
        [this] { QMetaObject::invokeMethod(this, &DatabaseService::workChanged, Qt::QueuedConnection); });
    return connection;
}

void DatabaseService::nameOwner(StatementOwner owner, WorkLabel label)
{
    // Owner 0 means nobody and is never stored, so labelFor() cannot match it.
    if (owner != 0)
        m_ownerLabels.insert(owner, std::move(label));
}

void DatabaseService::forgetOwner(StatementOwner owner)
{
    m_ownerLabels.remove(owner);
}

WorkLabel DatabaseService::labelFor(SqlOrigin origin, StatementOwner owner) const
{
    // A name wins only for a nonzero owner. Otherwise the origin decides: an unnamed Generated
    // statement with owner 7 reads as Reading, one with owner 0 as Catalogue.
    if (const auto it = m_ownerLabels.constFind(owner); owner != 0 && it != m_ownerLabels.cend())
        return *it;
    if (origin == SqlOrigin::User)
        return WorkLabel{WorkLabel::Kind::Statement, {}};
    return WorkLabel{owner != 0 ? WorkLabel::Kind::Reading : WorkLabel::Kind::Catalogue, {}};
}

std::optional<WorkLabel> DatabaseService::waitingBehind(StatementOwner owner) const
{
    // Without a connection nothing can be waiting, so the answer is nothing.
    return m_connection ? m_connection->waitingBehind(owner) : std::nullopt;
}

StatementOwner DatabaseService::newOwner()
{
    // One counter is shared by every instance and thread; the pre-increment makes the first owner
    // 1, leaving 0 for nobody.
    static std::atomic<StatementOwner> next{0};
    return ++next;
}

void DatabaseService::stop(StatementOwner owner)
{
    // An owner's statements may sit on the main connection or in a reading session, so the stop
    // goes to both.
    if (m_connection)
        m_connection->stop(owner);
    m_readingSessions->stop(owner);
}

void DatabaseService::prepareReading()
{
    if (m_connection)
        m_readingSessions->prepare();
}

void DatabaseService::disconnect()
{
    // Raised first, so a connect() suspended in its attempt sees the mismatch when it resumes.
    ++m_generation;
    // connectionChanged() is emitted only when an open connection was closed, not when only an
    // attempt was pending.
    const bool wasOpen = m_connection != nullptr;
    if (m_connecting) {
        m_connecting->close();
        m_connecting.reset();
    }
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
    m_readingSessions->setSettings(std::nullopt);
    // The carried settings belonged to the closed session; a reading must not take them over into
    // another one.
    m_carried.reset();
    m_activeConfig.reset();
    m_activePassword.clear();
    m_userSession->reset(m_generation);
    if (wasOpen)
        Q_EMIT connectionChanged();
}

void DatabaseService::noteSession(const std::shared_ptr<PgConnection> &connection)
{
    // After an await the connection may have been replaced; a snapshot of an old one must not
    // overwrite the current model.
    if (connection && connection == m_connection)
        m_userSession->apply(m_generation, connection->userSnapshot());
}

QCoro::Task<QueryResult> DatabaseService::execute(QString sql, SqlOrigin origin, StatementOwner owner)
{
    if (!m_connection)
        throw TavruneError::notConnected();
    if (holdsNul(sql))
        throw TavruneError::message(kNulRefused);
    // The server's answer to a text of only comments is an empty result; it
    // is not asked, so such a text also stands inside a failed transaction
    // (where the server would refuse even an empty query).
    if (SQLTokenizer::holdsOnlyComments(sql))
        co_return QueryResult{};
    // The job keeps its own hold on the connection; a disconnect meanwhile
    // fails it with the "connection closed" error.
    const std::shared_ptr<PgConnection> connection = m_connection;
    // A user's statement may change session settings, so the settings last read for readings are
    // dropped and the count moves on. A reading of them that began before this statement is then
    // not kept.
    if (origin == SqlOrigin::User) {
        ++m_userStatements;
        m_carried.reset();
    }
    // The text is converted to UTF-8 on the GUI thread and the bytes are captured by value for the
    // worker.
    std::function<QueryResult(PgSession &)> work = [text = sql.toUtf8(), origin](PgSession &session) {
        // The flag tells the session whether this statement is the user's, the one that may learn
        // of a transaction lost with the session.
        session.reviveIfLost(origin == SqlOrigin::User);
        if (origin == SqlOrigin::User)
            return session.runStatement(text);
        // Only Generated text is checked against the session's settings before it is run;
        // Catalogue text is sent as it is.
        if (origin == SqlOrigin::Generated)
            session.requireGeneratedForm();
        return session.runOwn(text);
    };
    auto future = connection->submit(work, owner, labelFor(origin, owner));
    QPointer<DatabaseService> self(this);
    const auto outcome = co_await future;
    // The session is noted before an error is rethrown, so the model sees the session as the
    // failed job left it.
    if (self)
        self->noteSession(connection);
    if (outcome->error)
        throw *outcome->error;
    co_return std::move(outcome->value);
}

QCoro::Task<BatchOutcome> DatabaseService::executeInTransaction(QStringList statements, TransactionOptions options)
{
    // An empty list succeeds before the connection check, so it succeeds even while disconnected.
    if (statements.isEmpty())
        co_return BatchEnd::Committed;
    if (!m_connection)
        throw TavruneError::notConnected();
    // Every statement is checked before any is queued, so a NUL in the last one sends none of the
    // batch.
    for (const QString &statement : statements)
        if (holdsNul(statement))
            throw TavruneError::message(kNulRefused);
    const std::shared_ptr<PgConnection> connection = m_connection;
    // A trigger may change a setting for the session.
    m_carried.reset();
    // Told on the worker thread, heard on this one.
    std::function<void()> commitSent;
    if (options.commitSent) {
        // The callback sits behind a shared_ptr so that the closure copied to the worker and the
        // closure posted back share one instance. It runs on the application object's thread, and
        // is skipped when no application exists.
        auto notify = std::make_shared<const std::function<void()>>(std::move(options.commitSent));
        commitSent = [notify] {
            if (QCoreApplication *application = QCoreApplication::instance())
                QMetaObject::invokeMethod(application, [notify] { (*notify)(); }, Qt::QueuedConnection);
        };
    }
    // Copied out of options so that the worker's closure owns its own data.
    const QSet<int> exactlyOneRow = options.exactlyOneRow;
    const bool generated = options.origin == SqlOrigin::Generated;
    std::function<BatchOutcome(PgSession &)> work = [statements, exactlyOneRow, generated,
                                                     commitSent](PgSession &session) {
        // false: a batch never counts as the user's statement when a lost session is revived.
        session.reviveIfLost(false);
        if (generated)
            session.requireGeneratedForm();
        return session.runTransaction(statements, exactlyOneRow, generated, commitSent);
    };
    auto future = connection->submit(work, options.owner, options.label);
    QPointer<DatabaseService> self(this);
    const auto outcome = co_await future;
    // As in execute(), the snapshot is taken whether the batch succeeded or failed.
    if (self)
        self->noteSession(connection);
    if (outcome->error)
        throw *outcome->error;
    co_return outcome->value;
}

// The database list and the schema tree carry no outside text (only fixed
// literals that read the same whatever standard_conforming_strings says), so
// they keep working while it is off; the reads below quote table names and
// are refused then.
QCoro::Task<QStringList> DatabaseService::listDatabases()
{
    // Lists only databases that accept connections and are not templates, in the server's name
    // order.
    const QueryResult result = co_await execute(QStringLiteral("SELECT datname FROM pg_database\n"
                                                               "WHERE datallowconn AND NOT datistemplate\n"
                                                               "ORDER BY datname"),
                                                SqlOrigin::Catalogue);
    co_return firstColumnTexts(result.rows);
}

QCoro::Task<QList<SchemaGroup>> DatabaseService::loadSchema()
{
    const QueryResult result = co_await execute(
        QStringLiteral("SELECT c.table_schema, c.table_name, c.column_name, c.data_type, t.table_type,\n"
                       "       c.is_generated, c.identity_generation\n"
                       "FROM information_schema.columns c\n"
                       "JOIN information_schema.tables t\n"
                       "  ON t.table_schema = c.table_schema AND t.table_name = c.table_name\n"
                       "WHERE t.table_type IN ('BASE TABLE', 'VIEW', 'FOREIGN')\n"
                       "  AND c.table_schema NOT IN ('pg_catalog', 'information_schema')\n"
                       "ORDER BY c.table_schema, c.table_name, c.ordinal_position"),
        SqlOrigin::Catalogue);

    // Schemas sorted by code point (QString's operator< compares UTF-16 code
    // units, which orders supplementary characters differently, so compare
    // the UTF-32 form).
    struct ByCodePoint
    {
        // For example, U+FF5E (one code unit 0xFF5E) sorts before U+1F600 here, whereas a UTF-16
        // comparison puts the surrogate 0xD83D first.
        bool operator()(const QString &a, const QString &b) const { return a.toUcs4() < b.toUcs4(); }
    };
    // order keeps tables as first met, which is the server's ORDER BY table_name within a schema;
    // the hash only looks columns up by table.
    struct SchemaTables
    {
        QStringList order;
        QHash<QString, QList<ColumnInfo>> columns;
    };
    std::map<QString, SchemaTables, ByCodePoint> schemas;
    QHash<QString, TableKind> kinds;

    const ResultRows &rows = result.rows;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const auto schema = cell(rows, r, 0);
        const auto table = cell(rows, r, 1);
        const auto column = cell(rows, r, 2);
        // A row with NULL in schema, table or column name cannot be placed and is skipped.
        if (!schema || !table || !column)
            continue;
        const QString dataType = cell(rows, r, 3).value_or(QString());
        const auto tableType = cell(rows, r, 4);
        // Any table_type other than VIEW or FOREIGN (the query allows BASE TABLE as well) stays
        // Table.
        TableKind kind = TableKind::Table;
        if (tableType == QStringLiteral("VIEW"))
            kind = TableKind::View;
        else if (tableType == QStringLiteral("FOREIGN"))
            kind = TableKind::Foreign;
        kinds.insert(*schema + QLatin1Char('.') + *table, kind);
        // operator[] creates the schema's group the first time the schema appears.
        SchemaTables &group = schemas[*schema];
        auto it = group.columns.find(*table);
        if (it == group.columns.end()) {
            it = group.columns.insert(*table, {});
            group.order << *table;
        }
        // Columns are appended in ordinal_position order, as the query sorts them.
        it->append(ColumnInfo{*column, dataType, generationOf(cell(rows, r, 5), cell(rows, r, 6))});
    }

    QList<SchemaGroup> out;
    // The map yields schemas in code-point order; tables keep the order recorded above.
    for (const auto &[schema, group] : schemas) {
        SchemaGroup g;
        g.name = schema;
        for (const QString &table : group.order) {
            TableInfo info;
            info.ref = TableRef{schema, table};
            info.kind = kinds.value(schema + QLatin1Char('.') + table, TableKind::Table);
            info.columns = group.columns.value(table);
            g.tables << info;
        }
        out << g;
    }
    co_return out;
}

// Submitted directly rather than through execute(): no owner, no label, and no session snapshot is
// taken afterwards.
QCoro::Task<int> DatabaseService::serverVersion()
{
    if (!m_connection)
        throw TavruneError::notConnected();
    std::function<int(PgSession &)> work = [](PgSession &session) { return session.serverVersion(); };
    auto future = m_connection->submit(work);
    const auto outcome = co_await future;
    if (outcome->error)
        throw *outcome->error;
    co_return outcome->value;
}

QCoro::Task<QStringList> DatabaseService::primaryKeyColumns(TableRef table)
{
    // ORDER BY attnum gives the key's columns in table order, not key order; a table without a
    // primary key gives an empty list.
    const QueryResult result = co_await execute(
        QStringLiteral("SELECT a.attname\n"
                       "FROM pg_index i\n"
                       "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)\n"
                       "WHERE i.indrelid = ")
            + tableLiteral(table)
            + QStringLiteral("::regclass\n"
                             "  AND i.indisprimary\n"
                             "ORDER BY a.attnum"),
        SqlOrigin::Generated);
    co_return firstColumnTexts(result.rows);
}

QCoro::Task<QHash<QString, FKTarget>> DatabaseService::foreignKeys(TableRef table)
{
    // array_position pairs each referencing column with the same position in confkey. With conkey
    // {2,3} and confkey {1,4}, column 3 sits at position 2 and so maps to target column 4.
    const QueryResult result = co_await execute(
        QStringLiteral("SELECT a.attname, ns.nspname, cl.relname, af.attname\n"
                       "FROM pg_constraint c\n"
                       "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY(c.conkey)\n"
                       "JOIN pg_class cl ON cl.oid = c.confrelid\n"
                       "JOIN pg_namespace ns ON ns.oid = cl.relnamespace\n"
                       "JOIN pg_attribute af ON af.attrelid = c.confrelid\n"
                       " AND af.attnum = c.confkey[array_position(c.conkey, a.attnum)]\n"
                       "WHERE c.conrelid = ")
            + tableLiteral(table) + QStringLiteral("::regclass AND c.contype = 'f'"),
        SqlOrigin::Generated);
    QHash<QString, FKTarget> out;
    for (qsizetype r = 0; r < result.rows.rowCount(); ++r) {
        const auto column = cell(result.rows, r, 0);
        const auto schema = cell(result.rows, r, 1);
        const auto target = cell(result.rows, r, 2);
        const auto targetColumn = cell(result.rows, r, 3);
        if (column && schema && target && targetColumn)
            out.insert(*column, FKTarget{*schema, *target, *targetColumn});
    }
    co_return out;
}

QCoro::Task<LiteralTypes> DatabaseService::literalTypes(TableRef table)
{
    // System columns (attnum <= 0) and dropped columns are excluded; a domain counts when its base
    // type is composite.
    const QueryResult result = co_await execute(
        QStringLiteral("SELECT a.attname, tn.nspname, t.typname\n"
                       "FROM pg_attribute a\n"
                       "JOIN pg_type t ON t.oid = a.atttypid\n"
                       "JOIN pg_namespace tn ON tn.oid = t.typnamespace\n"
                       "LEFT JOIN pg_type b ON b.oid = t.typbasetype\n"
                       "WHERE a.attrelid = ")
            + tableLiteral(table)
            + QStringLiteral("::regclass AND a.attnum > 0 AND NOT a.attisdropped\n"
                             "  AND (t.typtype = 'c' OR b.typtype = 'c')"),
        SqlOrigin::Generated);
    LiteralTypes out;
    for (qsizetype r = 0; r < result.rows.rowCount(); ++r) {
        const auto column = cell(result.rows, r, 0);
        const auto schema = cell(result.rows, r, 1);
        const auto type = cell(result.rows, r, 2);
        if (column && schema && type)
            out.insert(*column, SQLBuilder::qualified(TableRef{*schema, *type}));
    }
    co_return out;
}

QCoro::Task<RowStorage> DatabaseService::rowStorage(TableRef table)
{
    // The relation and every table below it (partitions and inheritance
    // children, at any depth): all of them must keep their rows in a heap,
    // whose tuple ids a range scan reads in order (another table access
    // method may give tuple ids a meaning of its own; before 12 every table
    // is a heap, with no access method named).
    const QueryResult result = co_await execute(
        QStringLiteral("WITH RECURSIVE tree(oid) AS (\n"
                       "  SELECT ")
            + tableLiteral(table)
            + QStringLiteral("::regclass::oid\n"
                             "  UNION ALL\n"
                             "  SELECT i.inhrelid FROM pg_inherits i JOIN tree ON i.inhparent = tree.oid)\n"
                             "SELECT bool_and(c.relkind = 'p'\n"
                             "                OR (c.relkind IN ('r', 'm')\n"
                             "                    AND (c.relam = 0 OR c.relam IN (SELECT oid FROM pg_am\n"
                             "                                                    WHERE amname = 'heap')))),\n"
                             "       count(*) > 1,\n"
                             "       coalesce(max(CASE WHEN c.relkind IN ('r', 'm')\n"
                             "                         THEN pg_relation_size(c.oid) END), 0)\n"
                             "         / current_setting('block_size')::bigint,\n"
                             "       coalesce(sum(CASE WHEN c.relkind IN ('r', 'm') AND c.reltuples > 0\n"
                             "                         THEN c.reltuples END), 0),\n"
                             "       current_setting('server_version_num')::int\n"
                             "FROM tree JOIN pg_class c ON c.oid = tree.oid"),
        SqlOrigin::Generated);
    RowStorage out;
    // Without a row, the default RowStorage is returned.
    if (result.rows.rowCount() == 0)
        co_return out;
    // Booleans arrive as text "t" or "f"; NULL (an empty optional) counts as false.
    const auto isTrue = [](const std::optional<QString> &text) { return text == QStringLiteral("t"); };
    out.tupleIds = isTrue(cell(result.rows, 0, 0));
    out.severalTables = isTrue(cell(result.rows, 0, 1));
    // The largest single heap divided by block_size: 81920 bytes with 8192-byte blocks gives 10.
    out.blocks = cell(result.rows, 0, 2).value_or(QString()).toLongLong();
    // Only positive reltuples estimates are summed, over the plain and materialized relations of
    // the tree.
    out.countedRows = cell(result.rows, 0, 3).value_or(QString()).toDouble();
    // For example, server_version_num 130005 gives false and 140002 gives true.
    out.tidRangeScans = cell(result.rows, 0, 4).value_or(QString()).toInt() >= kTidRangeScansSince;
    co_return out;
}

QCoro::Task<StructureInfo> DatabaseService::tableStructure(TableRef table)
{
    // The reader receives this service and performs its own queries through it.
    return TableStructureReader::read(this, std::move(table));
}

InterfaceText DatabaseService::readableText(const std::exception &error)
{
    // TavruneError is tried first, then DatabaseError; anything else shows its what() text, the
    // same in both languages.
    if (const auto *own = dynamic_cast<const TavruneError *>(&error))
        return own->text();
    if (const auto *db = dynamic_cast<const DatabaseError *>(&error))
        return db->readable();
    return InterfaceText::same(QString::fromUtf8(error.what()));
}

InterfaceText DatabaseService::readableText(const std::exception_ptr &error)
{
    // A null pointer gives an empty text; an exception not derived from std::exception gives a
    // fixed sentence.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return readableText(e);
    } catch (...) {
        return { QStringLiteral("Unknown error"), QStringLiteral("未知错误") };
    }
}

bool DatabaseService::commitOutcomeUnknown(const std::exception_ptr &error)
{
    try {
        // A null pointer skips the rethrow and gives false; any exception other than DatabaseError
        // is swallowed by the catch-all.
        if (error)
            std::rethrow_exception(error);
    } catch (const DatabaseError &db) {
        return db.sqlState() == QLatin1String("08007");
    } catch (...) {
    }
    return false;
}

StatementMessages DatabaseService::messagesOf(const std::exception_ptr &error)
{
    try {
        // As above: only a DatabaseError carries messages, so every other case gives an empty set.
        if (error)
            std::rethrow_exception(error);
    } catch (const DatabaseError &db) {
        return db.messages();
    } catch (...) {
    }
    return {};
}

bool DatabaseService::isConnected() const { return m_connection != nullptr; }

std::optional<qint32> DatabaseService::backendPID() const
{
    // The process id comes from the connection's own state; nothing is sent to the server.
    return m_connection ? m_connection->backendPid() : std::nullopt;
}

SessionTransaction DatabaseService::transactionState() const
{
    return m_connection ? m_connection->transactionState() : SessionTransaction::None;
}

bool DatabaseService::isIdle() const
{
    // With no connection there is no job, so the service counts as idle.
    return !m_connection || m_connection->isIdle();
}
