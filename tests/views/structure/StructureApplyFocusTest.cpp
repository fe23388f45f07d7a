#include "StructureViewFixture.h"

#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructureColumnRow.h"
#include "views/structure/StructurePage.h"

#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

using namespace structure_test;

namespace {

// The Columns page of a fresh table, in the active window, so the focus can
// be read; null when the window did not become active.
class StructureFocusTest : public StructureViewTest
{
protected:
    TableStructureView *openActiveColumnsPage()
    {
        openDatabase({ QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, a text)") });
        TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
        QApplication::setActiveWindow(m_window.get());
        return QTest::qWaitForWindowActive(m_window.get()) ? view : nullptr;
    }
};

} // namespace

// Apply and Discard take the panel away under their own button: the focus
// stays on the page shown (its rows), through the rebuild an apply brings,
// and never runs out of the tab.
TEST_F(StructureFocusTest, FocusStaysOnThePageAfterApplyAndDiscard)
{
    TableStructureView *view = openActiveColumnsPage();
    ASSERT_TRUE(view);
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
            // The page is built again with the new column, and the rows
            // read again with it.
            ASSERT_TRUE(waitUntil([&] { return scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                                                     "WHERE table_name = 't' AND column_name = '%1'")
                                                          .arg(name))
                    == OptionalText(QStringLiteral("1")); }));
            ASSERT_TRUE(waitUntil([&] {
                const bool listed = std::any_of(view->columnRows().cbegin(), view->columnRows().cend(),
                    [&](const StructureColumnRow *row) { return row->column().name == name; });
                return listed && !model->isLoading() && !model->structure()->isApplyingStructure();
            }));
        }
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus, view->columnsPage()->scrollArea()) << focus->metaObject()->className();
    }
}

// A change's remove button goes with its row (every row is built again): the
// focus stays on the page, also when the last change takes the panel away.
TEST_F(StructureFocusTest, FocusStaysOnThePageWhenAStagedChangeIsRemoved)
{
    TableStructureView *view = openActiveColumnsPage();
    ASSERT_TRUE(view);
    TableTabModel *model = view->model();
    PendingStructurePanel *panel = view->pendingPanel();
    for (const char *name : { "c1", "c2" }) {
        model->structure()->stageStructureChange(QStringLiteral("ADD COLUMN %1").arg(QLatin1StringView(name)),
            QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"%1\" text").arg(QLatin1StringView(name)));
    }
    for (int left : { 1, 0 }) {
        SCOPED_TRACE(left);
        QToolButton *remove = panel->removeButtons().first();
        remove->setFocus(Qt::TabFocusReason);
        QTest::keyClick(remove, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return model->structure()->structureChanges().size() == left; }));
        QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus, view->columnsPage()->scrollArea()) << focus->metaObject()->className();
    }
    EXPECT_FALSE(panel->isVisible());
}
