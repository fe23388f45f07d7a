/*
 * Covers a table tab's data page: running statements from the SQL bar by Ctrl+Return and by the
 * Run button, the information and error banners these raise, the bar's copy button, and the return
 * to browsing. A view gets a read-only banner, and a table whose rows wait on a held lock shows
 * its SQL and a loading count until they arrive. An optional test writes pictures of the banners
 * and the pending panel in each language. typeStatement replaces the editor's text with real key
 * events, so the model's SQL text follows the editor as it would for typing.
 */
#include "TableTabViewFixture.h"

#include "support/ConnectionHold.h"
#include "support/SnapshotPalette.h"

#include "views/editor/SQLEditorView.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace tabletab_test;

namespace {

void typeStatement(SQLEditorView *editor, const QString &sql)
{
    // Select all, delete, then type, all through QTest, so the editor's change handling runs as it
    // does for a user.
    QPlainTextEdit *edit = editor->textEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, sql);
}

} // namespace

TEST_F(TableTabViewTest, SqlBarRunsCustomStatementsAndShowsTheirOutcome)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    TableDataPage *page = m_view->dataPage();
    // The bar starts with the model's statement and with neither banner.
    EXPECT_EQ(page->editor()->text(), m_model->sqlText());
    EXPECT_EQ(page->infoBanner(), nullptr);
    EXPECT_EQ(page->errorBanner(), nullptr);

    // A custom statement through Ctrl+Return: read-only result with its banner.
    typeStatement(page->editor(), QStringLiteral("SELECT name, qty FROM items WHERE id <= 3"));
    // Proves the typed text reached the model before it runs.
    EXPECT_EQ(m_model->sqlText(), QStringLiteral("SELECT name, qty FROM items WHERE id <= 3"));
    QTest::keyClick(page->editor()->textEdit(), Qt::Key_Return, Qt::ControlModifier);
    // Both conditions are needed: the result is custom and its load has ended.
    ASSERT_TRUE(waitUntil([&] { return m_model->isCustomResult() && !m_model->isLoading(); }));
    ASSERT_TRUE(page->infoBanner());
    EXPECT_EQ(page->infoBanner()->text(),
        QStringLiteral("Results of custom SQL (read-only) · press ⟳ to return to table browsing"));
    EXPECT_FALSE(m_model->isEditable());
    EXPECT_FALSE(m_view->toolbar()->addRowButton()->isVisible());
    EXPECT_FALSE(m_view->toolbar()->addFilterButton()->isEnabled());
    // Ids up to 3 give three rows; more text follows the "3 rows · " prefix.
    EXPECT_TRUE(m_view->toolbar()->rowCountLabel()->text().startsWith(QStringLiteral("3 rows · ")));

    // A bad statement through the Run button: the red banner below the
    // information banner, its text selectable.
    typeStatement(page->editor(), QStringLiteral("SELECT nope FROM items"));
    QTest::mouseClick(page->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_model->error().has_value() && !m_model->isLoading(); }));
    ASSERT_TRUE(page->errorBanner());
    // The language is English here, so the banner matches the English form of the error.
    EXPECT_EQ(page->errorBanner()->text(), m_model->error()->en);
    EXPECT_TRUE(page->errorBanner()->text().contains(QStringLiteral("nope")));
    EXPECT_TRUE(page->errorBanner()->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(page->errorBanner()->textLabel()->wordWrap());
    ASSERT_TRUE(page->infoBanner());
    // The information banner stays and sits above the error banner, so its y is smaller.
    EXPECT_LT(page->infoBanner()->y(), page->errorBanner()->y());

    // Copy puts the bar's text on the clipboard untrimmed.
    typeStatement(page->editor(), QStringLiteral(" select 1 "));
    // The leading and trailing spaces must survive the copy.
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" select 1 "));

    // Reload returns to browsing the table.
    QTest::mouseClick(m_view->toolbar()->reloadButton(), Qt::LeftButton);
    // Reloading ends the custom result, both banners go, and the grid is editable again.
    ASSERT_TRUE(waitUntil([&] { return !m_model->isCustomResult() && !m_model->isLoading(); }));
    EXPECT_EQ(page->infoBanner(), nullptr);
    EXPECT_EQ(page->errorBanner(), nullptr);
    EXPECT_TRUE(m_model->isEditable());
}

TEST_F(TableTabViewTest, ViewIsReadOnlyWithItsBanner)
{
    // item_names is a view, so it opens read-only with an information banner.
    ASSERT_TRUE(open(QStringLiteral("item_names")));
    TableDataPage *page = m_view->dataPage();
    ASSERT_TRUE(page->infoBanner());
    // It says it is a view, not that a table lacks its key.
    EXPECT_EQ(page->infoBanner()->text(), QStringLiteral("This is a view — read-only"));
    EXPECT_FALSE(m_model->isEditable());
    EXPECT_FALSE(m_view->toolbar()->addRowButton()->isVisible());
    // Switching the language rewrites the banner already shown.
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(page->infoBanner()->text(), QStringLiteral("这是一个视图，处于只读模式"));
}

// A table that takes seconds to read shows, while it loads, the SQL it runs
// and "Loading…" where the count will be, never an empty SQL bar and "0 rows".
class SlowTableTest : public TableTabViewTest
{
protected:
    QString setupSql() const override
    {
        // The view's rows need a shared advisory lock, so they load only once the hold is
        // released.
        return TableTabViewTest::setupSql()
            // Its rows wait for the lock a ConnectionHold takes (7301).
            + QStringLiteral("CREATE VIEW slow_items AS SELECT i.id, i.name FROM items i, "
                             "(SELECT pg_advisory_xact_lock_shared(7301)) AS gate;");
    }
};

TEST_F(SlowTableTest, ShowsItsSQLAndLoadingUntilItsRowsArrive)
{
    ASSERT_TRUE(findTable(QStringLiteral("slow_items")).has_value());
    // The hold is taken before the tab opens, so the first load blocks.
    ConnectionHold hold(m_app->db(), m_database->config());
    // The tab is opened and its view built here with the hold in place, so the view appears while
    // the load is still blocked.
    m_app->openTable(*findTable(QStringLiteral("slow_items")), TablePage::Data);
    m_model = m_app->selectedTab()->sharedTableModel();
    m_view = new TableTabView(m_app.get(), m_model, m_window.get());
    m_window->layout()->addWidget(m_view);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));

    QLabel *count = m_view->toolbar()->rowCountLabel();
    auto *editor = m_view->findChild<SQLEditorView *>(QStringLiteral("sqlBarEditor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(m_model->isLoading());
    // While blocked, the count says Loading… and the editor already holds a statement naming
    // slow_items.
    EXPECT_EQ(count->text(), QStringLiteral("Loading…"));
    EXPECT_TRUE(editor->text().contains(QStringLiteral("\"slow_items\""))) << editor->text().toStdString();
    // Switching the language while loading updates the placeholder.
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(count->text(), QStringLiteral("加载中…"));

    hold.release();
    ASSERT_TRUE(settle());
    // Once released, the count is awaited in Chinese, since the language stays switched.
    EXPECT_TRUE(waitUntil([&] { return count->text().startsWith(QStringLiteral("500 行+ · ")); }))
        << count->text().toStdString();
    // After the load the editor shows the model's current SQL.
    EXPECT_EQ(editor->text(), m_model->currentSQL());
}

// Writes pictures of a view's banner, a staged edit with its panel and a
// failed statement, in English and Chinese, into TVR_TABLETAB_SNAPSHOT_DIR for
// a check by eye; TVR_SNAPSHOT_PALETTE=dark draws them on a dark palette.
TEST_F(TableTabViewTest, WritesSnapshotsOfBannersAndPendingEdits)
{
    const QString folder = qEnvironmentVariable("TVR_TABLETAB_SNAPSHOT_DIR");
    // Without a folder there is nothing to write, so the test skips.
    if (folder.isEmpty())
        GTEST_SKIP() << "set TVR_TABLETAB_SNAPSHOT_DIR to write the snapshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The returned name of the look becomes part of each file name.
    const QString look = test_support::installSnapshotPalette();
    for (AppLanguage language : Language::all) {
        m_app->setLanguage(language);
        const QString suffix = Language::storedText(language) + QLatin1Char('-') + look;
        // Each picture comes from a view opened afresh after the language is set.
        delete m_view;
        ASSERT_TRUE(open(QStringLiteral("item_names")));
        QTest::qWait(100);
        // Names join the picture's kind, the language's stored text and the look, such as
        // tab-view-<language>-<look>.png.
        EXPECT_TRUE(m_window->grab().save(QDir(folder).filePath(QStringLiteral("tab-view-%1.png").arg(suffix))));

        delete m_view;
        ASSERT_TRUE(open(QStringLiteral("items")));
        // One edited cell, one row marked for deletion and one new row give the pending panel all
        // three kinds of change.
        m_model->setCell(0, 1, QStringLiteral("renamed"));
        m_model->markDelete({ 2 });
        m_model->addInsertRow();
        QTest::qWait(100);
        EXPECT_TRUE(m_window->grab().save(QDir(folder).filePath(QStringLiteral("tab-pending-%1.png").arg(suffix))));
        // Pending edits are discarded before the failed statement, so the error picture shows only
        // the error.
        m_model->discardPending();
        m_model->setSqlText(QStringLiteral("SELECT nope FROM items"));
        m_model->runSQL();
        ASSERT_TRUE(waitUntil([&] { return m_model->error().has_value() && !m_model->isLoading(); }));
        // The short wait lets layout and painting finish before the grab.
        QTest::qWait(100);
        EXPECT_TRUE(m_window->grab().save(QDir(folder).filePath(QStringLiteral("tab-error-%1.png").arg(suffix))));
    }
}
