// A structure form stays open with what was typed while the table's
// structure model refuses changes (an apply on its way): it says why, stages
// nothing, and stages what it holds once the apply ended.

#include "StructureViewFixture.h"

#include "support/ConnectionHold.h"
#include "views/structure/ColumnFormView.h"
#include "views/structure/ColumnPickerView.h"
#include "views/structure/ConstraintFormView.h"
#include "views/structure/IndexFormView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <functional>

using namespace structure_test;

namespace {

// One table with two text columns besides id: the index case picks a and the constraint case picks
// b.
const QStringList setup = {
    QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, a text, b text)"),
};

// A fatal assertion inside a void helper only leaves the helper, so when the row is missing the
// calling test goes on after the failure is recorded.
void pick(ColumnPickerView *picker, const QString &name)
{
    QWidget *row = picker->rowFor(name);
    ASSERT_TRUE(row) << name.toStdString();
    QTest::mouseClick(row, Qt::LeftButton);
}

} // namespace

// Each form is filled until its primary button is enabled. A held apply then starts, and the form
// must refuse its Return while keeping the typed text. Once the apply ends, the same form stages
// its own statement.
TEST_F(StructureViewTest, AFormKeepsWhatWasTypedWhileAnApplyRefusesChanges)
{
    openDatabase(setup);
    struct Case
    {
        const char *name;
        TablePage page;
        // Fills the form before the refusal and types more while it stands;
        // returns the field typed into last.
        std::function<void(StructureForm *)> fill;
        // Types into a field while the refusal stands and returns that field, so Return can be
        // pressed on it and its text read back.
        std::function<QLineEdit *(StructureForm *)> typeMore;
        QString typed; // what that field holds then
        QString staged; // the statement staged once the apply ended
    };
    const Case cases[] = {
        { "column form", TablePage::Columns,
            [](StructureForm *form) { QTest::keyClicks(qobject_cast<ColumnFormView *>(form)->nameField(), QStringLiteral("n1")); },
            [](StructureForm *form) {
                QLineEdit *field = qobject_cast<ColumnFormView *>(form)->nameField();
                QTest::keyClicks(field, QStringLiteral("x"));
                return field;
            },
            QStringLiteral("n1x"), QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"n1x\" text") },
        { "index form", TablePage::Indexes,
            [](StructureForm *form) { pick(qobject_cast<IndexFormView *>(form)->picker(), QStringLiteral("a")); },
            [](StructureForm *form) {
                QLineEdit *field = qobject_cast<IndexFormView *>(form)->nameField();
                QTest::keyClicks(field, QStringLiteral("t_a_idx"));
                return field;
            },
            QStringLiteral("t_a_idx"), QStringLiteral("CREATE INDEX \"t_a_idx\" ON \"public\".\"t\" (\"a\")") },
        { "constraint form", TablePage::Constraints,
            [](StructureForm *form) {
                pick(qobject_cast<ConstraintFormView *>(form)->columnsPicker(), QStringLiteral("b"));
            },
            [](StructureForm *form) {
                QLineEdit *field = qobject_cast<ConstraintFormView *>(form)->nameField();
                QTest::keyClicks(field, QStringLiteral("t_b_key"));
                return field;
            },
            QStringLiteral("t_b_key"),
            QStringLiteral("ALTER TABLE \"public\".\"t\" ADD CONSTRAINT \"t_b_key\" UNIQUE (\"b\")") },
    };
    // Numbers the held column so each case adds a new one: every case applies its held change to
    // t, so reusing held1 in a later case would make that apply fail.
    int step = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableStructureView *view = openLoaded(QStringLiteral("t"), c.page);
        TableTabModel *model = view->model();
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
        // A QPointer becomes null if the form is deleted, so the later "form &&" checks tell a
        // closed form from one still shown.
        QPointer<StructureForm> form = qobject_cast<StructureForm *>(view->openForm());
        ASSERT_TRUE(form && form->isVisible());
        c.fill(form);
        ASSERT_TRUE(form->primaryButton()->isEnabled());
        EXPECT_FALSE(form->refusalLabel());

        // An apply of a change staged before starts while the form is open
        // and is held on its way.
        const QString held = QStringLiteral("ALTER TABLE \"public\".\"t\" ADD COLUMN \"held%1\" int").arg(++step);
        {
            // While the hold lives, the apply started below stays on its way, so
            // isApplyingStructure and the refusal can be checked. release() at the end of the
            // block lets it finish before applied() is awaited.
            ConnectionHold hold(m_app->db(), m_database->config());
            ASSERT_TRUE(model->structure()->stageStructureChange(QStringLiteral("ADD COLUMN"), held));
            model->structure()->applyStructureChanges();
            ASSERT_TRUE(model->structure()->isApplyingStructure());
            ASSERT_TRUE(form->refusalLabel());
            // The label shows the model's refusal reason, compared here with its en text.
            EXPECT_EQ(form->refusalLabel()->text(), model->structure()->changeRefusal()->en);
            EXPECT_TRUE(form->refusalLabel()->isVisible());
            EXPECT_FALSE(form->primaryButton()->isEnabled());
            QLineEdit *field = c.typeMore(form);
            // Return would normally submit the form; under the refusal it must neither close the
            // form nor stage anything.
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_TRUE(form && form->isVisible()) << "the form stays";
            EXPECT_EQ(field->text(), c.typed);
            EXPECT_EQ(stagedSQL(*model), QStringList { held }) << "nothing staged beside the change on its way";
            hold.release();
        }
        // After the apply the held change is no longer staged, the refusal label is gone and the
        // primary button is enabled again without any new typing.
        ASSERT_TRUE(applied(*model));
        ASSERT_FALSE(model->structure()->structureError()) << model->structure()->structureError()->en.toStdString();
        ASSERT_TRUE(form);
        EXPECT_FALSE(form->refusalLabel());
        ASSERT_TRUE(form->primaryButton()->isEnabled());
        QTest::mouseClick(form->primaryButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !view->openForm(); }));
        // The only staged statement is the form's own, built from what was typed before and during
        // the refusal.
        EXPECT_EQ(stagedSQL(*model), QStringList { c.staged });
        // Discarded and the view deleted, so the next case opens a fresh view on its own page with
        // nothing staged.
        model->structure()->discardStructureChanges();
        delete view;
    }
}
