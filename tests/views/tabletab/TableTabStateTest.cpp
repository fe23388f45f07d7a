#include "TableTabViewFixture.h"

#include "support/ConnectionHold.h"
#include "support/RunTask.h"
#include "views/editor/SQLEditorView.h"
#include "views/grid/DataGridView.h"
#include "views/style/ElidedLabel.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

using namespace tabletab_test;

namespace {

// While another statement holds the connection, a table opened meanwhile
// waits for its keys: it says it loads and makes no claim about its key.
TEST_F(TableTabViewTest, TableOpenedBehindABusyConnectionShowsItLoadsUntilItsKeysAreKnown)
{
    for (const QString &name : { QStringLiteral("items"), QStringLiteral("notes") }) {
        SCOPED_TRACE(name.toStdString());
        m_app->setLanguage(AppLanguage::En);
        auto hold = std::make_unique<ConnectionHold>(m_app->db(), m_database->config());
        m_app->openTable(*findTable(name), TablePage::Data);
        m_model = m_app->selectedTab()->sharedTableModel();
        auto *view = new TableTabView(m_app.get(), m_model, m_window.get());
        m_window->layout()->addWidget(view);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QTest::qWait(200);

        TableDataPage *page = view->dataPage();
        TableTabToolbar *toolbar = view->toolbar();
        ASSERT_FALSE(m_model->keysKnown());
        EXPECT_EQ(page->infoBanner(), nullptr) << page->infoBanner()->text().toStdString();
        EXPECT_EQ(toolbar->rowCountLabel()->text(), QStringLiteral("Loading…"));
        EXPECT_TRUE(page->editor()->text().contains(QStringLiteral("FROM \"public\".\"%1\"").arg(name)))
            << page->editor()->text().toStdString();
        // The row buttons keep their places, not usable yet.
        EXPECT_TRUE(toolbar->addRowButton()->isVisible());
        EXPECT_FALSE(toolbar->addRowButton()->isEnabled());
        EXPECT_TRUE(toolbar->markDeleteButton()->isVisible());
        EXPECT_FALSE(toolbar->markDeleteButton()->isEnabled());
        m_app->setLanguage(AppLanguage::Zh);
        EXPECT_EQ(toolbar->rowCountLabel()->text(), QStringLiteral("加载中…"));
        EXPECT_EQ(page->infoBanner(), nullptr);

        hold->release();
        ASSERT_TRUE(settle());
        if (name == QLatin1String("items")) {
            EXPECT_EQ(page->infoBanner(), nullptr);
            EXPECT_TRUE(toolbar->addRowButton()->isVisible());
            EXPECT_TRUE(toolbar->addRowButton()->isEnabled());
        } else {
            ASSERT_NE(page->infoBanner(), nullptr);
            EXPECT_EQ(page->infoBanner()->text(), QStringLiteral("该表没有主键，处于只读模式"));
            EXPECT_FALSE(toolbar->addRowButton()->isVisible());
            EXPECT_FALSE(toolbar->markDeleteButton()->isVisible());
        }
        hold.reset();
        delete view;
    }
}

// A key lookup refused by the server (inside a failed transaction of the
// user's) leaves the table read-only, and the tab says why, in the interface
// language; a reload looks again, and the table takes edits once its key is
// read.
TEST_F(TableTabViewTest, AKeyLookupThatFailedSaysWhyAndAReloadLooksAgain)
{
    TestTask::run(m_app->db().execute(QStringLiteral("BEGIN"), SqlOrigin::User));
    EXPECT_ANY_THROW(TestTask::run(m_app->db().execute(QStringLiteral("SELECT 1 / 0"), SqlOrigin::User)));
    ASSERT_TRUE(open(QStringLiteral("items")));
    TableDataPage *page = m_view->dataPage();
    ASSERT_TRUE(m_model->keyLookupFailure());
    EXPECT_FALSE(m_model->isEditable());
    ASSERT_NE(page->infoBanner(), nullptr);
    EXPECT_TRUE(page->infoBanner()->text().startsWith(
        QStringLiteral("The table's primary key could not be read, so it is read-only until a reload reads it: "
                       "current transaction is aborted")))
        << page->infoBanner()->text().toStdString();
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_TRUE(page->infoBanner()->text().startsWith(QStringLiteral("无法读取该表的主键")))
        << page->infoBanner()->text().toStdString();
    m_app->setLanguage(AppLanguage::En);

    TestTask::run(m_app->db().execute(QStringLiteral("ROLLBACK"), SqlOrigin::User));
    QTest::mouseClick(m_view->toolbar()->reloadButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(m_model->keyLookupFailure());
    EXPECT_EQ(m_model->pkColumns(), QStringList{QStringLiteral("id")});
    EXPECT_TRUE(m_model->isEditable());
    EXPECT_FALSE(m_model->error());
    EXPECT_EQ(page->infoBanner(), nullptr);
}

// A failed commit's error is about the edits it carried: Discard, or a new
// staged edit, takes it away with them.
TEST_F(TableTabViewTest, FailedCommitsErrorGoesWithDiscardAndWithTheNextEdit)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    TableDataPage *page = m_view->dataPage();
    PendingEditsPanel *panel = page->pendingPanel();
    const std::function<void()> afterFailure[] = {
        [&] { QTest::mouseClick(panel->discardButton(), Qt::LeftButton); },
        [&] { m_model->setCell(2, 1, QStringLiteral("next")); },
        [&] { m_model->markDelete({ 3 }); },
    };
    int key = 5;
    for (const auto &act : afterFailure) {
        m_model->discardPending();
        m_model->setCell(key - 1, 1, QStringLiteral("mine"));
        // Another session changes the row's key between load and commit.
        m_database->exec(QStringLiteral("UPDATE items SET id = %1 WHERE id = %2").arg(key + 5000).arg(key));
        QTest::mouseClick(panel->commitButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }));
        ASSERT_NE(page->errorBanner(), nullptr);
        act();
        EXPECT_EQ(page->errorBanner(), nullptr) << page->errorBanner()->text().toStdString();
        EXPECT_FALSE(m_model->error().has_value());
        ++key;
    }
    // An error that is not the commit's stays: a failed statement of the SQL bar.
    m_model->setCell(0, 1, QStringLiteral("kept"));
    m_model->setSqlText(QStringLiteral("SELECT nope"));
    m_model->runSQL();
    ASSERT_TRUE(waitUntil([&] { return m_model->error().has_value() && !m_model->isLoading(); }));
    m_model->discardPending();
    EXPECT_NE(page->errorBanner(), nullptr);
}

// After Commit or Discard, however chosen, the focus is on the grid and the
// arrow keys go on moving its current cell.
TEST_F(TableTabViewTest, FocusReturnsToTheGridAfterCommitAndDiscard)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    TableDataPage *page = m_view->dataPage();
    PendingEditsPanel *panel = page->pendingPanel();
    QTableView *grid = page->grid()->tableView();
    enum class How { CtrlS, Space, Click };
    struct Case
    {
        const char *name;
        bool commit;
        How how;
    };
    const Case cases[] = {
        { "Ctrl+S", true, How::CtrlS },
        { "Space on Commit", true, How::Space },
        { "click on Commit", true, How::Click },
        { "Space on Discard", false, How::Space },
        { "click on Discard", false, How::Click },
    };
    int value = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grid->setFocus(Qt::MouseFocusReason);
        grid->setCurrentIndex(grid->model()->index(3, 1));
        m_model->setCell(3, 1, QStringLiteral("v%1").arg(++value));
        ASSERT_TRUE(panel->isVisible());
        QPushButton *button = c.commit ? panel->commitButton() : panel->discardButton();
        switch (c.how) {
        case How::CtrlS:
            QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
            break;
        case How::Space:
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
            break;
        case How::Click:
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        // At once, and still once the commit and its reload are over.
        EXPECT_EQ(QApplication::focusWidget(), grid);
        ASSERT_TRUE(waitUntil([&] { return !m_model->hasPending() && settle(); }));
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(m_model->error().has_value()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
        ASSERT_EQ(QApplication::focusWidget(), grid);
        const int row = grid->currentIndex().row();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(grid->currentIndex().row(), row + 1);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 4")), QStringLiteral("v3"));
}

} // namespace

// A view's rows come through a server cursor; one that went with the user's
// transaction it was read in (a ROLLBACK typed in a query tab) stops the
// reading with the rows read so far. The row count says that more rows exist,
// as it did before: it never passes the rows read for all there are, nor does
// reading to the end.
TEST_F(TableTabViewTest, RowsThatCannotBeReadOnAreNotCountedAsAll)
{
    TestTask::run(m_app->db().execute(QStringLiteral("BEGIN"), SqlOrigin::User));
    ASSERT_TRUE(open(QStringLiteral("item_names")));
    auto *count = m_view->findChild<ElidedLabel *>(QStringLiteral("rowCount"));
    ASSERT_TRUE(count);
    ASSERT_TRUE(count->fullText().startsWith(QStringLiteral("500 rows+ · "))) << count->fullText().toStdString();

    TestTask::run(m_app->db().execute(QStringLiteral("ROLLBACK"), SqlOrigin::User));
    m_model->loadMore();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(m_model->error());
    EXPECT_TRUE(count->fullText().startsWith(QStringLiteral("500 rows+ · "))) << count->fullText().toStdString();
    m_model->loadAll();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(count->fullText().startsWith(QStringLiteral("500 rows+ · "))) << count->fullText().toStdString();

    // Reloaded, the rows are read to their end and counted as all.
    m_model->refresh();
    ASSERT_TRUE(settle());
    m_model->loadMore();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(m_model->error());
    EXPECT_TRUE(count->fullText().startsWith(QStringLiteral("600 rows · "))) << count->fullText().toStdString();
}
