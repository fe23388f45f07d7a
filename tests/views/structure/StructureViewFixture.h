#pragma once

// Shared by the structure view tests: an application state connected to a
// throwaway database of the test server, a shown window to host the view,
// and helpers to open a table tab on a page and wait for its structure.

#include "../../viewmodels/appstate/AppStateFixture.h"

#include "support/PgTestServer.h"
#include "viewmodels/TableTabModel.h"
#include "views/structure/TableStructureView.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace structure_test {

using appstate_test::waitUntil;

class StructureViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TVR_REQUIRE_PG();
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(m_folder.isValid());
        m_app = std::make_unique<AppState>(appstate_test::servicesIn(m_folder));
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 600);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        m_window.reset();
        m_models.clear();
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_database.reset();
    }

    // A scratch database set up with the statements, and the application
    // connected to it (schema tree loaded).
    void openDatabase(const QStringList &setup)
    {
        m_database = std::make_unique<appstate_test::ScratchDatabase>(setup);
        m_app->connect(m_database->config(), QString());
        ASSERT_TRUE(waitUntil([this] { return !m_app->schemaLoading(); }));
        ASSERT_EQ(m_app->stage(), AppState::Stage::Browsing);
    }

    // The schema tree's entry for public.<name>; a bare table entry when the
    // tree does not list it.
    TableInfo tableInfo(const QString &name) const
    {
        for (const SchemaGroup &group : m_app->schema()) {
            for (const TableInfo &table : group.tables) {
                if (group.name == QStringLiteral("public") && table.ref.name == name)
                    return table;
            }
        }
        TableInfo table;
        table.ref = { QStringLiteral("public"), name };
        return table;
    }

    std::shared_ptr<TableTabModel> tab(const QString &name, TablePage page)
    {
        auto model = std::make_shared<TableTabModel>(m_app.get(), tableInfo(name));
        model->setPage(page);
        m_models.push_back(model);
        return model;
    }

    TableStructureView *showView(const std::shared_ptr<TableTabModel> &model)
    {
        auto *view = new TableStructureView(m_app.get(), model, m_window.get());
        m_window->layout()->addWidget(view);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return view;
    }

    // A view on the page with the structure loaded and shown.
    TableStructureView *openLoaded(const QString &name, TablePage page)
    {
        auto model = tab(name, page);
        TableStructureView *view = showView(model);
        EXPECT_TRUE(waitUntil([&] { return model->structure()->structure().has_value(); }));
        return view;
    }

    static QStringList stagedSQL(const TableTabModel &model)
    {
        QStringList sql;
        for (const StructureChange &change : model.structure()->structureChanges())
            sql << change.sql;
        return sql;
    }

    static bool applied(const TableTabModel &model)
    {
        return waitUntil([&] { return !model.structure()->isApplyingStructure(); });
    }

    // One cell read on a connection of its own.
    OptionalText scalar(const QString &sql) const
    {
        DatabaseService reader;
        appstate_test::await(reader.connect(m_database->config(), QString()));
        const QueryResult result = appstate_test::await(reader.execute(sql));
        reader.disconnect();
        if (result.rows.rowCount() < 1 || result.rows.columnCount() < 1)
            return std::nullopt;
        return result.rows.value(0, 0);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<appstate_test::ScratchDatabase> m_database;
    std::vector<std::shared_ptr<TableTabModel>> m_models;
};

} // namespace structure_test
