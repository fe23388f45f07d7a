#include "app/TavruneApp.h"
#include "support/PgTestServer.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/settings/SettingsView.h"
#include "views/shell/SidebarView.h"
#include "views/shell/TabBarView.h"
#include "views/shell/TabChip.h"

#include "ShellTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QToolButton>

#include <functional>

namespace {

// The application window connected to a scratch database with one editable
// table, an open tab of that table and a query tab with a result.
class FocusReturnTest : public TemporaryHome
{
protected:
    void SetUp() override
    {
        TemporaryHome::SetUp();
        TVR_REQUIRE_PG();
        m_shell = std::make_unique<TavruneApp>();
        qApp->setQuitOnLastWindowClosed(false);
        m_shell->start();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
        m_database = std::make_unique<ScratchDatabase>(QStringLiteral(
            "CREATE TABLE items (id integer PRIMARY KEY, name text);"
            "INSERT INTO items SELECT g, 'item ' || g FROM generate_series(1, 40) g;"));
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
        std::shared_ptr<TableTabModel> model = app()->selectedTab()->sharedTableModel();
        ASSERT_TRUE(waitUntil([&] { return model->rows().rowCount() == 40 && !model->isLoading(); }, 10000));
    }
    void TearDown() override
    {
        m_shell.reset();
        m_database.reset();
        TemporaryHome::TearDown();
    }

    QMainWindow *window() const { return m_shell->mainWindow(); }
    AppState *app() const { return m_shell->app(); }

    // The shown widget of that name and class in the main window.
    template<typename T>
    T *shown(const char *name) const
    {
        for (T *widget : window()->findChildren<T *>(QString::fromLatin1(name)))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    QWidget *tableGrid() const
    {
        auto *grid = shown<QWidget>("tableGrid");
        return grid ? grid->findChild<QAbstractItemView *>() : nullptr;
    }
    QWidget *sqlBarEditor() const
    {
        auto *bar = shown<QWidget>("sqlBarEditor");
        return bar ? bar->findChild<QPlainTextEdit *>() : nullptr;
    }
    QWidget *queryEditor() const
    {
        auto *editor = shown<QWidget>("queryEditor");
        return editor ? editor->findChild<QPlainTextEdit *>() : nullptr;
    }

    // Selects a tab as the user does, by clicking its chip.
    void clickChip(const QUuid &tab)
    {
        TabChip *chip = window()->findChild<TabBarView *>()->chip(tab);
        ASSERT_TRUE(chip);
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(6, chip->height() / 2));
        ASSERT_EQ(app()->selectedTabID(), tab);
    }

    std::unique_ptr<TavruneApp> m_shell;
    std::unique_ptr<ScratchDatabase> m_database;
    QUuid m_queryTab;
    QUuid m_tableTab;
};

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (!w->objectName().isEmpty())
            return text + QStringLiteral(" in ") + w->objectName();
    return text;
}

} // namespace

// Where the user works keeps the keyboard through what the window does
// meanwhile: the Settings window opening and closing, a refresh of the
// sidebar, a switch to another tab and back (the new tab's screen takes it
// at its grid or editor).
TEST_F(FocusReturnTest, FocusStaysWhereTheUserWorks)
{
    struct Place
    {
        const char *name;
        QUuid tab;
        std::function<QWidget *()> widget;
    };
    const Place places[] = {
        { "table grid", m_tableTab, [this] { return tableGrid(); } },
        { "table SQL bar", m_tableTab, [this] { return sqlBarEditor(); } },
        { "query editor", m_queryTab, [this] { return queryEditor(); } },
    };
    struct Trigger
    {
        const char *name;
        std::function<void()> run;
    };
    const Trigger triggers[] = {
        { "Settings",
            [this] {
                m_shell->openSettings();
                SettingsView *settings = m_shell->settingsWindow();
                ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == settings; }, 2000));
                settings->close();
                ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
            } },
        { "sidebar refresh",
            [this] {
                QToolButton *refresh = window()->findChild<SidebarView *>()->refreshButton();
                QTest::mouseClick(refresh, Qt::LeftButton);
                ASSERT_TRUE(waitUntil([&] { return !app()->schemaLoading(); }, 10000));
                QCoreApplication::processEvents();
            } },
    };

    for (const Place &place : places) {
        const QUuid other = place.tab == m_tableTab ? m_queryTab : m_tableTab;
        clickChip(other);
        // The other tab's screen gives way to this one's, which takes the
        // keyboard where the user works in it.
        QWidget *otherHome = other == m_tableTab ? tableGrid() : queryEditor();
        ASSERT_TRUE(otherHome);
        otherHome->setFocus(Qt::MouseFocusReason);
        clickChip(place.tab);
        QWidget *home = place.tab == m_tableTab ? tableGrid() : queryEditor();
        EXPECT_TRUE(waitUntil([&] { return home && QApplication::focusWidget() == home; }, 2000))
            << place.name << " after a tab switch: " << describe(QApplication::focusWidget()).toStdString();

        for (const Trigger &trigger : triggers) {
            QWidget *target = place.widget();
            ASSERT_TRUE(target) << place.name;
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 12));
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == target; }, 2000)) << place.name;
            trigger.run();
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == target; }, 2000))
                << place.name << " after " << trigger.name << ": "
                << describe(QApplication::focusWidget()).toStdString();
        }
    }
}

// A control of the tab that its own action disables, or that staged work
// disables, hands the focus to the tab's grid rather than down the Tab chain
// round to the sidebar.
TEST_F(FocusReturnTest, ControlDisabledUnderTheFocusHandsItToTheGrid)
{
    std::shared_ptr<TableTabModel> model = app()->selectedTab()->sharedTableModel();
    struct Case
    {
        const char *control;
        std::function<void(QToolButton *)> act;
    };
    const Case cases[] = {
        // Run reloads the table and is disabled while the rows load.
        { "runSQL", [](QToolButton *button) { QTest::keyClick(button, Qt::Key_Space); } },
        // Filters wait while an edit is staged.
        { "addFilter", [&](QToolButton *) { model->setCell(0, 1, QStringLiteral("first")); } },
    };
    for (const Case &c : cases) {
        auto *button = shown<QToolButton>(c.control);
        ASSERT_TRUE(button) << c.control;
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << c.control;
        c.act(button);
        EXPECT_TRUE(waitUntil([&] { return !button->isEnabled() || !model->isLoading(); }, 5000));
        EXPECT_EQ(QApplication::focusWidget(), tableGrid())
            << c.control << ": " << describe(QApplication::focusWidget()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }, 10000));
    }
    model->discardPending();
}
