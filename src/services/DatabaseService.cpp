/*
 * Exposes the database operations as coroutine tasks. In the code shown, connect throws an Other
 * DatabaseError and the query and schema operations throw TavruneError::notConnected, while
 * cancelling and disconnecting do nothing. readableMessage turns a caught exception into display
 * text, and isConnected reports whether a connection object is held.
 */
#include "services/DatabaseService.h"

#include "services/DatabaseError.h"

DatabaseService::DatabaseService(QObject *parent)
    : QObject(parent)
{
}

DatabaseService::~DatabaseService() = default;

QCoro::Task<void> DatabaseService::connect(ConnectionConfig, QString)
{
    // The throw happens inside the coroutine body, so callers meet it when they await the task
    // rather than when they call.
    throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("not implemented yet"));
    co_return;
}

QCoro::Task<void> DatabaseService::cancelCurrentQuery() { co_return; }

void DatabaseService::disconnect() {}

QCoro::Task<QueryResult> DatabaseService::execute(QString, SqlOrigin)
{
    throw TavruneError::notConnected();
    co_return QueryResult{};
}

QCoro::Task<void> DatabaseService::executeInTransaction(QStringList, TransactionOptions)
{
    throw TavruneError::notConnected();
    co_return;
}

QCoro::Task<QStringList> DatabaseService::listDatabases()
{
    throw TavruneError::notConnected();
    co_return QStringList{};
}

QCoro::Task<QList<SchemaGroup>> DatabaseService::loadSchema()
{
    throw TavruneError::notConnected();
    co_return QList<SchemaGroup>{};
}

QCoro::Task<QStringList> DatabaseService::primaryKeyColumns(TableRef)
{
    throw TavruneError::notConnected();
    co_return QStringList{};
}

QCoro::Task<QHash<QString, FKTarget>> DatabaseService::foreignKeys(TableRef)
{
    throw TavruneError::notConnected();
    co_return QHash<QString, FKTarget>{};
}

QCoro::Task<StructureInfo> DatabaseService::tableStructure(TableRef)
{
    throw TavruneError::notConnected();
    co_return StructureInfo{};
}

QString DatabaseService::readableMessage(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// error must not be null. The exception is rethrown to learn its type: std::exception subclasses
// give their what() text read as UTF-8, and anything else gives a fixed text.
QString DatabaseService::readableMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return readableMessage(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool DatabaseService::isConnected() const { return m_connection != nullptr; }
