#include "StructureViewFixture.h"

#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructurePage.h"

#include <QPushButton>
#include <QScrollArea>

using namespace structure_test;

// Apply and Discard take the panel away under their own button: the focus
// stays on the page shown (its rows), through the rebuild an apply brings,
// and never runs out of the tab.
TEST_F(StructureViewTest, FocusStaysOnThePageAfterApplyAndDiscard)
{
    openDatabase({ QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, a text)") });
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    TableTabModel *model = view->model();
    PendingStructurePanel *panel = view->pendingPanel();

    enum class How { Click, Space };
    struct Case
    {
        const char *name;
        bool apply;
        How how;
    };
    const Case cases[] = {
        { "click on Apply", true, How::Click },
        { "Space on Apply", true, How::Space },
        { "click on Discard", false, How::Click },
        { "Space on Discard", false, How::Space },
    };
    int column = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("c%1").arg(++column);
        model->structure()->stageStructureChange(QStringLiteral("ADD COLUMN ") + name,
            QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"%1\" text").arg(name));
        ASSERT_TRUE(panel->isVisible());
        QPushButton *button = c.apply ? panel->applyButton() : panel->discardButton();
        button->setFocus(Qt::TabFocusReason);
        if (c.how == How::Click)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::keyClick(button, Qt::Key_Space);
        ASSERT_TRUE(applied(*model));
        ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
        if (c.apply) {
            // The page is built again with the new column.
            ASSERT_TRUE(waitUntil([&] { return scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                                                     "WHERE table_name = 't' AND column_name = '%1'")
                                                          .arg(name))
                    == OptionalText(QStringLiteral("1")); }));
            QTest::qWait(300);
        }
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus, view->columnsPage()->scrollArea()) << focus->metaObject()->className();
    }
}
