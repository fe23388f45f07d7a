#include "ConnectedWindowFixture.h"

#include "views/common/QuestionDialog.h"
#include "views/settings/SettingsView.h"
#include "views/shell/SidebarView.h"
#include "views/shell/TabBarView.h"
#include "views/shell/TabChip.h"

#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace {

class FocusReturnTest : public ConnectedWindowTest
{
protected:
    // A second table, so that closing a table tab can show another one.
    QString setupSql() const override
    {
        return ConnectedWindowTest::setupSql()
            + QStringLiteral("CREATE TABLE notes (id integer PRIMARY KEY, body text);"
                             "INSERT INTO notes SELECT g, 'note ' || g FROM generate_series(1, 5) g;");
    }

    // Opens the table's tab (or selects it) and waits for its rows.
    std::shared_ptr<TableTabModel> openTable(const QString &name)
    {
        for (const SchemaGroup &group : app()->schema())
            for (const TableInfo &table : group.tables)
                if (table.ref.name == name)
                    app()->openTable(table, TablePage::Data);
        const std::optional<BrowserTab> tab = app()->selectedTab();
        if (!tab || !tab->isTable() || tab->tableModel()->ref().name != name)
            return nullptr;
        std::shared_ptr<TableTabModel> model = tab->sharedTableModel();
        if (!waitUntil([&] { return model->rows().rowCount() > 0 && !model->isLoading(); }, 10000))
            return nullptr;
        return model;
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
    const std::shared_ptr<TableTabModel> &model = m_table;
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

// What the tab hides while another window has the keyboard (staged edits
// discarded under an open Settings window) leaves the main window's focus on
// a hidden widget; the window takes it back at the tab's grid, not down the
// Tab chain at the sidebar's first stop.
TEST_F(FocusReturnTest, WidgetHiddenWhileAnotherWindowIsActiveGivesTheGridTheFocus)
{
    m_table->setCell(0, 1, QStringLiteral("first"));
    auto *commit = shown<QWidget>("pendingCommit");
    ASSERT_TRUE(commit);
    commit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(commit->hasFocus());
    m_shell->openSettings();
    SettingsView *settings = m_shell->settingsWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == settings; }, 2000));
    m_table->discardPending();
    ASSERT_FALSE(commit->isVisible());
    settings->close();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == tableGrid(); }, 2000))
        << describe(QApplication::focusWidget()).toStdString();
}

// The window may come back with no focus widget at all: deleting a tab's
// screen whose completion list Qt still took for the active window drops it
// (seen on X11). The tab's grid takes the focus, not the first stop of the
// Tab chain.
TEST_F(FocusReturnTest, WindowActivatedWithoutAFocusWidgetGivesItToTheTab)
{
    QWidget *grid = tableGrid();
    ASSERT_TRUE(grid);
    grid->setFocus(Qt::MouseFocusReason);
    m_shell->openSettings();
    SettingsView *settings = m_shell->settingsWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == settings; }, 2000));
    grid->clearFocus();
    ASSERT_EQ(window()->focusWidget(), nullptr);
    settings->close();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == grid; }, 2000))
        << describe(QApplication::focusWidget()).toStdString();
}

// Closing the tab the user works in shows the next one, which takes the
// keyboard at its grid, not the sidebar's first stop (the database switcher):
// closed at once, and closed once the question about its staged edit was
// answered with Discard.
TEST_F(FocusReturnTest, ClosingTheTabWorkedInGivesTheNextTabTheFocus)
{
    for (const bool staged : { false, true }) {
        const std::shared_ptr<TableTabModel> notes = openTable(QStringLiteral("notes"));
        ASSERT_TRUE(notes);
        const std::shared_ptr<TableTabModel> items = openTable(QStringLiteral("items"));
        ASSERT_TRUE(items);
        // The tabs read: the query, notes, items; closing items shows notes.
        QWidget *grid = tableGrid();
        ASSERT_TRUE(grid);
        grid->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == grid; }, 2000));
        if (staged)
            items->setCell(0, 1, QStringLiteral("typed"));

        QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        if (staged) {
            QuestionDialog *box = QuestionDialog::openOver(window(), QStringLiteral("stagedWorkPrompt"));
            ASSERT_TRUE(box);
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("discardButton")), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return app()->selectedTabID() == notes->id(); }, 5000)) << staged;
        EXPECT_TRUE(waitUntil([&] { return tableGrid() && QApplication::focusWidget() == tableGrid(); }, 2000))
            << (staged ? "after Discard" : "closed at once") << ": "
            << describe(QApplication::focusWidget()).toStdString();
    }
}
