#pragma once

// Shared by the table tab's widget tests: a fresh database on the test
// server, an application state connected to it (schema loaded), and a shown
// window hosting the table tab view of one opened table.

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "services/sql/SQLBuilder.h"
#include "support/PgTestServer.h"
#include "support/WaitUntil.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/tabletab/TableTabView.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tabletab_test {

using test_support::waitUntil;

class TableTabViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TVR_REQUIRE_PG();
        ASSERT_TRUE(m_folder.isValid());
        QStandardPaths::setTestModeEnabled(true);
        m_database = std::make_unique<ScratchDatabase>(setupSql(), databaseOptions());
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(m_folder.filePath(QStringLiteral("prefs.json")));
        services.store = std::make_unique<ConnectionStore>(m_folder.filePath(QStringLiteral("connections.json")));
        services.history = std::make_unique<HistoryStore>(m_folder.filePath(QStringLiteral("history.sqlite")));
        m_app = std::make_unique<AppState>(std::move(services));
        m_app->connect(m_database->config(), QString());
        ASSERT_TRUE(waitUntil([this] { return m_app->stage() == AppState::Stage::Browsing && !m_app->schemaLoading(); }))
            << (m_app->connectionError() ? m_app->connectionError()->en.toStdString() : std::string());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 700);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        m_view = nullptr;
        m_window.reset();
        if (m_app)
            m_app->db().disconnect();
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_database.reset();
    }

    // The tables every test of the folder starts with: "items" (600 rows,
    // key id), "notes" (no key), a view over items, and "owners" referenced
    // by items.owner_id.
    virtual QString setupSql() const
    {
        return QStringLiteral(
            "CREATE TABLE owners (id int PRIMARY KEY, name text);"
            "INSERT INTO owners VALUES (1, 'ann'), (2, 'bob');"
            "CREATE TABLE items (id int PRIMARY KEY, name text, qty int, owner_id int REFERENCES owners(id));"
            "INSERT INTO items SELECT g, 'item ' || g, g % 7, 1 + g % 2 FROM generate_series(1, 600) g;"
            "CREATE TABLE notes (body text);"
            "INSERT INTO notes VALUES ('first'), ('second');"
            "CREATE VIEW item_names AS SELECT id, name FROM items;");
    }

    // What follows CREATE DATABASE name (an encoding, for example).
    virtual QString databaseOptions() const { return {}; }

    std::optional<TableInfo> findTable(const QString &name) const
    {
        for (const SchemaGroup &group : m_app->schema()) {
            for (const TableInfo &table : group.tables) {
                if (table.ref.name == name)
                    return table;
            }
        }
        return std::nullopt;
    }

    // Opens the table through the application state, waits for its first
    // page and shows its view.
    TableTabView *open(const QString &name)
    {
        const std::optional<TableInfo> table = findTable(name);
        EXPECT_TRUE(table.has_value()) << name.toStdString() << " is not in the schema";
        return table ? open(*table) : nullptr;
    }

    // The same for a relation given by hand (one the schema tree does not
    // list, such as a materialized view).
    TableTabView *open(const TableInfo &table)
    {
        m_app->openTable(table, TablePage::Data);
        m_model = m_app->selectedTab()->sharedTableModel();
        EXPECT_TRUE(settle()) << "the first page of " << table.ref.name.toStdString() << " did not arrive";
        m_view = new TableTabView(m_app.get(), m_model, m_window.get());
        m_window->layout()->addWidget(m_view);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        return m_view;
    }

    // Waits until the model runs nothing and has loaded its rows.
    bool settle(int timeoutMS = 20000)
    {
        return waitUntil(
            [this] {
                return !m_model->sqlText().isEmpty() && !m_model->isLoading() && !m_model->isCommitting()
                    && !m_model->reloadQueued();
            },
            timeoutMS);
    }

    QString scalar(const QString &sql) const { return m_database->scalar(sql); }

    QTemporaryDir m_folder;
    std::unique_ptr<ScratchDatabase> m_database;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<TableTabModel> m_model;
    TableTabView *m_view = nullptr;
};

} // namespace tabletab_test
