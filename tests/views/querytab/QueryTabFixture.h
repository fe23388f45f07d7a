#pragma once

// Shared by the query tab's widget tests: an application state over a
// private folder, connected to a throwaway database on the test server, and
// the first query tab's view shown in a window.

#include "views/shell/MainWindowFixture.h"

#include "viewmodels/QueryTabModel.h"
#include "views/editor/SQLEditorView.h"
#include "views/querytab/QueryResultPane.h"
#include "views/querytab/QueryTabView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include <memory>

namespace querytab_test {

using mainwindow_test::waitUntil;

class QueryTabTest : public mainwindow_test::MainWindowTest
{
protected:
    // Connects to a fresh database holding setupSql and shows the first
    // query tab.
    void connectAndShow(const QString &setupSql = {})
    {
        m_database = std::make_unique<ScratchDatabase>(setupSql);
        ASSERT_TRUE(connectAndWait(m_database->config()));
        ASSERT_FALSE(m_app->tabs().isEmpty());
        m_model = m_app->tabs().first().sharedQueryModel();
        ASSERT_TRUE(m_model);
        m_view = show(new QueryTabView(m_app.get(), m_model));
    }

    void TearDown() override
    {
        m_window.reset();
        m_model.reset();
        m_app.reset();
        m_database.reset();
        MainWindowTest::TearDown();
    }

    template<typename T = QWidget> T *child(const char *name) const
    {
        T *found = m_view->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    SQLEditorView *editor() const { return child<SQLEditorView>("queryEditor"); }
    QueryResultPane *pane() const { return child<QueryResultPane>("resultPane"); }
    QString text(const char *label) const { return child<QLabel>(label)->text(); }
    bool shown(const char *name) const { return child(name)->isVisibleTo(m_view); }

    // Types sql into the editor, clicks Run and waits for the run to end.
    void typeAndRun(const QString &sql)
    {
        editor()->textEdit()->setPlainText(sql);
        QTest::mouseClick(child<QToolButton>("runButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    }

    std::unique_ptr<ScratchDatabase> m_database;
    std::shared_ptr<QueryTabModel> m_model;
    QueryTabView *m_view = nullptr;
};

} // namespace querytab_test
