#pragma once

// Shared by the main-window widget tests: an application state over a private
// folder, a shown top-level window to put a view in, and small helpers for
// waiting and hovering.

#include "services/stores/ConnectionStore.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Keychain.h"
#include "services/stores/Preferences.h"
#include "support/KeyringProbe.h"
#include "support/PgTestServer.h"
#include "support/WaitUntil.h"
#include "viewmodels/AppState.h"

#include <QApplication>
#include <QEnterEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mainwindow_test {

using test_support::waitUntil;

// A table of the schema tree with no columns.
inline TableInfo tableInfo(const QString &schema, const QString &name)
{
    TableInfo table;
    table.ref = { schema, name };
    return table;
}

// Sends the pointer into or out of a widget, as a hover would.
inline void hover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// An application state over a temporary folder and a window hosting the view
// under test.
class MainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Keeps the keychain's bookkeeping preferences away from the user's.
        QStandardPaths::setTestModeEnabled(true);
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_app = std::make_unique<AppState>(makeServices());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 640);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        m_window.reset();
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    AppState::Services makeServices()
    {
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(m_folder.filePath(QStringLiteral("preferences.json")));
        services.store = std::make_unique<ConnectionStore>(m_folder.filePath(QStringLiteral("connections.json")));
        services.history = std::make_unique<HistoryStore>(m_folder.filePath(QStringLiteral("history.sqlite")));
        return services;
    }

    // Puts the view into the window and shows it.
    template<typename View> View *show(View *view)
    {
        m_window->layout()->addWidget(view);
        view->show();
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return view;
    }

    bool connectAndWait(const ConnectionConfig &config, const QString &password = {})
    {
        m_app->connect(config, password);
        if (!waitUntil([this] { return !m_app->schemaLoading(); }))
            return false;
        return m_app->stage() == AppState::Stage::Browsing;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QWidget> m_window;
};

} // namespace mainwindow_test
