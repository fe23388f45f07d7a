#include "TableGridFixture.h"

#include "viewmodels/RequestCoordinator.h"
#include "viewmodels/TableStructureModel.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructureColumnRow.h"
#include "views/structure/TableStructureView.h"
#include "views/tabletab/FilterEditor.h"
#include "views/tabletab/FilterChip.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace tabletab_test;

namespace {

// What becomes of the value typed into the open editor.
enum class Outcome {
    Staged, // staged as Return would stage it; the action is refused or keeps it
    Asked, // staged, and the action asks whether to commit or discard it
    StillOpen, // the rows stay, and so does the editor with its text
};

class OpenEditorTest;

struct ReplaceCase
{
    const char *name;
    // Sets the table up before the editor opens (a filter to remove).
    void (*before)(OpenEditorTest &);
    // The action, with the editor open on the name of the row with id 3.
    void (*act)(OpenEditorTest &);
    Outcome outcome;
};

void PrintTo(const ReplaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class OpenEditorTest : public TableGridTest, public ::testing::WithParamInterface<ReplaceCase>
{
public:
    TableTabToolbar *bar() const { return m_view->toolbar(); }
    TableTabModel &model() const { return *m_model; }
    AppState &app() const { return *m_app; }
    QToolButton *runButton() const { return m_view->dataPage()->runButton(); }
    TableStructureView *structureView() const { return m_view->structurePage(); }
    using TableGridTest::clickHeader;

    void showPage(TablePage page) { QTest::mouseClick(bar()->pageButton(page), Qt::LeftButton); }

    StructureColumnRow *columnRow(const QString &name) const
    {
        if (!structureView())
            return nullptr;
        for (StructureColumnRow *row : structureView()->columnRows()) {
            if (row->column().name == name)
                return row;
        }
        return nullptr;
    }
};

} // namespace

// Whatever replaces the grid's rows, or takes the grid off the screen,
// first ends the open in-place editor as Return would: the typed value is
// staged (and the action refused, as staged edits refuse it) or asked about,
// and it reaches the server with the next commit.
TEST_P(OpenEditorTest, TypedValueIsStagedOrAskedAboutNeverLost)
{
    const ReplaceCase &c = GetParam();
    ASSERT_TRUE(open(QStringLiteral("items")));
    if (c.before)
        c.before(*this);
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_model->displayValue(2, 0), OptionalText(QStringLiteral("3")));

    const QPoint at = cellCenter(2, 1);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
    auto *editor = viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("typed"));
    ASSERT_FALSE(m_model->hasPending());

    c.act(*this);

    if (c.outcome == Outcome::StillOpen) {
        ASSERT_TRUE(settle());
        auto *open = qobject_cast<QLineEdit *>(table()->indexWidget(table()->model()->index(2, 1)));
        ASSERT_TRUE(open);
        EXPECT_EQ(open->text(), QStringLiteral("typed"));
        // Ctrl+S with nothing staged yet commits the typed value alone.
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
    } else if (c.outcome == Outcome::Asked) {
        ASSERT_TRUE(m_app->requests()->question());
        EXPECT_EQ(m_app->requests()->question()->kind, RequestCoordinator::QuestionKind::StagedWork);
        EXPECT_EQ(m_model->displayValue(2, 1), OptionalText(QStringLiteral("typed")));
        m_app->requests()->answer(RequestCoordinator::Answer::Commit);
    } else {
        ASSERT_TRUE(waitUntil([&] { return settle() && !m_model->structure()->isApplyingStructure(); }));
        EXPECT_FALSE(m_app->requests()->question());
        if (m_model->page() != TablePage::Data)
            showPage(TablePage::Data);
        EXPECT_EQ(table()->indexWidget(table()->model()->index(2, 1)), nullptr);
        EXPECT_EQ(m_model->cellState(2, 1), GridCellState::Edited);
        EXPECT_EQ(table()->model()->index(2, 1).data().toString(), QStringLiteral("typed"));
        PendingEditsPanel *panel = m_view->dataPage()->pendingPanel();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->statementList()->toPlainText().contains(QStringLiteral("'typed' WHERE \"id\" = '3'")))
            << panel->statementList()->toPlainText().toStdString();
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
    }
    ASSERT_TRUE(waitUntil([&] { return !m_model->hasPending() && settle(); }));
    EXPECT_FALSE(m_model->error()) << m_model->error()->en.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM items WHERE id = 3")), QStringLiteral("typed"));
}

namespace {

void addFilterIdBelow100(OpenEditorTest &t)
{
    t.model().addFilter(FilterClause{ QUuid::createUuid(), QStringLiteral("id"), FilterOperator::Lt, QStringLiteral("100") });
}

const ReplaceCase replaceCases[] = {
    { "Reload", nullptr, [](OpenEditorTest &t) { QTest::mouseClick(t.bar()->reloadButton(), Qt::LeftButton); },
        Outcome::Staged },
    { "RemoveFilterChip", addFilterIdBelow100,
        [](OpenEditorTest &t) {
            ASSERT_EQ(t.bar()->chips().size(), 1);
            QTest::mouseClick(t.bar()->chips().constFirst()->removeButton(), Qt::LeftButton);
            EXPECT_EQ(t.model().filters().size(), 1);
        },
        Outcome::Staged },
    { "AddFilter", nullptr,
        [](OpenEditorTest &t) {
            QTest::mouseClick(t.bar()->addFilterButton(), Qt::LeftButton);
            if (FilterEditor *popup = t.bar()->filterPopover()) {
                QTest::keyClicks(popup->valueField(), QStringLiteral("5"));
                QTest::keyClick(popup->valueField(), Qt::Key_Return);
            }
            EXPECT_TRUE(t.model().filters().isEmpty());
        },
        Outcome::Staged },
    { "SortByHeader", nullptr,
        [](OpenEditorTest &t) {
            t.clickHeader(2);
            EXPECT_FALSE(t.model().sort());
        },
        Outcome::Staged },
    { "RunSqlBar", nullptr,
        [](OpenEditorTest &t) {
            t.model().setSqlText(QStringLiteral("SELECT 1 AS one"));
            QTest::mouseClick(t.runButton(), Qt::LeftButton);
        },
        Outcome::Asked },
    { "OtherPage", nullptr, [](OpenEditorTest &t) { t.showPage(TablePage::Indexes); }, Outcome::Staged },
    { "StructureApply", nullptr,
        [](OpenEditorTest &t) {
            t.showPage(TablePage::Columns);
            ASSERT_TRUE(waitUntil([&] { return t.columnRow(QStringLiteral("qty")) != nullptr; }));
            QTest::mouseClick(t.columnRow(QStringLiteral("qty"))->dropButton(), Qt::LeftButton);
            QTest::mouseClick(t.structureView()->pendingPanel()->applyButton(), Qt::LeftButton);
        },
        Outcome::Staged },
    // Texts change; the rows do not.
    { "LanguageSwitch", nullptr, [](OpenEditorTest &t) { t.app().setLanguage(AppLanguage::Zh); },
        Outcome::StillOpen },
};

} // namespace

INSTANTIATE_TEST_SUITE_P(ActionsThatReplaceRows, OpenEditorTest, ::testing::ValuesIn(replaceCases),
    [](const ::testing::TestParamInfo<ReplaceCase> &info) { return std::string(info.param.name); });
