#pragma once

#include "models/TavruneError.h"
#include "services/db/DatabaseError.h"
#include "services/db/DatabaseService.h"
#include "services/text/ValueRenderer.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <optional>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// Runs a task to its end (a nested event loop) and returns the readable text
// of its error, or no value when it succeeded.
template<typename T>
std::optional<QString> errorOf(QCoro::Task<T> task)
{
    try {
        TestTask::run(std::move(task));
    } catch (const std::exception &e) {
        return DatabaseService::readableMessage(e);
    }
    return std::nullopt;
}

// The TavruneError a task ended with (fails the test when it ended otherwise).
template<typename T>
std::optional<TavruneError> tavruneErrorOf(QCoro::Task<T> task)
{
    try {
        TestTask::run(std::move(task));
    } catch (const TavruneError &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not a TavruneError: " << e.what();
    }
    return std::nullopt;
}

// The DatabaseError a task ended with (fails the test when it ended otherwise).
template<typename T>
std::optional<DatabaseError> databaseErrorOf(QCoro::Task<T> task)
{
    try {
        TestTask::run(std::move(task));
    } catch (const DatabaseError &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not a DatabaseError: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the task succeeded";
    return std::nullopt;
}

// The SQLSTATE a task failed with; empty when it failed without one.
template<typename T>
QString sqlStateOf(QCoro::Task<T> task)
{
    const auto error = databaseErrorOf(std::move(task));
    return error ? error->sqlState() : QStringLiteral("(no DatabaseError)");
}

// The text a cell shows (its type's form of the server's text).
inline OptionalText cellText(const QueryResult &result, qsizetype row, int column)
{
    return ValueRenderer::displayValue(result.rows, row, column, result.typeOid(column));
}

// A connected service on a fresh scratch database.
class ConnectedDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PgTestServer::available())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set; start a server with scripts/pg-cluster.sh";
        m_scratch.emplace(setupSql());
        TestTask::run(db.connect(m_scratch->config(), QString()));
        ASSERT_TRUE(db.isConnected());
    }

    virtual QString setupSql() const { return {}; }

    QueryResult run(const QString &sql) { return TestTask::run(db.execute(sql)); }
    ScratchDatabase &scratch() { return *m_scratch; }

    std::optional<ScratchDatabase> m_scratch;
    DatabaseService db;
};
