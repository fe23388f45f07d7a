/*
 * Snapshot test on the StructureViewTest fixture. It builds orgs and users with keys, checks and a
 * partial and a hash index, then opens the users tab and stages one column drop, so the pending
 * panel is in every picture. For each language it saves the four pages and then opens, fills,
 * grabs and rejects each form in turn.
 */
#include "StructureViewFixture.h"

#include "support/SnapshotPalette.h"

#include "views/structure/ColumnFormView.h"
#include "views/structure/ColumnPickerView.h"
#include "views/structure/ConstraintFormView.h"
#include "views/structure/IndexFormView.h"
#include "views/structure/StructureColumnRow.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QToolButton>

using namespace structure_test;

// Writes pictures of the four pages and the three forms, in English and
// Chinese, into the folder named by TVR_STRUCTURE_SNAPSHOT_DIR, for a check
// by eye; TVR_SNAPSHOT_PALETTE=dark draws them on a dark palette. Skipped
// when the folder is not set.
TEST_F(StructureViewTest, WritesSnapshotsOfThePagesAndForms)
{
    const QString folder = qEnvironmentVariable("TVR_STRUCTURE_SNAPSHOT_DIR");
    // GTEST_SKIP returns from the test, so nothing below runs and no folder is created.
    if (folder.isEmpty())
        GTEST_SKIP() << "set TVR_STRUCTURE_SNAPSHOT_DIR to write the snapshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The returned palette name goes into each file name, so light and dark runs do not overwrite
    // each other.
    const QString look = test_support::installSnapshotPalette();
    openDatabase({
        QStringLiteral("CREATE TABLE orgs (id integer PRIMARY KEY, name text)"),
        QStringLiteral("CREATE TABLE users (id serial PRIMARY KEY, org_id integer REFERENCES orgs(id)"
                       " ON DELETE CASCADE, email varchar(120) NOT NULL UNIQUE, name text NOT NULL DEFAULT 'x',"
                       " bio text, price numeric(12,2) CHECK (price > 0), created_at timestamptz DEFAULT now())"),
        QStringLiteral("CREATE INDEX users_name_idx ON users (name) WHERE price > 0"),
        QStringLiteral("CREATE INDEX users_bio_idx ON users USING hash (bio)"),
    });
    auto model = tab(QStringLiteral("users"), TablePage::Columns);
    model->initialLoad();
    TableStructureView *view = showView(model);
    m_window->resize(860, 560);
    // Waits for both the structure and the key columns that initialLoad brings, so key marks are
    // already drawn in the first picture.
    ASSERT_TRUE(waitUntil([&] { return model->structure()->structure() && !model->pkColumns().isEmpty(); }));
    // In users' column order (id, org_id, email, name, bio…), row 4 is bio. Dropping it stages one
    // change for every later page and form.
    QTest::mouseClick(view->columnRows().at(4)->dropButton(), Qt::LeftButton);

    const TablePage pages[] = { TablePage::Columns, TablePage::Constraints, TablePage::Indexes, TablePage::Ddl };
    for (AppLanguage language : Language::all) {
        m_app->setLanguage(language);
        // For example, the suffix is the language's stored text, a dash and the palette name,
        // giving files such as structure-<page>-<suffix>.png.
        const QString suffix = Language::storedText(language) + QLatin1Char('-') + look;
        for (TablePage page : pages) {
            model->setPage(page);
            // Lets the page switch and its layout settle before the grab.
            QTest::qWait(100);
            const QString file
                = QDir(folder).filePath(QStringLiteral("structure-%1-%2.png").arg(Page::storedText(page), suffix));
            EXPECT_TRUE(m_window->grab().save(file)) << file.toStdString();
        }

        model->setPage(TablePage::Columns);
        // Row 3 is name. Its edit form gets a new type and name, so the picture shows edited
        // fields. reject closes the form without staging anything.
        QTest::mouseClick(view->columnRows().at(3)->editButton(), Qt::LeftButton);
        auto *columnForm = qobject_cast<ColumnFormView *>(view->openForm());
        ASSERT_TRUE(columnForm);
        columnForm->typeField()->setText(QStringLiteral("varchar(255)"));
        columnForm->nameField()->setText(QStringLiteral("full_name"));
        QTest::qWait(50);
        EXPECT_TRUE(columnForm->grab().save(QDir(folder).filePath(QStringLiteral("form-column-%1.png").arg(suffix))));
        columnForm->reject();

        model->setPage(TablePage::Indexes);
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
        auto *indexForm = qobject_cast<IndexFormView *>(view->openForm());
        ASSERT_TRUE(indexForm);
        // Clicking name, then email, makes the picker number them 1 and 2 in the picture.
        for (const char *name : { "name", "email" })
            QTest::mouseClick(indexForm->picker()->rowFor(QString::fromLatin1(name)), Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_TRUE(indexForm->grab().save(QDir(folder).filePath(QStringLiteral("form-index-%1.png").arg(suffix))));
        indexForm->reject();

        model->setPage(TablePage::Constraints);
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
        auto *constraintForm = qobject_cast<ConstraintFormView *>(view->openForm());
        ASSERT_TRUE(constraintForm);
        constraintForm->setKind(ConstraintFormView::Kind::ForeignKey);
        QTest::mouseClick(constraintForm->columnsPicker()->rowFor(QStringLiteral("org_id")), Qt::LeftButton);
        // Picks the box's second entry as the referenced table; the referenced picker must then
        // list an id column for the next click.
        constraintForm->referencesBox()->setCurrentIndex(1);
        QTest::mouseClick(constraintForm->referencedPicker()->rowFor(QStringLiteral("id")), Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_TRUE(
            constraintForm->grab().save(QDir(folder).filePath(QStringLiteral("form-constraint-%1.png").arg(suffix))));
        constraintForm->reject();
        // Gives the rejected form time to close before the next language starts.
        QTest::qWait(20);
    }
}
