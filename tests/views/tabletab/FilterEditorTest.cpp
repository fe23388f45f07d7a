/*
 * Drives the filter editor through its pickers, value field and Add button, and collects every
 * clause that filterAdded emits. It checks the defaults and that the value is passed on as typed.
 * It also checks that each addition gets a fresh id and that an editor with no columns emits
 * nothing.
 */
#include "views/tabletab/FilterEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

TEST(FilterEditorTest, BuildsClausesFromTheChoicesAndNothingWithoutColumns)
{
    // With two columns, the first one, id, is preselected.
    FilterEditor editor(nullptr, { QStringLiteral("id"), QStringLiteral("name") });
    QList<FilterClause> clauses;
    QObject::connect(&editor, &FilterEditor::filterAdded, [&](const FilterClause &c) { clauses.append(c); });
    editor.show();
    EXPECT_EQ(editor.columnPicker()->currentText(), QStringLiteral("id"));
    EXPECT_EQ(editor.operatorPicker()->currentText(), QStringLiteral("="));
    EXPECT_TRUE(editor.valueField()->isVisible());
    EXPECT_EQ(editor.addButton()->text(), QStringLiteral("Add Filter"));

    // The value goes in untrimmed; adding twice gives two ids.
    editor.columnPicker()->setCurrentIndex(1);
    QTest::keyClicks(editor.valueField(), QStringLiteral(" a%"));
    editor.operatorPicker()->setCurrentIndex(editor.operatorPicker()->findText(QStringLiteral("ILIKE")));
    // Return in the value field and the Add click below each emit a clause, giving clauses 0 and
    // 1.
    QTest::keyClick(editor.valueField(), Qt::Key_Return);
    QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    // A value-less operator hides the field but keeps its text.
    editor.operatorPicker()->setCurrentIndex(editor.operatorPicker()->findText(QStringLiteral("IS NOT NULL")));
    EXPECT_FALSE(editor.valueField()->isVisible());
    // Return on the operator picker also adds, making the third clause; its value is the hidden
    // field's text.
    QTest::keyClick(editor.operatorPicker(), Qt::Key_Return);

    ASSERT_EQ(clauses.size(), 3);
    EXPECT_EQ(clauses[0].column, QStringLiteral("name"));
    EXPECT_EQ(clauses[0].op, FilterOperator::Ilike);
    EXPECT_EQ(clauses[0].value, QStringLiteral(" a%"));
    EXPECT_NE(clauses[0].id, clauses[1].id);
    EXPECT_EQ(clauses[2].op, FilterOperator::NotNull);
    EXPECT_EQ(clauses[2].value, QStringLiteral(" a%"));
    EXPECT_TRUE(editor.isVisible()); // closing is the caller's business

    FilterEditor empty(nullptr, {});
    int none = 0;
    QObject::connect(&empty, &FilterEditor::filterAdded, [&] { ++none; });
    empty.show();
    // Without columns, neither the button nor Return emits filterAdded.
    QTest::mouseClick(empty.addButton(), Qt::LeftButton);
    QTest::keyClick(empty.valueField(), Qt::Key_Return);
    EXPECT_EQ(none, 0);
}
