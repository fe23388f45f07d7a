#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "models/QueryResult.h"
#include "services/stores/HistoryStore.h"
#include "support/ConnectionHold.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A fresh database on the throwaway test server (TVR_TEST_PG*), an
// application state whose stores live in a temporary folder and whose
// database service is connected to that database, and helpers to build
// tables and wait for a table tab's work to end. Skips when no test server
// is configured.
class TableTabFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Appended to the CREATE DATABASE of the fresh database (encoding, ...).
    virtual QString databaseOptions() const { return {}; }

    // Runs one statement on the application's connection; fails the test on
    // error.
    QueryResult exec(const QString &sql);
    // Runs one statement on a second connection of its own.
    void execElsewhere(const QString &sql);
    // The scalar text of a one-cell query.
    OptionalText scalar(const QString &sql);

    TableInfo tableInfo(const QString &name, const QStringList &columns) const;
    // public.<name> as the schema tree lists it (column types as the
    // catalogue names them); fails the test when it is not listed.
    TableInfo catalogueTable(const QString &name);
    // A table tab for public.<name> after its first load.
    std::shared_ptr<TableTabModel> openLoaded(const QString &name, const QStringList &columns);
    std::shared_ptr<TableTabModel> openLoaded(const TableInfo &table);

    // public.items: 1,234 rows with ids 1..1234, written in random order so
    // that only an ORDER BY gives them back sorted; every tenth note is NULL.
    static const QStringList itemColumns;
    void createItems();
    // A table tab for public.items after its first load.
    std::shared_ptr<TableTabModel> openItems() { return openLoaded(QStringLiteral("items"), itemColumns); }

    // Waits until the model runs nothing and has no reload queued.
    static bool settle(const TableTabModel &model, int timeoutMS = 20000);
    // Scrolls page after page (loadMore) until the end; false when a page
    // did not arrive.
    static bool loadAll(TableTabModel &model);
    static bool waitFor(const std::function<bool()> &predicate, int timeoutMS = 20000);

    QList<HistoryStore::Entry> history(int limit = 20);

    // Holds the application's connection (see ConnectionHold).
    std::unique_ptr<ConnectionHold> holdConnection();

    QTemporaryDir m_dir;
    ConnectionConfig m_config;
    QString m_database;
    std::unique_ptr<AppState> m_app;
};
