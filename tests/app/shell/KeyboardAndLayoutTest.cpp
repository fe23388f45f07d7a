#include "app/TavruneApp.h"
#include "support/PgTestServer.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/settings/SettingsView.h"

#include "ShellTestSupport.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedLayout>

#include <functional>

namespace {

class ShellKeysTest : public TemporaryHome
{
protected:
    void SetUp() override
    {
        TemporaryHome::SetUp();
        m_shell = std::make_unique<TavruneApp>();
        qApp->setQuitOnLastWindowClosed(false);
        m_shell->start();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); }, 2000));
    }
    void TearDown() override
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        m_shell.reset();
        m_database.reset();
        TemporaryHome::TearDown();
    }

    QMainWindow *window() const { return m_shell->mainWindow(); }
    AppState *app() const { return m_shell->app(); }

    // The application connected to a scratch database holding one editable
    // table, public.items.
    void connect()
    {
        m_database = std::make_unique<ScratchDatabase>(QStringLiteral(
            "CREATE TABLE items (id integer PRIMARY KEY, name text NOT NULL, price numeric(8,2), note text);"
            "INSERT INTO items SELECT g, 'item ' || g, g * 1.5, NULL FROM generate_series(1, 60) g;"
            "CREATE INDEX items_name_idx ON items (name);"));
        app()->connect(m_database->config(), QString());
        ASSERT_TRUE(waitUntil([&] { return app()->stage() == AppState::Stage::Browsing && !app()->schemaLoading(); },
            20000))
            << app()->connectionError().value_or(InterfaceText{}).en.toStdString();
    }

    TableInfo items() const
    {
        for (const SchemaGroup &group : app()->schema()) {
            for (const TableInfo &table : group.tables) {
                if (table.ref.name == QStringLiteral("items"))
                    return table;
            }
        }
        return {};
    }

    int selectedIndex() const
    {
        const QList<BrowserTab> &tabs = app()->tabs();
        for (int i = 0; i < tabs.size(); ++i) {
            if (tabs.at(i).id() == app()->selectedTabID())
                return i;
        }
        return -1;
    }

    std::unique_ptr<TavruneApp> m_shell;
    std::unique_ptr<ScratchDatabase> m_database;
};

// What overlaps or is squeezed below the least it needs, among the visible
// widgets a layout places: each one at least its minimum size (or its
// explicit minimum), inside its parent, and apart from its siblings.
void collectLayoutProblems(QWidget *widget, QStringList &problems)
{
    auto describe = [](const QWidget *w) {
        return QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
            .arg(w->x())
            .arg(w->y())
            .arg(w->width())
            .arg(w->height());
    };
    QList<QWidget *> placed;
    std::function<void(QLayout *)> gather = [&](QLayout *layout) {
        if (qobject_cast<QStackedLayout *>(layout)) {
            if (QWidget *current = static_cast<QStackedLayout *>(layout)->currentWidget())
                placed << current;
            return;
        }
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget() && item->widget()->isVisible())
                placed << item->widget();
            else if (item->layout())
                gather(item->layout());
        }
    };
    if (widget->layout())
        gather(widget->layout());

    // A bar of fixed height or width sets that size for what it holds.
    const bool fixedWidth = widget->minimumWidth() == widget->maximumWidth();
    const bool fixedHeight = widget->minimumHeight() == widget->maximumHeight();
    for (QWidget *child : placed) {
        // A scroll area's own minimum is a token one: its content scrolls.
        if (qobject_cast<QAbstractScrollArea *>(child))
            continue;
        const QSizePolicy policy = child->sizePolicy();
        const QSize hint = child->minimumSizeHint();
        const int minWidth = child->minimumWidth() > 0 ? child->minimumWidth()
            : policy.horizontalPolicy() == QSizePolicy::Ignored ? 0 : hint.width();
        const int minHeight = child->minimumHeight() > 0 ? child->minimumHeight()
            : policy.verticalPolicy() == QSizePolicy::Ignored ? 0 : hint.height();
        if ((!fixedWidth && child->width() < minWidth) || (!fixedHeight && child->height() < minHeight))
            problems << QStringLiteral("squeezed below %1x%2: %3").arg(minWidth).arg(minHeight).arg(describe(child));
        if (!widget->rect().contains(child->geometry()))
            problems << QStringLiteral("outside %1: %2").arg(describe(widget), describe(child));
    }
    for (int i = 0; i < placed.size(); ++i) {
        for (int j = i + 1; j < placed.size(); ++j) {
            if (placed[i]->geometry().intersects(placed[j]->geometry()))
                problems << QStringLiteral("overlap: %1 / %2").arg(describe(placed[i]), describe(placed[j]));
        }
    }
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow())
            collectLayoutProblems(child, problems);
    }
}

// The problems, one a line; empty when the window lays out cleanly.
std::string layoutProblems(QWidget *window)
{
    // Layout requests travel up one parent per turn of the event loop, and a
    // slow build (sanitizers) may still be building widgets: the layout is
    // read once it has settled, and what stays wrong is reported.
    QTest::qWait(100);
    QStringList problems;
    [[maybe_unused]] const bool settled = QTest::qWaitFor([&] {
        problems.clear();
        collectLayoutProblems(window, problems);
        return problems.isEmpty();
    }, 5000);
    return problems.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Alt with the underlined letter opens each menu, in both languages; the
// Chinese titles carry the letter after the text, as desktop menus there do.
TEST_F(ShellKeysTest, MenuMnemonicsOpenTheirMenus)
{
    struct Case
    {
        AppLanguage language;
        Qt::Key key;
        int menu;
        const char *title;
    };
    const QList<Case> cases = {
        { AppLanguage::En, Qt::Key_F, 0, "&File" },
        { AppLanguage::En, Qt::Key_E, 1, "&Edit" },
        { AppLanguage::Zh, Qt::Key_F, 0, "文件(&F)" },
        { AppLanguage::Zh, Qt::Key_E, 1, "编辑(&E)" },
        { AppLanguage::En, Qt::Key_H, 2, "&Help" },
        { AppLanguage::Zh, Qt::Key_H, 2, "帮助(&H)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        app()->setLanguage(c.language);
        QMenu *menu = m_shell->menus().at(c.menu);
        EXPECT_EQ(menu->title(), QString::fromUtf8(c.title));
        QTest::keyClick(window(), c.key, Qt::AltModifier);
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 2000));
        menu->close();
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }, 2000));
    }
    // Within a menu every entry has a letter of its own.
    for (QMenu *menu : m_shell->menus()) {
        QStringList letters;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            EXPECT_FALSE(mnemonic.isEmpty()) << action->text().toStdString();
            EXPECT_FALSE(letters.contains(mnemonic.toString())) << action->text().toStdString();
            letters << mnemonic.toString();
        }
    }
}

// Ctrl+Tab / Ctrl+PgDown and Ctrl+Shift+Tab / Ctrl+PgUp move between the
// tabs, wrapping at either end, typed from the focused editor of a query tab.
TEST_F(ShellKeysTest, TabKeysMoveBetweenTheTabs)
{
    TVR_REQUIRE_PG();
    connect();
    app()->newQueryTab();
    app()->newQueryTab();
    ASSERT_EQ(app()->tabs().size(), 3);
    app()->setSelectedTabID(app()->tabs().first().id());

    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    const QList<Case> cases = {
        { "ctrl+tab", Qt::Key_Tab, Qt::ControlModifier, 1 },
        { "ctrl+pgdown", Qt::Key_PageDown, Qt::ControlModifier, 2 },
        { "ctrl+tab wraps to the first", Qt::Key_Tab, Qt::ControlModifier, 0 },
        { "ctrl+shift+tab wraps to the last", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2 },
        { "ctrl+pgup", Qt::Key_PageUp, Qt::ControlModifier, 1 },
        { "ctrl+shift+tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The key goes where the user types: the shown query tab's editor.
        auto *editor = window()->findChild<QPlainTextEdit *>(QStringLiteral("sqlEditor"));
        ASSERT_TRUE(editor);
        editor->setFocus();
        ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }, 2000));
        QTest::keyClick(editor, c.key, c.modifiers);
        EXPECT_EQ(selectedIndex(), c.expected);
        EXPECT_EQ(editor->toPlainText(), QString());
        QCoreApplication::processEvents();
    }
}

// At the smallest window, 800 × 500, every screen lays out: nothing is
// squeezed below what it needs and no two widgets overlap.
TEST_F(ShellKeysTest, EveryScreenLaysOutAt800By500)
{
    window()->resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(window()->size(), QSize(800, 500));
    EXPECT_EQ(layoutProblems(window()), "") << "connection list";

    TVR_REQUIRE_PG();
    connect();
    window()->resize(800, 500);
    auto expectClean = [&](const char *screen) {
        EXPECT_EQ(window()->size(), QSize(800, 500)) << screen;
        EXPECT_EQ(layoutProblems(window()), "") << screen;
    };
    expectClean("browser without tabs");

    app()->openTable(items(), TablePage::Data);
    std::shared_ptr<TableTabModel> table = app()->selectedTab()->sharedTableModel();
    ASSERT_TRUE(waitUntil([&] { return table->rows().rowCount() == 60 && !table->isLoading(); }, 10000));
    table->setCell(0, 1, QStringLiteral("first"));
    table->setCell(2, 1, QStringLiteral("third"));
    table->markDelete({ 4 });
    ASSERT_EQ(table->pendingCount(), 3);
    expectClean("table tab with pending edits");
    // The SQL bar, wrapped in the narrow window, shows two whole lines.
    auto *sqlBar = window()->findChild<QWidget *>(QStringLiteral("sqlBarEditor"));
    ASSERT_TRUE(sqlBar);
    auto *sqlText = sqlBar->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(sqlText);
    EXPECT_GE(sqlText->viewport()->height(), 2 * sqlText->fontMetrics().lineSpacing());

    for (TablePage page : { TablePage::Columns, TablePage::Constraints, TablePage::Indexes, TablePage::Ddl }) {
        table->setPage(page);
        ASSERT_TRUE(waitUntil([&] { return table->structure()->structure().has_value(); }, 10000));
        expectClean(Page::storedText(page).toUtf8().constData());
    }
    table->setPage(TablePage::Columns);
    for (int i = 0; i < 25; ++i) {
        table->structure()->stageStructureChange(QStringLiteral("ADD COLUMN"),
            QStringLiteral("ALTER TABLE \"public\".\"items\" ADD COLUMN \"extra_%1\" text").arg(i));
    }
    expectClean("columns with 25 staged changes");

    app()->newQueryTab(QStringLiteral("SELECT * FROM items"));
    std::shared_ptr<QueryTabModel> query = app()->selectedTab()->sharedQueryModel();
    query->run();
    ASSERT_TRUE(waitUntil([&] { return !query->isRunning() && !query->results().isEmpty(); }, 10000));
    expectClean("query tab with results");

    m_shell->openSettings();
    SettingsView *settings = m_shell->settingsWindow();
    ASSERT_TRUE(settings->isVisible());
    EXPECT_LE(settings->width(), 800);
    EXPECT_LE(settings->height(), 500);
    EXPECT_EQ(layoutProblems(settings), "") << "settings";
}
