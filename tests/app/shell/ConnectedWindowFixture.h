#pragma once

// The application's own window connected to a scratch database, with a query
// tab (the one connecting opens) and a table tab of public.items.

#include "app/TavruneApp.h"
#include "support/PgTestServer.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"

#include "ShellTestSupport.h"

#include <QApplication>
#include <QMainWindow>

class ConnectedWindowTest : public TemporaryHome
{
protected:
    // The scratch database's tables; items is opened.
    virtual QString setupSql() const
    {
        return QStringLiteral("CREATE TABLE items (id integer PRIMARY KEY, name text);"
                              "INSERT INTO items SELECT g, 'item ' || g FROM generate_series(1, 40) g;");
    }

    void SetUp() override
    {
        TemporaryHome::SetUp();
        TVR_REQUIRE_PG();
        m_shell = std::make_unique<TavruneApp>();
        qApp->setQuitOnLastWindowClosed(false);
        m_shell->start();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
        m_database = std::make_unique<ScratchDatabase>(setupSql());
        app()->connect(m_database->config(), QString());
        ASSERT_TRUE(waitUntil(
            [&] { return app()->stage() == AppState::Stage::Browsing && !app()->schemaLoading(); }, 20000));
        m_queryTab = app()->selectedTabID();
        for (const SchemaGroup &group : app()->schema())
            for (const TableInfo &table : group.tables)
                if (table.ref.name == QStringLiteral("items"))
                    app()->openTable(table, TablePage::Data);
        ASSERT_NE(app()->selectedTabID(), m_queryTab);
        m_tableTab = app()->selectedTabID();
        m_table = app()->selectedTab()->sharedTableModel();
        ASSERT_TRUE(settle());
        ASSERT_GT(m_table->rows().rowCount(), 0);
    }
    void TearDown() override
    {
        m_table.reset();
        m_shell.reset();
        m_database.reset();
        TemporaryHome::TearDown();
    }

    QMainWindow *window() const { return m_shell->mainWindow(); }
    AppState *app() const { return m_shell->app(); }

    // Waits until the table tab has read its rows and runs nothing.
    bool settle() const
    {
        return waitUntil(
            [&] { return !m_table->sqlText().isEmpty() && !m_table->isLoading() && !m_table->reloadQueued(); },
            10000);
    }

    // The shown widget of that name and class in the main window.
    template<typename T>
    T *shown(const char *name) const
    {
        for (T *widget : window()->findChildren<T *>(QString::fromLatin1(name)))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }

    std::unique_ptr<TavruneApp> m_shell;
    std::unique_ptr<ScratchDatabase> m_database;
    std::shared_ptr<TableTabModel> m_table;
    QUuid m_queryTab;
    QUuid m_tableTab;
};
