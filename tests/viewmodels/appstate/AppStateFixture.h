#pragma once

// Shared by the application-state and query-tab tests: a private folder for
// the local stores, a throwaway database on the test server, and helpers to
// wait for the state's coroutines.

#include "support/WaitUntil.h"
#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"

#include "support/RunTask.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace appstate_test {

inline bool haveServer()
{
    return !qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST");
}

// The test server's trust superuser on the given database.
inline ConnectionConfig serverConfig(const QString &database = QStringLiteral("postgres"))
{
    ConnectionConfig config;
    config.host = qEnvironmentVariable("TVR_TEST_PGHOST");
    config.port = qEnvironmentVariable("TVR_TEST_PGPORT").toLongLong();
    config.username = qEnvironmentVariable("TVR_TEST_PGUSER");
    config.database = database;
    return config;
}

using test_support::waitUntil;

template<typename T>
T await(QCoro::Task<T> task)
{
    return TestTask::run(std::move(task));
}

// Runs SQL as the superuser on its own connection.
inline void runAdmin(const QString &database, const QStringList &statements)
{
    DatabaseService admin;
    await(admin.connect(serverConfig(database), QString()));
    for (const QString &sql : statements)
        await(admin.execute(sql));
    admin.disconnect();
}

// A database of its own for one test, dropped (connections and all) at the
// end.
class ScratchDatabase
{
public:
    explicit ScratchDatabase(const QStringList &setup = {})
        : m_name(QStringLiteral("tvr_app_") + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
        runAdmin(QStringLiteral("postgres"), {QStringLiteral("CREATE DATABASE %1").arg(m_name)});
        if (!setup.isEmpty())
            runAdmin(m_name, setup);
    }
    ~ScratchDatabase()
    {
        try {
            runAdmin(QStringLiteral("postgres"), {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name)});
        } catch (...) {
        }
    }
    const QString &name() const { return m_name; }
    ConnectionConfig config() const { return serverConfig(m_name); }

private:
    QString m_name;
};

// The local stores in a temporary folder; the database service is the real
// one unless a test hands in another.
inline AppState::Services servicesIn(const QTemporaryDir &folder)
{
    AppState::Services services;
    services.preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("preferences.json")));
    services.store = std::make_unique<ConnectionStore>(folder.filePath(QStringLiteral("connections.json")));
    services.history = std::make_unique<HistoryStore>(folder.filePath(QStringLiteral("history.sqlite")));
    return services;
}

// An application state over a temporary folder.
class AppStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_app = std::make_unique<AppState>(servicesIn(m_folder));
    }
    void TearDown() override
    {
        m_app.reset();
        // Let detached coroutines and deferred deletes finish.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    AppState &app() { return *m_app; }

    // Connects and waits for the outcome; true when browsing.
    bool connectAndWait(const ConnectionConfig &config, const QString &password = {})
    {
        m_app->connect(config, password);
        if (!waitUntil([this] { return !m_app->schemaLoading(); }))
            return false;
        return m_app->stage() == AppState::Stage::Browsing;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<AppState> m_app;
};

} // namespace appstate_test
