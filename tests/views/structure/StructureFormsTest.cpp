/*
 * Tests the structure view's column, index and constraint forms against a database built from
 * setup. Each test opens a form through the view's add button or a row's edit button and fills it
 * with simulated clicks and keys. It then checks the SQL the form previews or returns, what the
 * model's structure stages and the title, labels and enabled state of the controls. Several tests
 * also apply the staged changes and read the result back. They read from information_schema, the
 * rebuilt rows, the tab's data or the query history. The helpers open a form and cast it to its
 * type, click picker rows and replace a field's text through key events.
 */
#include "StructureViewFixture.h"

#include "views/style/ElidedLabel.h"
#include "views/style/SelectionColors.h"
#include "views/style/ViewStyle.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/ColumnFormView.h"
#include "views/structure/ColumnPickerView.h"
#include "views/structure/ConstraintFormView.h"
#include "views/structure/IndexFormView.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructureColumnRow.h"
#include "views/structure/StructureDefRow.h"
#include "views/structure/StructureStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace structure_test;

namespace {

// t's columns come in the order id, a, b, c, org_id, age, parent_id, so age is row 5 of the
// columns page. orgs gives a foreign key a target. The two rows of t let a new column's default be
// read back from data. The view v is not offered as a foreign key target.
const QStringList setup = {
    QStringLiteral("CREATE TABLE orgs (id integer PRIMARY KEY, code text)"),
    QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, a text, b text, c text, org_id integer, age integer,"
                   " parent_id integer)"),
    QStringLiteral("INSERT INTO orgs VALUES (1, 'x')"),
    QStringLiteral("INSERT INTO t (id, a, age) VALUES (1, 'one', 5), (2, 'two', 6)"),
    QStringLiteral("CREATE VIEW v AS SELECT 1 AS x"),
};

// Clicks add and casts the open form; the cast gives null when the form is of another type, so
// callers must ASSERT on the result before using it.
template<typename Form> Form *openedForm(TableStructureView *view)
{
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    auto *form = qobject_cast<Form *>(view->openForm());
    EXPECT_TRUE(form && form->isVisible());
    return form;
}

// A fatal assertion inside this void helper only returns from it; the test continues with the row
// unclicked.
void click(ColumnPickerView *picker, const QString &name)
{
    QWidget *row = picker->rowFor(name);
    ASSERT_TRUE(row) << name.toStdString();
    QTest::mouseClick(row, Qt::LeftButton);
}

// Clears by Select All and Backspace, then types, so the field changes through key events as a
// user's edit does.
void retype(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// fullText gives each preview's whole text, so the comparison does not depend on how much of it
// the label shows.
QStringList previewTexts(const ColumnFormView *form)
{
    QStringList texts;
    for (const ClampedLabel *label : form->previewLabels())
        texts << label->fullText();
    return texts;
}

} // namespace

TEST_F(StructureViewTest, ColumnFormAddsQuotedNameAndDefaultAsTyped)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    TableTabModel *model = view->model();
    auto *form = openedForm<ColumnFormView>(view);
    ASSERT_TRUE(form);
    // Window-modal: the form blocks its own window while open.
    EXPECT_TRUE(form->isModal());
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("Add Column"));
    // A new column's type starts as text, and Add stays disabled until a name is given.
    EXPECT_EQ(form->typeField()->text(), QStringLiteral("text"));
    EXPECT_FALSE(form->primaryButton()->isEnabled());
    EXPECT_FALSE(form->noChangesLabel()->isVisible());

    // A blank name stages nothing, also on Return.
    QTest::keyClicks(form->nameField(), QStringLiteral(" \t "));
    // Spaces and a tab alone count as no name: no statement, and Return leaves the form open.
    EXPECT_TRUE(form->statements().isEmpty());
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(model->structure()->structureChanges().isEmpty());

    // Outer spaces of the name are dropped, and each inner double quote is doubled inside the
    // quoted identifier, giving "say ""hi""". The default loses only its outer spaces; its quotes
    // and parentheses stay as typed.
    retype(form->nameField(), QStringLiteral(" say \"hi\" "));
    QTest::keyClicks(form->defaultField(), QStringLiteral("  concat('it''s (', 'x)')  "));
    form->notNullBox()->setChecked(true);
    const QString expected = QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"say \"\"hi\"\"\" text"
                                            " DEFAULT concat('it''s (', 'x)') NOT NULL");
    // The preview ends each statement with a semicolon; the staged sql has none.
    EXPECT_EQ(previewTexts(form), QStringList { expected + QLatin1Char(';') });
    ASSERT_TRUE(form->primaryButton()->isEnabled());
    EXPECT_EQ(form->primaryButton()->text(), QStringLiteral("Add"));
    // Return in any field submits like the Add button.
    QTest::keyClick(form->defaultField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !view->openForm(); }));
    ASSERT_EQ(model->structure()->structureChanges().size(), 1);
    EXPECT_EQ(model->structure()->structureChanges().first().sql, expected);
    EXPECT_EQ(model->structure()->structureChanges().first().summary, QStringLiteral("ADD COLUMN"));
    EXPECT_FALSE(model->structure()->structureChanges().first().dropsName);

    // Applied, the new column shows on the columns page and in the tab's rows.
    view->pendingPanel()->applyButton()->click();
    // Waits for both the apply and the reload it brings, so the columns page and the tab's rows
    // hold the new column.
    ASSERT_TRUE(waitUntil([&] { return !model->structure()->isApplyingStructure() && !model->isLoading(); }));
    ASSERT_FALSE(model->structure()->structureError()) << model->structure()->structureError()->en.toStdString();
    EXPECT_EQ(view->columnRows().last()->column().name, QStringLiteral("say \"hi\""));
    EXPECT_EQ(view->columnRows().last()->column().defaultValue, QStringLiteral("concat('it''s (', 'x)')"));
    EXPECT_TRUE(model->columns().contains(QStringLiteral("say \"hi\"")));
    ASSERT_EQ(model->rows().rowCount(), 2);
    // The new column is the last one, and every existing row took the default evaluated by the
    // server: concat('it''s (', 'x)') gives "it's (x)".
    EXPECT_EQ(model->rows().value(0, int(model->columns().size()) - 1), QStringLiteral("it's (x)"));
}

TEST_F(StructureViewTest, ColumnFormEditStagesTypeNotNullDefaultAndRenameInOrderAndAppliesTogether)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    TableTabModel *model = view->model();
    // Row 5 is age, by the column order set up above.
    StructureColumnRow *age = view->columnRows().at(5);
    ASSERT_EQ(age->column().name, QStringLiteral("age"));
    QTest::mouseClick(age->editButton(), Qt::LeftButton);
    auto *form = qobject_cast<ColumnFormView *>(view->openForm());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("Edit Column"));
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("age"));
    EXPECT_EQ(form->typeField()->text(), QStringLiteral("integer"));
    EXPECT_TRUE(form->noChangesLabel()->isVisible());
    EXPECT_FALSE(form->primaryButton()->isEnabled());

    // Picking a type from the menu replaces what was typed.
    QTest::keyClicks(form->typeField(), QStringLiteral("zzz"));
    const QList<QAction *> types = form->typesMenuButton()->menu()->actions();
    // serial and bigserial are left out: ALTER COLUMN ... TYPE takes neither.
    ASSERT_EQ(types.size(), 12);
    types.at(3)->trigger();
    EXPECT_EQ(form->typeField()->text(), QStringLiteral("bigint"));
    form->notNullBox()->setChecked(true);
    QTest::keyClicks(form->defaultField(), QStringLiteral("0"));
    retype(form->nameField(), QStringLiteral("years"));
    const QString prefix = QStringLiteral("ALTER TABLE \"public\".\"t\" ");
    // The rename comes last, so the three statements before it can still name the column "age";
    // renaming first would leave them pointing at a column that no longer exists.
    const QStringList expected = {
        prefix + QStringLiteral("ALTER COLUMN \"age\" TYPE bigint"),
        prefix + QStringLiteral("ALTER COLUMN \"age\" SET NOT NULL"),
        prefix + QStringLiteral("ALTER COLUMN \"age\" SET DEFAULT 0"),
        prefix + QStringLiteral("RENAME COLUMN \"age\" TO \"years\""),
    };
    EXPECT_EQ(form->statements(), expected);
    EXPECT_FALSE(form->noChangesLabel()->isVisible());
    // In an edit the button stages changes; in an add it reads "Add".
    EXPECT_EQ(form->primaryButton()->text(), QStringLiteral("Stage Changes"));
    QTest::mouseClick(form->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(stagedSQL(*model), expected);
    // Each of the four statements carries the summary ALTER COLUMN, the rename included.
    for (const StructureChange &change : model->structure()->structureChanges())
        EXPECT_EQ(change.summary, QStringLiteral("ALTER COLUMN"));

    view->pendingPanel()->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model->structure()->isApplyingStructure() && !model->isLoading(); }));
    ASSERT_FALSE(model->structure()->structureError()) << model->structure()->structureError()->en.toStdString();
    // Type, nullability and default read back in one value: bigint, NO for not nullable, and
    // default 0.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT data_type || ' ' || is_nullable || ' ' || column_default"
                              " FROM information_schema.columns WHERE table_name = 't' AND column_name = 'years'")),
        QStringLiteral("bigint NO 0"));
    // One history entry for the four statements: they were run together, joined by ";\n", and the
    // entry is marked successful.
    const QList<HistoryStore::Entry> history = m_app->history().search(QStringLiteral("years"), 10);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().sql, expected.join(QStringLiteral(";\n")));
    EXPECT_TRUE(history.first().ok);
}

// Once filled, the fields are told apart by their labels, not by placeholders
// that have gone: each label names its field, sits on its row to the left of
// it and fits, in both languages.
TEST_F(StructureViewTest, ColumnFormLabelsEveryFieldInBothLanguages)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    QTest::mouseClick(view->columnRows().at(5)->editButton(), Qt::LeftButton);
    auto *form = qobject_cast<ColumnFormView *>(view->openForm());
    ASSERT_TRUE(form);
    // A filled default leaves no placeholder, so only the labels tell the fields apart.
    retype(form->defaultField(), QStringLiteral("0"));
    const struct
    {
        AppLanguage language;
        const char *name, *type, *fallback;
    } languages[] = {
        { AppLanguage::En, "Name", "Type", "Default" },
        { AppLanguage::Zh, "名称", "类型", "默认值" },
    };
    for (const auto &l : languages) {
        m_app->setLanguage(l.language);
        // A short wait between the language change and reading the labels' text and geometry.
        QTest::qWait(20);
        const struct
        {
            const char *label;
            QLineEdit *field;
            const char *text;
        } rows[] = {
            { "columnNameLabel", form->nameField(), l.name },
            { "columnTypeLabel", form->typeField(), l.type },
            { "columnDefaultLabel", form->defaultField(), l.fallback },
        };
        for (const auto &r : rows) {
            auto *label = form->findChild<QLabel *>(QLatin1String(r.label));
            ASSERT_TRUE(label) << r.label;
            EXPECT_TRUE(label->isVisible()) << r.label;
            EXPECT_EQ(label->text(), QString::fromUtf8(r.text));
            EXPECT_EQ(label->buddy(), r.field) << r.label;
            const QRect labelBox = label->geometry();
            // The field and the label are both mapped into the form's coordinates, so their edges
            // can be compared even if they sit in different parent widgets.
            const QRect fieldBox = QRect(r.field->mapTo(form, QPoint(0, 0)), r.field->size());
            const QRect labelInForm = QRect(label->mapTo(form, QPoint(0, 0)), label->size());
            // The label's right edge is at or left of the field's left edge.
            EXPECT_LE(labelInForm.right(), fieldBox.left()) << r.label;
            // The two boxes overlap vertically, so the label sits on its field's row.
            EXPECT_TRUE(labelInForm.top() < fieldBox.bottom() && fieldBox.top() < labelInForm.bottom()) << r.label;
            // The label's whole text fits its width, in both languages.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), labelBox.width()) << r.label;
        }
    }
    // Switching language kept the field values. reject closes the form without staging anything.
    EXPECT_EQ(form->typeField()->text(), QStringLiteral("integer"));
    EXPECT_EQ(form->defaultField()->text(), QStringLiteral("0"));
    form->reject();
}

TEST_F(StructureViewTest, ColumnFormEscapeClosesWithoutStaging)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    auto *form = openedForm<ColumnFormView>(view);
    ASSERT_TRUE(form);
    QTest::keyClicks(form->nameField(), QStringLiteral("extra"));
    // Escape closes the form with the typed name, and nothing is staged.
    QTest::keyClick(form->nameField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !view->openForm(); }));
    EXPECT_TRUE(view->model()->structure()->structureChanges().isEmpty());
}

TEST_F(StructureViewTest, IndexFormWritesColumnsInClickOrderAndOnlyKnownMethods)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Indexes);
    TableTabModel *model = view->model();
    auto *form = openedForm<IndexFormView>(view);
    ASSERT_TRUE(form);
    // A fixed width of 420 for the index form.
    EXPECT_EQ(form->width(), 420);
    EXPECT_FALSE(form->primaryButton()->isEnabled());
    EXPECT_FALSE(form->preview()->isVisible());
    // Not editable, so only the six offered methods can be chosen.
    EXPECT_FALSE(form->methodBox()->isEditable());
    QStringList offered;
    for (int i = 0; i < form->methodBox()->count(); ++i)
        offered << form->methodBox()->itemText(i);
    EXPECT_EQ(offered,
        (QStringList { QStringLiteral("btree"), QStringLiteral("hash"), QStringLiteral("gist"), QStringLiteral("gin"),
            QStringLiteral("spgist"), QStringLiteral("brin") }));

    // Columns are written in click order, a, c, b, not in table order.
    click(form->picker(), QStringLiteral("a"));
    click(form->picker(), QStringLiteral("c"));
    click(form->picker(), QStringLiteral("b"));
    EXPECT_EQ(form->previewSQL(), QStringLiteral("CREATE INDEX ON \"public\".\"t\" (\"a\", \"c\", \"b\")"));
    EXPECT_TRUE(form->preview()->isVisible());

    form->uniqueBox()->setChecked(true);
    form->methodBox()->setCurrentText(QStringLiteral("hash"));
    // In the index form a name of two spaces is not dropped but quoted as "  ". The method shows
    // as USING hash after the table name.
    QTest::keyClicks(form->nameField(), QStringLiteral("  "));
    EXPECT_EQ(form->previewSQL(),
        QStringLiteral("CREATE UNIQUE INDEX \"  \" ON \"public\".\"t\" USING hash (\"a\", \"c\", \"b\")"));
    // With btree chosen the staged statement carries no USING clause, as the expected SQL below
    // shows.
    form->methodBox()->setCurrentText(QStringLiteral("btree"));
    retype(form->nameField(), QStringLiteral("t_acb"));
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !view->openForm(); }));
    EXPECT_EQ(stagedSQL(*model),
        QStringList { QStringLiteral("CREATE UNIQUE INDEX \"t_acb\" ON \"public\".\"t\" (\"a\", \"c\", \"b\")") });
    EXPECT_EQ(model->structure()->structureChanges().first().summary, QStringLiteral("CREATE INDEX"));
}

TEST_F(StructureViewTest, ConstraintFormForeignKeyToAnotherTableAndToItself)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Constraints);
    TableTabModel *model = view->model();
    auto *form = openedForm<ConstraintFormView>(view);
    ASSERT_TRUE(form);
    // A new constraint form starts on Unique, with nothing to submit.
    EXPECT_EQ(form->kind(), ConstraintFormView::Kind::Unique);
    EXPECT_FALSE(form->primaryButton()->isEnabled());

    QTest::mouseClick(form->kindButton(ConstraintFormView::Kind::ForeignKey), Qt::LeftButton);
    EXPECT_EQ(form->columnsPicker()->title(), QStringLiteral("Columns (this table)"));
    // The referenced picker stays hidden until a table is chosen. Item 0 of the box is the prompt;
    // items 1 and 2 are orgs and t.
    EXPECT_FALSE(form->referencedPicker()->isVisible());
    QStringList offered;
    for (int i = 0; i < form->referencesBox()->count(); ++i)
        offered << form->referencesBox()->itemText(i);
    EXPECT_EQ(offered,
        (QStringList { QStringLiteral("Select a table…"), QStringLiteral("public.orgs"), QStringLiteral("public.t") }));

    click(form->columnsPicker(), QStringLiteral("org_id"));
    click(form->columnsPicker(), QStringLiteral("a"));
    form->referencesBox()->setCurrentIndex(1);
    ASSERT_TRUE(form->referencedPicker()->isVisible());
    click(form->referencedPicker(), QStringLiteral("id"));
    // Two own columns against one referenced: incomplete, silently.
    EXPECT_FALSE(form->previewSQL());
    EXPECT_FALSE(form->primaryButton()->isEnabled());
    // A second click on a deselects it, leaving org_id alone to match id.
    click(form->columnsPicker(), QStringLiteral("a"));
    // Without a name the statement is ADD FOREIGN KEY, with no CONSTRAINT clause.
    EXPECT_EQ(form->previewSQL(),
        QStringLiteral("ALTER TABLE \"public\".\"t\" ADD FOREIGN KEY (\"org_id\")"
                       " REFERENCES \"public\".\"orgs\" (\"id\")"));
    QTest::mouseClick(form->primaryButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !view->openForm(); }));

    // A self-reference; the referenced columns survive choosing the table.
    form = openedForm<ConstraintFormView>(view);
    ASSERT_TRUE(form);
    form->setKind(ConstraintFormView::Kind::ForeignKey);
    QTest::keyClicks(form->nameField(), QStringLiteral("t_self"));
    click(form->columnsPicker(), QStringLiteral("parent_id"));
    // id is picked while orgs is chosen; after switching to t, which also has id, it is still
    // selected.
    form->referencesBox()->setCurrentIndex(1);
    click(form->referencedPicker(), QStringLiteral("id"));
    form->referencesBox()->setCurrentIndex(2);
    EXPECT_EQ(form->referencedPicker()->selected(), QStringList { QStringLiteral("id") });
    EXPECT_EQ(form->previewSQL(),
        QStringLiteral("ALTER TABLE \"public\".\"t\" ADD CONSTRAINT \"t_self\" FOREIGN KEY"
                       " (\"parent_id\") REFERENCES \"public\".\"t\" (\"id\")"));
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !view->openForm(); }));
    // Two changes staged: the foreign key to orgs and t_self.
    ASSERT_EQ(model->structure()->structureChanges().size(), 2);
    EXPECT_EQ(model->structure()->structureChanges().last().summary, QStringLiteral("ADD CONSTRAINT"));

    view->pendingPanel()->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model->structure()->isApplyingStructure() && !model->isLoading(); }));
    ASSERT_FALSE(model->structure()->structureError()) << model->structure()->structureError()->en.toStdString();
    StructureDefRow *self = nullptr;
    StructureDefRow *toOrgs = nullptr;
    // The first foreign key was given no name, so its row is found by its definition naming orgs;
    // t_self is found by name.
    for (StructureDefRow *row : view->constraintRows()) {
        if (row->def().name == QStringLiteral("t_self"))
            self = row;
        else if (row->def().definition.contains(QStringLiteral("orgs")))
            toOrgs = row;
    }
    ASSERT_TRUE(self && toOrgs);
    // The detail shows the short form, own columns → table(referenced columns).
    EXPECT_EQ(self->detailLabel()->fullText(), QStringLiteral("parent_id → t(id)"));
    EXPECT_EQ(toOrgs->detailLabel()->fullText(), QStringLiteral("org_id → orgs(id)"));
}

TEST_F(StructureViewTest, ConstraintFormCheckDropsOuterSpacesAndKeepsColumnsAcrossKinds)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Constraints);
    auto *form = openedForm<ConstraintFormView>(view);
    ASSERT_TRUE(form);
    QTest::mouseClick(form->kindButton(ConstraintFormView::Kind::PrimaryKey), Qt::LeftButton);
    // The chosen kind is filled with the selection colours, as other
    // segmented controls are; the others are not.
    const QColor chosenFill = SelectionColors::forPalette(form->palette(), true).background;
    // Grabs the button image and reads one pixel of it, compared with the selection background of
    // the form's palette.
    const auto fillOf = [&](ConstraintFormView::Kind kind) {
        const QImage image = form->kindButton(kind)->grab().toImage();
        return QColor(image.pixel(image.width() / 2, image.height() / 2 + 6));
    };
    EXPECT_EQ(fillOf(ConstraintFormView::Kind::PrimaryKey), chosenFill);
    EXPECT_NE(fillOf(ConstraintFormView::Kind::Unique), chosenFill);
    click(form->columnsPicker(), QStringLiteral("b"));
    EXPECT_EQ(form->previewSQL(), QStringLiteral("ALTER TABLE \"public\".\"t\" ADD PRIMARY KEY (\"b\")"));
    // The picked column b carries over from primary key to unique.
    QTest::mouseClick(form->kindButton(ConstraintFormView::Kind::Unique), Qt::LeftButton);
    EXPECT_EQ(form->previewSQL(), QStringLiteral("ALTER TABLE \"public\".\"t\" ADD UNIQUE (\"b\")"));

    QTest::mouseClick(form->kindButton(ConstraintFormView::Kind::Check), Qt::LeftButton);
    // A check has no columns to pick, and a blank check expression keeps the button disabled.
    EXPECT_FALSE(form->columnsPicker()->isVisible());
    QTest::keyClicks(form->checkField(), QStringLiteral(" \t "));
    EXPECT_FALSE(form->primaryButton()->isEnabled());
    retype(form->checkField(), QStringLiteral("  age  >  0 \t"));
    // Outer spaces and the tab are dropped; the double spaces inside the expression stay.
    EXPECT_EQ(form->previewSQL(), QStringLiteral("ALTER TABLE \"public\".\"t\" ADD CHECK (age  >  0)"));
    QTest::mouseClick(form->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(stagedSQL(*view->model()),
        QStringList { QStringLiteral("ALTER TABLE \"public\".\"t\" ADD CHECK (age  >  0)") });
}

// A stored generated column shows its expression marked as generated, not as
// a default; its edit form shows the expression read-only and writes nothing
// for it, so changing only NOT NULL stages only that. Adding a column still
// offers every common type, serial and bigserial among them.
TEST_F(StructureViewTest, GeneratedColumnIsShownAsGeneratedAndItsExpressionIsNotEditable)
{
    // Two stored generated columns: doubled at row 2 and low at row 4. price, at row 1, has no
    // default and shows "—".
    openDatabase({ QStringLiteral("CREATE TABLE g (id integer PRIMARY KEY, price integer,"
                                  " doubled integer GENERATED ALWAYS AS (price * 2) STORED, name text,"
                                  " low text GENERATED ALWAYS AS (lower(name)) STORED)") });
    TableStructureView *view = openLoaded(QStringLiteral("g"), TablePage::Columns);
    TableTabModel *model = view->model();
    StructureColumnRow *doubled = view->columnRows().at(2);
    ASSERT_EQ(doubled->column().name, QStringLiteral("doubled"));
    EXPECT_EQ(doubled->defaultLabel()->fullText(), QStringLiteral("GENERATED ALWAYS AS (price * 2) STORED"));
    EXPECT_EQ(doubled->defaultLabel()->palette().color(QPalette::WindowText), StructureStyle::purple());
    EXPECT_EQ(doubled->defaultLabel()->toolTip(),
        ViewStyle::plainToolTip(QStringLiteral("Generated column, computed as: (price * 2)")));
    EXPECT_EQ(view->columnRows().at(1)->defaultLabel()->fullText(), QStringLiteral("—"));
    EXPECT_EQ(view->columnRows().at(4)->defaultLabel()->fullText(),
        QStringLiteral("GENERATED ALWAYS AS (lower(name)) STORED"));

    QTest::mouseClick(doubled->editButton(), Qt::LeftButton);
    auto *form = qobject_cast<ColumnFormView *>(view->openForm());
    ASSERT_TRUE(form);
    // The edit form shows the expression without the GENERATED wrapper, in a disabled field.
    EXPECT_EQ(form->defaultField()->text(), QStringLiteral("(price * 2)"));
    EXPECT_FALSE(form->defaultField()->isEnabled());
    EXPECT_TRUE(form->noChangesLabel()->isVisible());
    const QList<QAction *> types = form->typesMenuButton()->menu()->actions();
    // The edit menu lists 12 types, none ending in serial.
    EXPECT_EQ(types.size(), 12);
    for (const QAction *type : types)
        EXPECT_FALSE(type->text().endsWith(QStringLiteral("serial"))) << type->text().toStdString();
    form->notNullBox()->setChecked(true);
    // Only SET NOT NULL is written; nothing touches the expression, which the read-back after the
    // apply confirms.
    EXPECT_EQ(form->statements(),
        QStringList { QStringLiteral("ALTER TABLE \"public\".\"g\" ALTER COLUMN \"doubled\" SET NOT NULL") });
    QTest::mouseClick(form->primaryButton(), Qt::LeftButton);
    QTest::mouseClick(view->pendingPanel()->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(applied(*model));
    EXPECT_FALSE(model->structure()->structureError().has_value());
    EXPECT_EQ(scalar(QStringLiteral("SELECT generation_expression FROM information_schema.columns"
                                    " WHERE table_name = 'g' AND column_name = 'doubled'")),
        OptionalText(QStringLiteral("(price * 2)")));

    auto *add = openedForm<ColumnFormView>(view);
    ASSERT_TRUE(add);
    // The add form's menu holds 14 types, two more than the edit form's, and its default field is
    // enabled.
    EXPECT_EQ(add->typesMenuButton()->menu()->actions().size(), 14);
    EXPECT_TRUE(add->defaultField()->isEnabled());
}

// A form's fields give their text back as it stands: a no-break space typed
// and a line separator pasted inside a default literal reach the statement
// and the server unchanged.
TEST_F(StructureViewTest, ColumnFormKeepsSpecialCharactersOfADefault)
{
    openDatabase(setup);
    TableStructureView *view = openLoaded(QStringLiteral("t"), TablePage::Columns);
    TableTabModel *model = view->model();
    auto *form = openedForm<ColumnFormView>(view);
    ASSERT_TRUE(form);
    QTest::keyClicks(form->nameField(), QStringLiteral("d"));
    // The no-break space is typed as a key; insert puts in the line separator as a paste does.
    QTest::keyClicks(form->defaultField(), QStringLiteral("'a\u00a0b"));
    form->defaultField()->insert(QStringLiteral("\u2028c'"));
    const QString expected
        = QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"d\" text DEFAULT 'a\u00a0b\u2028c'");
    EXPECT_EQ(form->statements(), QStringList { expected });
    QTest::keyClick(form->defaultField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view->openForm(); }));
    view->pendingPanel()->applyButton()->click();
    ASSERT_TRUE(applied(*model));
    ASSERT_FALSE(model->structure()->structureError()) << model->structure()->structureError()->en.toStdString();
    // The server keeps both characters and reports the default with a ::text cast.
    EXPECT_EQ(scalar(QStringLiteral("SELECT column_default FROM information_schema.columns"
                                    " WHERE table_name = 't' AND column_name = 'd'")),
        OptionalText(QStringLiteral("'a\u00a0b\u2028c'::text")));
}
