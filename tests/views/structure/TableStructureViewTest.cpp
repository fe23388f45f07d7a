/*
 * Widget tests of TableStructureView against a scratch database on the test server, through the
 * shared fixture. Most tests load users from usersSetup, click rows and panel buttons with QTest,
 * and then check three things: the widgets, the SQL staged on the model, and the catalog as read
 * on a separate connection. Covered are the loading and error states, drop and undo on column,
 * constraint and index rows, and the pending panel's count, statements, failed and running
 * applies. Also covered are statement clamping, copying the DDL, and a view shown without editing
 * controls.
 */
#include "StructureViewFixture.h"

#include "support/ConnectionHold.h"
#include "views/style/ProgressSpinner.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/DdlPage.h"
#include "views/style/ElidedLabel.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructureColumnRow.h"
#include "views/structure/StructureDefRow.h"
#include "views/structure/StructurePage.h"
#include "views/structure/StructureStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace structure_test;

namespace {

// users has five columns (id, org_id, name, bio, age) and two constraints (its key and the org_id
// foreign key). It has two indexes: the key's users_pkey and the partial users_name_idx.
// user_names is a view, used by the read-only test.
const QStringList usersSetup = {
    QStringLiteral("CREATE TABLE orgs (id integer PRIMARY KEY)"),
    QStringLiteral("CREATE TABLE users (id serial PRIMARY KEY, org_id integer REFERENCES orgs(id) ON DELETE CASCADE,"
                   " name text NOT NULL DEFAULT 'x', bio text, age integer)"),
    QStringLiteral("CREATE INDEX users_name_idx ON users (name) WHERE age > 0"),
    QStringLiteral("INSERT INTO users (name, age) VALUES ('ann', 3), ('bob', 4)"),
    QStringLiteral("CREATE VIEW user_names AS SELECT id, name FROM users"),
};

// Returns null when no shown row has the name; tests use this to see a dropped column vanish after
// an apply.
StructureColumnRow *columnRow(const TableStructureView *view, const QString &name)
{
    for (StructureColumnRow *row : view->columnRows()) {
        if (row->column().name == name)
            return row;
    }
    return nullptr;
}

// The first row whose definition has the name, or null.
StructureDefRow *defRow(const QList<StructureDefRow *> &rows, const QString &name)
{
    for (StructureDefRow *row : rows) {
        if (row->def().name == name)
            return row;
    }
    return nullptr;
}

// Shown, or about to be: a row added to a visible page shows on the next
// turn of the event loop.
bool shown(const QWidget *widget)
{
    return widget && !widget->isHidden();
}

} // namespace

// structureErrorChanged fires once for each read, so the spy counts reads. The loading placeholder
// is already current when showView returns, and the rows replace it once the read ends.
TEST_F(StructureViewTest, FirstOpenShowsProgressThenRowsAndOtherPagesReuseTheStructure)
{
    openDatabase(usersSetup);
    auto model = tab(QStringLiteral("users"), TablePage::Columns);
    QSignalSpy reads(model->structure(), &TableStructureModel::structureErrorChanged);
    TableStructureView *view = showView(model);

    EXPECT_EQ(view->currentContent()->objectName(), QStringLiteral("structureLoading"));
    EXPECT_TRUE(view->loadingIndicator()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return view->currentContent() == view->columnsPage(); }));
    ASSERT_EQ(view->columnRows().size(), 5);
    EXPECT_EQ(view->columnRows()[2]->column().name, QStringLiteral("name"));
    EXPECT_EQ(view->columnRows()[2]->nullableLabel()->text(), QStringLiteral("NOT NULL"));
    EXPECT_EQ(view->columnRows()[2]->defaultLabel()->fullText(), QStringLiteral("'x'::text"));
    // A column with no default shows an em dash.
    EXPECT_EQ(view->columnRows()[3]->defaultLabel()->fullText(), QStringLiteral("—"));
    ASSERT_TRUE(view->addButton());
    EXPECT_EQ(view->addButton()->toolTip(), QStringLiteral("Add column…"));
    const int readsAfterLoad = reads.count();
    EXPECT_EQ(readsAfterLoad, 1);

    // The other pages show at once, from the same structure.
    model->setPage(TablePage::Indexes);
    EXPECT_EQ(view->currentContent(), view->indexesPage());
    EXPECT_EQ(view->indexRows().size(), 2);
    model->setPage(TablePage::Constraints);
    EXPECT_EQ(view->currentContent(), view->constraintsPage());
    EXPECT_EQ(view->constraintRows().size(), 2);
    model->setPage(TablePage::Ddl);
    EXPECT_EQ(view->currentContent(), view->ddlPage());
    EXPECT_TRUE(view->ddlPage()->textLabel()->text().startsWith(QStringLiteral("CREATE TABLE \"public\".\"users\"")));
    // A read clears the error as it starts, within the call that starts it.
    model->setPage(TablePage::Columns);
    // An unchanged count means that switching pages started no new read.
    EXPECT_EQ(reads.count(), readsAfterLoad);

    // The data page shows nothing of this view.
    model->setPage(TablePage::Data);
    // The Data page must neither be the columns page nor contain it.
    EXPECT_FALSE(view->currentContent()->isAncestorOf(view->columnsPage()));
    EXPECT_NE(view->currentContent(), view->columnsPage());
}

TEST_F(StructureViewTest, FailedFirstLoadShowsErrorAndRetryLoadsOnce)
{
    // No setup statements, so the table "later" does not exist and the first read fails.
    openDatabase({});
    auto model = tab(QStringLiteral("later"), TablePage::Columns);
    TableStructureView *view = showView(model);
    ASSERT_TRUE(waitUntil([&] { return view->currentContent() == view->errorPlaceholder(); }));
    EXPECT_FALSE(view->errorLabel()->text().isEmpty());
    EXPECT_EQ(view->errorLabel()->text(), model->structure()->structureError()->en);
    EXPECT_EQ(view->retryButton()->text(), QStringLiteral("Retry"));
    EXPECT_FALSE(view->pendingPanel()->isVisible());

    // The table is created behind the application's back, so only Retry can bring it into the
    // view. It has one column, which the check below counts.
    appstate_test::runAdmin(m_database->name(), { QStringLiteral("CREATE TABLE later (a int)") });
    QSignalSpy reads(model->structure(), &TableStructureModel::structureErrorChanged);
    QTest::mouseClick(view->retryButton(), Qt::LeftButton);
    EXPECT_EQ(view->currentContent()->objectName(), QStringLiteral("structureLoading"));
    ASSERT_TRUE(waitUntil([&] { return view->currentContent() == view->columnsPage(); }));
    ASSERT_EQ(view->columnRows().size(), 1);
    // Retry's own load is the only one: the placeholder, shown within the
    // click, did not start another.
    EXPECT_EQ(reads.count(), 1);
}

TEST_F(StructureViewTest, DropColumnStrikesRowStagesExactSqlAndUndoRestores)
{
    openDatabase(usersSetup);
    TableStructureView *view = openLoaded(QStringLiteral("users"), TablePage::Columns);
    TableTabModel *model = view->model();
    // The key mark follows the model's key columns.
    EXPECT_FALSE(columnRow(view, QStringLiteral("id"))->keyMark());
    // No key mark until initialLoad fills the model's key columns; the test waits for the mark and
    // then for loading to end.
    model->initialLoad();
    ASSERT_TRUE(waitUntil([&] { return columnRow(view, QStringLiteral("id"))->keyMark() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(columnRow(view, QStringLiteral("id"))->keyMark()->toolTip(), QStringLiteral("Primary key"));
    EXPECT_FALSE(columnRow(view, QStringLiteral("name"))->keyMark());
    StructureColumnRow *bio = columnRow(view, QStringLiteral("bio"));
    StructureColumnRow *age = columnRow(view, QStringLiteral("age"));
    ASSERT_TRUE(bio && age);
    ASSERT_TRUE(bio->dropButton());
    EXPECT_FALSE(view->pendingPanel()->isVisible());

    // One drop stages one change. Its summary is short, its SQL quotes the schema, table and
    // column, and dropsName ties the change to the row. Name and type are struck out, but the
    // default is not. Undo takes the place of the drop and edit buttons.
    QTest::mouseClick(bio->dropButton(), Qt::LeftButton);
    ASSERT_EQ(model->structure()->structureChanges().size(), 1);
    const StructureChange change = model->structure()->structureChanges().first();
    EXPECT_EQ(change.summary, QStringLiteral("DROP COLUMN bio"));
    EXPECT_EQ(change.sql, QStringLiteral("ALTER TABLE \"public\".\"users\" DROP COLUMN \"bio\""));
    EXPECT_EQ(change.dropsName, QStringLiteral("bio"));
    EXPECT_TRUE(bio->isDropped());
    EXPECT_TRUE(bio->nameLabel()->font().strikeOut());
    EXPECT_TRUE(bio->typeLabel()->font().strikeOut());
    EXPECT_FALSE(bio->defaultLabel()->font().strikeOut());
    EXPECT_TRUE(shown(bio->undoButton()));
    EXPECT_FALSE(shown(bio->dropButton()));
    EXPECT_FALSE(shown(bio->editButton()));
    PendingStructurePanel *panel = view->pendingPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("1 pending change"));
    // The panel shows each statement with a closing semicolon.
    EXPECT_EQ(panel->statementLabels().first()->fullText(), change.sql + QLatin1Char(';'));

    // A second drop keeps its place when the first is undone.
    QTest::mouseClick(age->dropButton(), Qt::LeftButton);
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("2 pending changes"));
    // Undoing bio removes only its own change, so age's statement is all that stays staged.
    QTest::mouseClick(bio->undoButton(), Qt::LeftButton);
    EXPECT_FALSE(bio->isDropped());
    EXPECT_FALSE(bio->nameLabel()->font().strikeOut());
    EXPECT_TRUE(shown(bio->dropButton()));
    EXPECT_TRUE(age->isDropped());
    EXPECT_EQ(
        stagedSQL(*model), QStringList { QStringLiteral("ALTER TABLE \"public\".\"users\" DROP COLUMN \"age\"") });

    // Removing the last change from the panel hides it.
    QTest::mouseClick(panel->removeButtons().first(), Qt::LeftButton);
    EXPECT_TRUE(model->structure()->structureChanges().isEmpty());
    EXPECT_FALSE(age->isDropped());
    EXPECT_FALSE(panel->isVisible());

    // Switching language retranslates the panel's count and apply button.
    m_app->setLanguage(AppLanguage::Zh);
    QTest::mouseClick(columnRow(view, QStringLiteral("bio"))->dropButton(), Qt::LeftButton);
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("1 处修改待应用"));
    EXPECT_EQ(panel->applyButton()->text(), QStringLiteral("应用修改"));
}

// Dropping the users_pkey constraint also marks the index of the same name, yet it stages only one
// statement. Undo on the index row removes that statement and unmarks both rows.
TEST_F(StructureViewTest, DroppingPrimaryKeyMarksItsIndexAndOneUndoClearsBoth)
{
    openDatabase(usersSetup);
    TableStructureView *view = openLoaded(QStringLiteral("users"), TablePage::Constraints);
    TableTabModel *model = view->model();
    StructureDefRow *pkey = defRow(view->constraintRows(), QStringLiteral("users_pkey"));
    ASSERT_TRUE(pkey);
    QTest::mouseClick(pkey->dropButton(), Qt::LeftButton);
    EXPECT_EQ(stagedSQL(*model),
        QStringList { QStringLiteral("ALTER TABLE \"public\".\"users\" DROP CONSTRAINT \"users_pkey\"") });
    EXPECT_TRUE(pkey->isDropped());

    model->setPage(TablePage::Indexes);
    StructureDefRow *index = defRow(view->indexRows(), QStringLiteral("users_pkey"));
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->isDropped());
    EXPECT_TRUE(index->nameLabel()->font().strikeOut());
    EXPECT_FALSE(defRow(view->indexRows(), QStringLiteral("users_name_idx"))->isDropped());
    QTest::mouseClick(index->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(model->structure()->structureChanges().isEmpty());
    EXPECT_FALSE(index->isDropped());
    EXPECT_FALSE(pkey->isDropped());

    // An index is dropped by name within the table's schema.
    QTest::mouseClick(defRow(view->indexRows(), QStringLiteral("users_name_idx"))->dropButton(), Qt::LeftButton);
    // The index is named with the table's schema, and both names are quoted.
    EXPECT_EQ(
        model->structure()->structureChanges().first().sql, QStringLiteral("DROP INDEX \"public\".\"users_name_idx\""));
    EXPECT_EQ(model->structure()->structureChanges().first().summary, QStringLiteral("DROP INDEX users_name_idx"));
}

// The staged CHECK names a column that does not exist, so the server rejects the apply. Both
// changes stay, the error is red, and Apply is enabled again.
TEST_F(StructureViewTest, FailedApplyShowsServerErrorInRedAndKeepsEveryChange)
{
    openDatabase(usersSetup);
    TableStructureView *view = openLoaded(QStringLiteral("users"), TablePage::Columns);
    TableTabModel *model = view->model();
    QTest::mouseClick(columnRow(view, QStringLiteral("bio"))->dropButton(), Qt::LeftButton);
    model->structure()->stageStructureChange(
        QStringLiteral("ADD CONSTRAINT"), QStringLiteral("ALTER TABLE \"public\".\"users\" ADD CHECK (missing > 0)"));
    PendingStructurePanel *panel = view->pendingPanel();
    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(applied(*model));

    EXPECT_EQ(model->structure()->structureChanges().size(), 2);
    ASSERT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_TRUE(panel->errorLabel()->text().contains(QStringLiteral("missing")));
    EXPECT_EQ(panel->errorLabel()->palette().color(QPalette::WindowText), StructureStyle::red());
    EXPECT_TRUE(panel->applyButton()->isEnabled());
    // One transaction: the drop that came first did not happen either.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns"
                                    " WHERE table_name = 'users' AND column_name = 'bio'")),
        QStringLiteral("1"));

    // Applying what is left removes the panel together with the error.
    QTest::mouseClick(panel->removeButtons().last(), Qt::LeftButton);
    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(applied(*model));
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !columnRow(view, QStringLiteral("bio")) && view->columnRows().size() == 4; }));
}

// What an apply carries is on its way: while it runs, neither Discard nor a
// change's remove button offers to drop it (it would land all the same).
TEST_F(StructureViewTest, NothingAnApplyCarriesCanBeDiscardedWhileItRuns)
{
    openDatabase(usersSetup);
    TableStructureView *view = openLoaded(QStringLiteral("users"), TablePage::Columns);
    TableTabModel *model = view->model();
    PendingStructurePanel *panel = view->pendingPanel();
    QTest::mouseClick(columnRow(view, QStringLiteral("bio"))->dropButton(), Qt::LeftButton);
    {
        // While the hold is in scope, the apply started by the click is still running when it is
        // checked.
        ConnectionHold hold(m_app->db(), m_database->config());
        QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(model->structure()->isApplyingStructure());
        EXPECT_FALSE(panel->applyButton()->isEnabled());
        EXPECT_TRUE(panel->applySpinner()->isVisible());
        EXPECT_FALSE(panel->discardButton()->isEnabled());
        // Non-breaking spaces are replaced so that the tooltip can be matched as plain text.
        EXPECT_TRUE(panel->discardButton()->toolTip().replace(QChar::Nbsp, QLatin1Char(' ')).contains(
            QStringLiteral("nothing can be staged, undone or discarded until the apply ends")));
        ASSERT_EQ(panel->removeButtons().size(), 1);
        EXPECT_FALSE(panel->removeButtons().constFirst()->isEnabled());
        // Clicks on the disabled buttons change nothing: the one change stays, and so does the
        // panel.
        QTest::mouseClick(panel->discardButton(), Qt::LeftButton);
        QTest::mouseClick(panel->removeButtons().constFirst(), Qt::LeftButton);
        EXPECT_EQ(model->structure()->structureChanges().size(), 1);
        EXPECT_TRUE(panel->isVisible());
        hold.release();
    }
    ASSERT_TRUE(applied(*model));
    EXPECT_FALSE(model->structure()->structureError().has_value());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns"
                                    " WHERE table_name = 'users' AND column_name = 'bio'")),
        QStringLiteral("0"));
}

TEST_F(StructureViewTest, LongStatementIsCutAfterTwoLines)
{
    openDatabase(usersSetup);
    TableStructureView *view = openLoaded(QStringLiteral("users"), TablePage::Columns);
    // 60 repeated clauses make the statement far longer than two lines at any shown width.
    view->model()->structure()->stageStructureChange(QStringLiteral("ADD CONSTRAINT"),
        QStringLiteral("ALTER TABLE \"public\".\"users\" ADD CHECK (") + QStringLiteral("age > 0 AND ").repeated(60)
            + QStringLiteral("true)"));
    ClampedLabel *label = view->pendingPanel()->statementLabels().first();
    // How the text is cut depends on the label's laid-out width, so the test waits until it has
    // one.
    ASSERT_TRUE(waitUntil([&] { return label->width() > 100; }));
    EXPECT_GT(label->wrappedLineCount(), 2);
    // The text wraps to more than two lines, yet the label shows only two (one newline) and ends
    // the second with an ellipsis.
    EXPECT_EQ(label->text().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
}

TEST_F(StructureViewTest, CopyPutsTheWholeDdlWithIndexStatementsOnTheClipboard)
{
    openDatabase(usersSetup);
    TableStructureView *view = openLoaded(QStringLiteral("users"), TablePage::Ddl);
    ASSERT_EQ(view->currentContent(), view->ddlPage());
    // Something else is put on the clipboard first, so the check proves the button wrote the DDL.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(view->ddlPage()->copyButton(), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, view->model()->structure()->structure()->ddl);
    EXPECT_TRUE(copied.contains(QStringLiteral("CREATE INDEX users_name_idx ON public.users USING btree (name)"
                                               " WHERE (age > 0);")));
    // The copied DDL has the partial index's CREATE INDEX, but not the users_pkey index that comes
    // with the primary key.
    EXPECT_FALSE(copied.contains(QStringLiteral("CREATE UNIQUE INDEX users_pkey")));
    EXPECT_EQ(view->ddlPage()->copyButton()->text(), QStringLiteral("Copy"));
}

TEST_F(StructureViewTest, ViewShowsThePagesWithoutEditingControls)
{
    openDatabase(usersSetup);
    TableStructureView *view = openLoaded(QStringLiteral("user_names"), TablePage::Columns);
    // user_names is a view, so the model reports TableKind::View and editing is off.
    ASSERT_EQ(view->model()->kind(), TableKind::View);
    ASSERT_TRUE(waitUntil([&] { return view->currentContent() == view->columnsPage(); }));
    EXPECT_FALSE(view->canEditStructure());
    ASSERT_EQ(view->columnRows().size(), 2);
    for (StructureColumnRow *row : view->columnRows()) {
        EXPECT_FALSE(row->editButton());
        EXPECT_FALSE(row->dropButton());
        EXPECT_FALSE(row->undoButton());
    }
    EXPECT_FALSE(view->addButton());
    // Not even an unnamed tool button is left on the columns page.
    EXPECT_TRUE(view->columnsPage()->findChildren<QToolButton *>().isEmpty());

    view->model()->setPage(TablePage::Constraints);
    // A view has no constraints, so the page shows its empty placeholder text.
    EXPECT_TRUE(view->constraintsPage()->emptyPlaceholder());
    EXPECT_EQ(view->constraintsPage()->findChild<QLabel *>(QStringLiteral("emptyText"))->text(),
        QStringLiteral("No constraints on this table"));
    EXPECT_FALSE(view->addButton());
    EXPECT_TRUE(view->constraintsPage()->findChildren<QToolButton *>().isEmpty());
}
