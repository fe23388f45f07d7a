#include "StructureViewFixture.h"

#include "views/structure/ClampedLabel.h"
#include "views/structure/ColumnFormView.h"
#include "views/structure/ColumnPickerView.h"
#include "views/structure/ConstraintFormView.h"
#include "views/structure/IndexFormView.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructureForm.h"
#include "views/structure/StructureStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <functional>

using namespace structure_test;

namespace {

const QStringList setup = {
    QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, a text, b text)"),
    QStringLiteral("INSERT INTO t VALUES (1, 'one', 'x')"),
};

QWidget *focused()
{
    return QApplication::focusWidget();
}

} // namespace

// Every structure form: the name field has the keyboard when it opens, Tab
// goes on into the form (not to its buttons), Escape closes it without
// staging, and Return stages once the form is valid.
TEST_F(StructureViewTest, FormsOpenOnTheirFirstFieldAndAnswerReturnAndEscape)
{
    openDatabase(setup);
    struct Case
    {
        const char *name;
        TablePage page;
        std::function<QLineEdit *(QDialog *)> firstField;
        // Makes the open form valid with the keyboard or a click.
        std::function<void(QDialog *)> fill;
    };
    const QList<Case> cases = {
        { "column", TablePage::Columns,
            [](QDialog *form) { return qobject_cast<ColumnFormView *>(form)->nameField(); },
            [](QDialog *) { QTest::keyClicks(focused(), QStringLiteral("extra")); } },
        { "index", TablePage::Indexes,
            [](QDialog *form) { return qobject_cast<IndexFormView *>(form)->nameField(); },
            [](QDialog *form) {
                QTest::mouseClick(qobject_cast<IndexFormView *>(form)->picker()->rowFor(QStringLiteral("a")),
                    Qt::LeftButton);
                // The focus goes back to the field, as a user would click it.
                qobject_cast<IndexFormView *>(form)->nameField()->setFocus();
            } },
        { "constraint", TablePage::Constraints,
            [](QDialog *form) { return qobject_cast<ConstraintFormView *>(form)->nameField(); },
            [](QDialog *form) {
                auto *constraint = qobject_cast<ConstraintFormView *>(form);
                QTest::mouseClick(constraint->columnsPicker()->rowFor(QStringLiteral("b")), Qt::LeftButton);
                constraint->nameField()->setFocus();
            } },
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableStructureView *view = openLoaded(QStringLiteral("t"), c.page);
        TableTabModel *model = view->model();
        auto open = [&] {
            QTest::mouseClick(view->addButton(), Qt::LeftButton);
            QDialog *form = view->openForm();
            EXPECT_TRUE(form && form->isVisible());
            return form;
        };

        QDialog *form = open();
        ASSERT_TRUE(form);
        QLineEdit *first = c.firstField(form);
        ASSERT_TRUE(waitUntil([&] { return focused() == first; })) << (focused() ? focused()->objectName().toStdString() : "none");
        QTest::keyClick(first, Qt::Key_Tab);
        EXPECT_NE(focused(), static_cast<QWidget *>(static_cast<StructureForm *>(form)->cancelButton()));
        EXPECT_NE(focused(), static_cast<QWidget *>(static_cast<StructureForm *>(form)->primaryButton()));

        QTest::keyClick(focused(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !view->openForm(); }));
        EXPECT_TRUE(model->structure()->structureChanges().isEmpty());

        form = open();
        ASSERT_TRUE(form);
        ASSERT_TRUE(waitUntil([&] { return focused() == c.firstField(form); }));
        // Return on a form that cannot stage yet keeps it open.
        if (!static_cast<StructureForm *>(form)->primaryButton()->isEnabled()) {
            QTest::keyClick(focused(), Qt::Key_Return);
            EXPECT_TRUE(form->isVisible());
        }
        c.fill(form);
        ASSERT_TRUE(static_cast<StructureForm *>(form)->primaryButton()->isEnabled());
        QTest::keyClick(focused(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !view->openForm(); }));
        EXPECT_EQ(model->structure()->structureChanges().size(), 1);

        delete view;
    }
}

// Twenty-five staged statements stay readable: each row keeps at least one
// line of its font, the list scrolls inside a bounded height, and the page
// above keeps most of the room.
TEST_F(StructureViewTest, ManyStagedStatementsScrollWithoutSquashingRowsOrThePage)
{
    openDatabase(setup);
    m_window->resize(800, 500);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    TableTabModel *model = view->model();
    for (int i = 0; i < 25; ++i) {
        model->structure()->stageStructureChange(QStringLiteral("ADD COLUMN"),
            QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"extra_%1\" text").arg(i));
    }
    PendingStructurePanel *panel = view->pendingPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->statementLabels().size() == 25 && panel->isVisible(); }));
    QCoreApplication::processEvents();

    for (ClampedLabel *label : panel->statementLabels()) {
        EXPECT_GE(label->height(), label->fontMetrics().lineSpacing()) << label->fullText().toStdString();
        EXPECT_EQ(label->text(), label->fullText());
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    QScrollArea *rows = panel->rowsScroll();
    EXPECT_LE(rows->height(), PendingStructurePanel::maxRowsHeight);
    QScrollBar *bar = rows->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The last statement can be scrolled into view.
    rows->ensureWidgetVisible(panel->statementLabels().last());
    EXPECT_EQ(bar->value(), bar->maximum());
    // The page above the panel keeps more than half of the view.
    EXPECT_LT(panel->height(), view->height() / 2);
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("25 pending changes"));
}

// An error from a failed apply is about the changes as they stood then:
// Discard clears it, and so does staging a new change.
TEST_F(StructureViewTest, AStaleApplyErrorGoesOnDiscardAndOnANewChange)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    TableTabModel *model = view->model();
    PendingStructurePanel *panel = view->pendingPanel();
    auto fail = [&] {
        model->structure()->stageStructureChange(
            QStringLiteral("ADD CONSTRAINT"), QStringLiteral("ALTER TABLE \"public\".\"t\" ADD CHECK (missing > 0)"));
        QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(applied(*model));
        ASSERT_TRUE(panel->errorLabel()->isVisible());
    };

    fail();
    QTest::mouseClick(panel->discardButton(), Qt::LeftButton);
    EXPECT_FALSE(model->structure()->structureError().has_value());
    model->structure()->stageStructureChange(
        QStringLiteral("ADD COLUMN"), QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"c\" text"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->errorLabel()->isVisible());

    model->structure()->setStructureChanges({});
    fail();
    model->structure()->stageStructureChange(
        QStringLiteral("ADD COLUMN"), QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"d\" text"));
    EXPECT_FALSE(model->structure()->structureError().has_value());
    EXPECT_FALSE(panel->errorLabel()->isVisible());
    EXPECT_EQ(model->structure()->structureChanges().size(), 2);
}

// The list of staged statements follows what happens to it: it scrolls to a
// change as it is staged, and after a failed apply to the statement that
// failed, which is marked; the error shows the server's hint (the USING
// clause a type change without a cast needs).
TEST_F(StructureViewTest, StagedListScrollsToTheNewChangeAndMarksTheFailedOne)
{
    openDatabase(setup);
    m_window->resize(800, 500);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    TableTabModel *model = view->model();
    PendingStructurePanel *panel = view->pendingPanel();
    model->structure()->stageStructureChange(
        QStringLiteral("ALTER COLUMN"), QStringLiteral("ALTER TABLE \"public\".\"t\" ALTER COLUMN \"a\" TYPE integer"));
    for (int i = 0; i < 15; ++i) {
        model->structure()->stageStructureChange(QStringLiteral("ADD COLUMN"),
            QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"extra_%1\" text").arg(i));
        QCoreApplication::processEvents();
        QScrollArea *rows = panel->rowsScroll();
        const QWidget *last = panel->statementLabels().last();
        const QRect shown(last->mapTo(rows->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(rows->viewport()->rect().contains(shown)) << i;
    }
    ASSERT_GT(panel->rowsScroll()->verticalScrollBar()->value(), 0);
    for (const QLabel *mark : panel->failureMarks())
        EXPECT_TRUE(mark->isHidden());

    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(applied(*model));
    ASSERT_TRUE(panel->errorLabel()->isVisible());
    const QString error = panel->errorLabel()->text();
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be cast automatically"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("USING"))) << error.toStdString();
    EXPECT_EQ(model->structure()->failedStructureChange(), model->structure()->structureChanges().first().id);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->failureMarks().first()->isHidden());
    for (qsizetype i = 1; i < panel->failureMarks().size(); ++i)
        EXPECT_TRUE(panel->failureMarks().at(i)->isHidden()) << i;
    EXPECT_EQ(panel->statementLabels().first()->palette().color(QPalette::WindowText), StructureStyle::red());
    EXPECT_EQ(panel->rowsScroll()->verticalScrollBar()->value(), 0);

    // Removing another statement leaves the failure where it is; removing
    // the failed statement takes its mark and its error away, so the error
    // never stands under a statement that did not fail.
    QTest::mouseClick(panel->removeButtons().last(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_FALSE(panel->failureMarks().first()->isHidden());
    QTest::mouseClick(panel->removeButtons().first(), Qt::LeftButton);
    QCoreApplication::processEvents();
    for (const QLabel *mark : panel->failureMarks())
        EXPECT_TRUE(mark->isHidden());
    EXPECT_FALSE(model->structure()->structureError().has_value());
    EXPECT_FALSE(panel->errorLabel()->isVisible());
    EXPECT_EQ(panel->statementLabels().size(), 14);
}
