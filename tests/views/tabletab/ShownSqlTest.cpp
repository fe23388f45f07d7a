// A table and a column whose names hold a right-to-left override (U+202E):
// every read-only view of SQL and DDL shows the override as a visible
// character in its place and reads in the order the statement is sent;
// the SQL bar's editor flags the line; and what is copied from each view
// and from the error banner is the exact original.

#include "TableGridFixture.h"

#include "services/text/BidiText.h"
#include "support/VisualOrder.h"
#include "views/editor/SQLEditorView.h"
#include "views/editor/SQLTextEdit.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/ColumnFormView.h"
#include "views/structure/DdlPage.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructureColumnRow.h"
#include "views/structure/TableStructureView.h"
#include "views/style/ExactCopyLabel.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/tabletab/TableTabView.h"

#include <QClipboard>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>

using namespace tabletab_test;
using test_support::visualOrder;

namespace {

// The override the names carry; the checks count it in the original and count its substitute in
// what is shown.
const QChar rlo(0x202E);
// The override sits mid-name, so any shown text that kept it would have the characters after it
// laid out right to left.
const QString tableName = QStringLiteral("tab\u202E005");
// The column is found by this exact name on the structure page, and the DDL and staged SQL must
// contain it unaltered.
const QString column = QStringLiteral("col\u202Ex");

class ShownSqlTest : public TableGridTest
{
protected:
    // Both names are double-quoted so the server keeps the override. The two rows give the row
    // edit and the column drop something to act on, and keep is the column whose form is opened
    // later.
    QString setupSql() const override
    {
        return QStringLiteral("CREATE TABLE \"tab\u202E005\" (id int PRIMARY KEY, \"col\u202Ex\" text, keep text);"
                              "INSERT INTO \"tab\u202E005\" VALUES (1, 'a', 'b'), (2, 'c', 'd');");
    }

    QString clipboard() const { return QGuiApplication::clipboard()->text(); }

    // Selects all of a label's text and copies it with the keyboard.
    void copyAll(ExactCopyLabel *label)
    {
        // Clearing first means a copy that puts nothing leaves an empty clipboard, rather than
        // passing on what an earlier check copied.
        QGuiApplication::clipboard()->clear();
        // The selection spans the shown text's length, yet the clipboard is expected to get the
        // original text.
        label->setSelection(0, int(label->text().size()));
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    }

    void showPage(TablePage page)
    {
        // DDL and columns come from the structure the model loads, so any page but Data waits for
        // it; processEvents before and after lets the view rebuild for the new page.
        m_model->setPage(page);
        QCoreApplication::processEvents();
        if (page != TablePage::Data)
            ASSERT_TRUE(waitUntil([&] { return m_model->structure()->structure().has_value(); }));
        QCoreApplication::processEvents();
    }

    // A shown statement: no direction control, one character in place of
    // each, and each line in the order it is written. A label that wraps
    // breaks its lines where they end.
    static void expectShownInOrder(const QString &shown, const QString &original)
    {
        EXPECT_FALSE(BidiText::holdsDirectionControl(shown)) << shown.toStdString();
        // Newlines are dropped on both sides because a wrapping label may add breaks of its own;
        // what remains must equal sqlShownText of the original.
        const QString unwrapped = QString(shown).remove(QLatin1Char('\n'));
        EXPECT_EQ(unwrapped, BidiText::sqlShownText(original).remove(QLatin1Char('\n')));
        // There must be exactly one substitute per override; for example, an original with two
        // overrides must show two substitutes.
        EXPECT_EQ(shown.count(BidiText::controlSubstitute(rlo)), original.count(rlo));
        // visualOrder equal to the line means no character of that line is reordered when it is
        // displayed.
        for (const QString &line : shown.split(QLatin1Char('\n')))
            EXPECT_EQ(visualOrder(line), line);
    }
};

} // namespace

// Each block undoes what it staged (discardPending, discardStructureChanges, reject), so the next
// block starts from an unchanged model.
TEST_F(ShownSqlTest, EveryViewOfSqlShowsTheOverrideAndCopiesTheOriginal)
{
    ASSERT_TRUE(open(tableName));

    {
        SCOPED_TRACE("the SQL bar's editor");
        SQLEditorView *editor = m_view->dataPage()->editor();
        // The editor holds the statement as it is sent, with the override still in it.
        ASSERT_TRUE(editor->text().contains(rlo)) << "the statement as it is sent";
        const QTextBlock line = editor->textEdit()->document()->firstBlock();
        bool flagged = false;
        // Any wave-underlined format range on the first block counts as the flag.
        for (const QTextLayout::FormatRange &range : line.layout()->formats())
            flagged = flagged || range.format.underlineStyle() == QTextCharFormat::WaveUnderline;
        EXPECT_TRUE(flagged) << "the line is underlined";
        QWidget *area = editor->textEdit()->viewport();
        const QRect first = editor->textEdit()->cursorRect(QTextCursor(line));
        // Hiding any earlier tooltip first lets isVisible reflect this help event only, sent at
        // the centre of the cursor rectangle at the line's start.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, first.center(), area->mapToGlobal(first.center()));
        QApplication::sendEvent(area, &help);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("direction control character (U+202E)")))
            << QToolTip::text().toStdString();
        // The line itself below, readable.
        EXPECT_TRUE(QToolTip::text().endsWith(QLatin1Char('\n') + BidiText::sqlShownText(line.text())));
        // The notice is empty for a line without direction controls, and is a sentence in the
        // requested language naming the code point for a line that has one.
        EXPECT_EQ(SQLTextEdit::directionNotice(u"SELECT 1", AppLanguage::En), QString());
        EXPECT_EQ(SQLTextEdit::directionNotice(line.text(), AppLanguage::Zh),
            QStringLiteral("此行含有方向控制字符（U+202E）：显示的顺序可能与执行的文本不同"));
        QToolTip::hideText();
    }

    {
        SCOPED_TRACE("the error banner");
        // A failed statement quotes a right-to-left value: shown isolated,
        // copied without the isolation.
        m_model->setSqlText(QStringLiteral("SELECT '\u05E9\u05DC\u05D5\u05DD'::int"));
        // Casting right-to-left text to int fails on the server, so the error message quotes that
        // text.
        m_model->runSQL();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(m_model->error());
        MessageBanner *banner = m_view->dataPage()->errorBanner();
        ASSERT_TRUE(banner);
        // The shown banner wraps the quoted value in U+2068, but the copy must equal the model's
        // English error exactly, without it.
        ASSERT_TRUE(banner->text().contains(QChar(0x2068))) << "isolated for display";
        copyAll(banner->textLabel());
        EXPECT_EQ(clipboard(), m_model->error()->en);
        EXPECT_FALSE(clipboard().contains(QChar(0x2068)));
        // Refreshing and settling means the next block edits the table's loaded rows.
        m_model->refresh();
        ASSERT_TRUE(settle());
    }

    {
        SCOPED_TRACE("the pending row-edit panel");
        // Column 1 is the override column, so the staged UPDATE names both the table and the
        // column.
        m_model->setCell(0, 1, QStringLiteral("new"));
        QPlainTextEdit *list = m_view->dataPage()->pendingPanel()->statementList();
        // The expected text is the panel's own joining of the model's pending SQL; the list shows
        // it substituted, and a copy must give it back unchanged.
        const QString statements = PendingEditsPanel::statementText(m_model->pendingSQL());
        ASSERT_TRUE(statements.contains(rlo));
        expectShownInOrder(list->toPlainText(), statements);
        QGuiApplication::clipboard()->clear();
        list->selectAll();
        list->copy();
        EXPECT_EQ(clipboard(), statements);
        m_model->discardPending();
    }

    {
        SCOPED_TRACE("the DDL page");
        showPage(TablePage::Ddl);
        ExactCopyLabel *ddl = m_view->structurePage()->ddlPage()->textLabel();
        // Asserted first, so the order and copy checks run on DDL that really contains both names.
        ASSERT_TRUE(ddl->originalText().contains(tableName));
        ASSERT_TRUE(ddl->originalText().contains(column));
        expectShownInOrder(ddl->text(), ddl->originalText());
        copyAll(ddl);
        EXPECT_EQ(clipboard(), ddl->originalText());
    }

    {
        SCOPED_TRACE("the pending structure panel");
        showPage(TablePage::Columns);
        StructureColumnRow *row = nullptr;
        // The row is matched on the exact name, override included.
        for (StructureColumnRow *each : m_view->structurePage()->columnRows())
            if (each->column().name == column)
                row = each;
        ASSERT_TRUE(row);
        QTest::mouseClick(row->dropButton(), Qt::LeftButton);
        ASSERT_EQ(m_model->structure()->structureChanges().size(), 1);
        // Dropping stages exactly one change; the panel's label is expected to hold its SQL plus a
        // closing semicolon.
        const QString sql = m_model->structure()->structureChanges().first().sql + QLatin1Char(';');
        ASSERT_TRUE(sql.contains(column));
        PendingStructurePanel *panel = m_view->structurePage()->pendingPanel();
        ASSERT_EQ(panel->statementLabels().size(), 1);
        ClampedLabel *statement = panel->statementLabels().first();
        // fullText keeps the original, while text() is the shown and possibly clamped form.
        EXPECT_EQ(statement->fullText(), sql);
        expectShownInOrder(statement->text(), sql);
        copyAll(statement);
        EXPECT_EQ(clipboard(), sql);
        m_model->structure()->discardStructureChanges();
    }

    {
        SCOPED_TRACE("a form's preview");
        StructureColumnRow *row = nullptr;
        for (StructureColumnRow *each : m_view->structurePage()->columnRows())
            if (each->column().name == QStringLiteral("keep"))
                row = each;
        ASSERT_TRUE(row);
        QTest::mouseClick(row->editButton(), Qt::LeftButton);
        // openForm gives the form that the edit button opened.
        auto *form = qobject_cast<ColumnFormView *>(m_view->structurePage()->openForm());
        ASSERT_TRUE(form);
        // Typed as an input method would put it (the key simulator knows
        // only ASCII).
        form->nameField()->selectAll();
        // insert replaces the selected name with the override name plus "2", so the preview SQL
        // holds an override.
        form->nameField()->insert(column + QStringLiteral("2"));
        ASSERT_FALSE(form->previewLabels().isEmpty());
        ClampedLabel *preview = form->previewLabels().first();
        ASSERT_TRUE(preview->fullText().contains(rlo));
        expectShownInOrder(preview->text(), preview->fullText());
        // Rejecting closes the form without staging anything.
        form->reject();
    }
}
