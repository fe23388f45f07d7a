#include "TableTabViewFixture.h"

#include "views/editor/SQLEditorView.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace tabletab_test;

namespace {

void typeStatement(SQLEditorView *editor, const QString &sql)
{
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
    EXPECT_EQ(page->editor()->text(), m_model->sqlText());
    EXPECT_EQ(page->infoBanner(), nullptr);
    EXPECT_EQ(page->errorBanner(), nullptr);

    // A custom statement through Ctrl+Return: read-only result with its banner.
    typeStatement(page->editor(), QStringLiteral("SELECT name, qty FROM items WHERE id <= 3"));
    EXPECT_EQ(m_model->sqlText(), QStringLiteral("SELECT name, qty FROM items WHERE id <= 3"));
    QTest::keyClick(page->editor()->textEdit(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_model->isCustomResult() && !m_model->isLoading(); }));
    ASSERT_TRUE(page->infoBanner());
    EXPECT_EQ(page->infoBanner()->text(),
        QStringLiteral("Results of custom SQL (read-only) · press ⟳ to return to table browsing"));
    EXPECT_FALSE(m_model->isEditable());
    EXPECT_FALSE(m_view->toolbar()->addRowButton()->isVisible());
    EXPECT_FALSE(m_view->toolbar()->addFilterButton()->isEnabled());
    EXPECT_TRUE(m_view->toolbar()->rowCountLabel()->text().startsWith(QStringLiteral("3 rows · ")));

    // A bad statement through the Run button: the red banner below the
    // information banner, its text selectable.
    typeStatement(page->editor(), QStringLiteral("SELECT nope FROM items"));
    QTest::mouseClick(page->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_model->error().has_value() && !m_model->isLoading(); }));
    ASSERT_TRUE(page->errorBanner());
    EXPECT_EQ(page->errorBanner()->text(), *m_model->error());
    EXPECT_TRUE(page->errorBanner()->text().contains(QStringLiteral("nope")));
    EXPECT_TRUE(page->errorBanner()->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(page->errorBanner()->textLabel()->wordWrap());
    ASSERT_TRUE(page->infoBanner());
    EXPECT_LT(page->infoBanner()->y(), page->errorBanner()->y());

    // Copy puts the bar's text on the clipboard untrimmed.
    typeStatement(page->editor(), QStringLiteral(" select 1 "));
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" select 1 "));

    // Reload returns to browsing the table.
    QTest::mouseClick(m_view->toolbar()->reloadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_model->isCustomResult() && !m_model->isLoading(); }));
    EXPECT_EQ(page->infoBanner(), nullptr);
    EXPECT_EQ(page->errorBanner(), nullptr);
    EXPECT_TRUE(m_model->isEditable());
}

TEST_F(TableTabViewTest, ViewIsReadOnlyWithItsBanner)
{
    ASSERT_TRUE(open(QStringLiteral("item_names")));
    TableDataPage *page = m_view->dataPage();
    ASSERT_TRUE(page->infoBanner());
    EXPECT_EQ(page->infoBanner()->text(), QStringLiteral("This table has no primary key — read-only"));
    EXPECT_FALSE(m_model->isEditable());
    EXPECT_FALSE(m_view->toolbar()->addRowButton()->isVisible());
}
