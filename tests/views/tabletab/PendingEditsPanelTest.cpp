#include "TableTabViewFixture.h"

#include "support/ConnectionHold.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableDataPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using namespace tabletab_test;

TEST_F(TableTabViewTest, PanelListsTheCommitsStatementsAndCtrlSCommitsThem)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    EXPECT_FALSE(panel->isVisible());

    // Ctrl+S with nothing staged does nothing.
    QSignalSpy idle(m_model.get(), &TableTabModel::isCommittingChanged);
    QTest::keyClick(m_view, Qt::Key_S, Qt::ControlModifier);
    QTest::qWait(200);
    EXPECT_TRUE(idle.isEmpty());

    m_model->setCell(0, 1, QStringLiteral("renamed"));
    m_model->setCell(0, 2, QStringLiteral("NULL"));
    m_model->markDelete({ 1 });
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->statementList()->toPlainText(),
        QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = 'renamed', \"qty\" = NULL WHERE \"id\" = '1';\n"
                       "DELETE FROM \"public\".\"items\" WHERE \"id\" = '2';"));
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("3 pending changes"));
    EXPECT_EQ(panel->commitButton()->text(), QStringLiteral("Commit Ctrl+S"));
    EXPECT_LE(panel->statementList()->height(), 110);
    EXPECT_TRUE(panel->statementList()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The button's shortcut clicks it the way a mouse would (after a short
    // press animation).
    QSignalSpy committing(m_model.get(), &TableTabModel::isCommittingChanged);
    QTest::keyClick(m_view, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !committing.isEmpty() && !m_model->isCommitting() && settle(); }));
    EXPECT_FALSE(m_model->error().has_value()) << m_model->error().value_or(QString()).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT name || '/' || coalesce(qty::text, 'null') FROM items WHERE id = 1")),
        QStringLiteral("renamed/null"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items WHERE id = 2")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items")), QStringLiteral("599"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(m_model->displayValue(1, 0), OptionalText(QStringLiteral("3")));
}

TEST_F(TableTabViewTest, LongStatementListScrollsInsideThePanel)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    for (int row = 0; row < 40; ++row)
        m_model->setCell(row, 1, QStringLiteral("x%1").arg(row));
    QCoreApplication::processEvents();
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    EXPECT_LE(panel->statementList()->height(), 110);
    EXPECT_GT(panel->statementList()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel->statementList()->toPlainText().count(QLatin1Char('\n')), 39);

    QTest::mouseClick(panel->discardButton(), Qt::LeftButton);
    EXPECT_FALSE(m_model->hasPending());
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(TableTabViewTest, FailedCommitKeepsEditsAndNamesTheStatement)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    m_model->setCell(0, 1, QStringLiteral("applied only with the rest"));
    m_model->setCell(4, 1, QStringLiteral("mine"));
    // Another session changes the row's key between load and commit.
    m_database->exec(QStringLiteral("UPDATE items SET id = 5005 WHERE id = 5"));

    QTest::mouseClick(m_view->dataPage()->pendingPanel()->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }));
    ASSERT_TRUE(m_view->dataPage()->errorBanner());
    const QString error = m_view->dataPage()->errorBanner()->text();
    EXPECT_TRUE(error.contains(QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = 'mine' WHERE \"id\" = '5'")))
        << error.toStdString();
    EXPECT_TRUE(m_view->dataPage()->pendingPanel()->isVisible());
    EXPECT_EQ(m_model->displayValue(4, 1), OptionalText(QStringLiteral("mine")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items WHERE name IN ('mine', 'applied only with the rest')")),
        QStringLiteral("0"));
}

TEST_F(TableTabViewTest, EditsStagedDuringACommitStayStaged)
{
    ASSERT_TRUE(open(QStringLiteral("items")));
    PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
    m_model->setCell(0, 1, QStringLiteral("first"));
    {
        ConnectionHold hold(m_app->db(), m_database->config());
        QTest::mouseClick(panel->commitButton(), Qt::LeftButton);
        ASSERT_TRUE(m_model->isCommitting());
        EXPECT_FALSE(panel->commitButton()->isEnabled());
        // The statement the commit took stays listed; a second edit joins it.
        m_model->setCell(1, 1, QStringLiteral("second"));
        EXPECT_EQ(panel->statementList()->toPlainText().count(QStringLiteral("UPDATE")), 2);
        QSignalSpy committing(m_model.get(), &TableTabModel::isCommittingChanged);
        QTest::keyClick(m_view, Qt::Key_S, Qt::ControlModifier); // ignored while committing
        QTest::qWait(200);
        EXPECT_TRUE(committing.isEmpty());
        hold.release();
        ASSERT_TRUE(waitUntil([&] { return !m_model->isCommitting(); }));
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 1")), QStringLiteral("first"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 2")), QStringLiteral("item 2"));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->statementList()->toPlainText(),
        QStringLiteral("UPDATE \"public\".\"items\" SET \"name\" = 'second' WHERE \"id\" = '2';"));
    EXPECT_TRUE(panel->commitButton()->isEnabled());
}
