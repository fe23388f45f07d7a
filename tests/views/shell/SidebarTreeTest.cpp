/*
 * Tests SidebarTreeModel and SidebarTree together on generated schemas, with no database involved.
 * The fixture builds the model under a QAbstractItemModelTester and shows the tree in a 230 by 600
 * window. Helpers expand every section, read a section's table names, and ask the row delegate for
 * the title it would paint. The first test loads 10,000 tables, scrolls to the last one and runs
 * searches through setTree, checking headers, counts, top rows and filtered row numbers. The
 * second checks that every visible title fits its row at two widths in each language.
 */
#include "MainWindowFixture.h"

#include "views/shell/SidebarRowDelegate.h"
#include "views/shell/SidebarTree.h"
#include "views/shell/SidebarTreeModel.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QStyleOptionViewItem>

using namespace mainwindow_test;

namespace {

// 9,000 tables in public and 1,000 in audit, as a large database gives them.
QList<SchemaGroup> largeSchema()
{
    // Numbers are zero-padded to four digits, log_0000 to log_0999. Audit is returned first, so it
    // is section 0 and public is section 1 in the tests below.
    SchemaGroup audit { QStringLiteral("audit"), {} };
    for (int i = 0; i < 1000; ++i)
        audit.tables.append(tableInfo(QStringLiteral("audit"), QStringLiteral("log_%1").arg(i, 4, 10, QLatin1Char('0'))));
    // Padded to five digits, table_00000 to table_08999, so every public name contains "e_0" and
    // none contains "g_".
    SchemaGroup pub { QStringLiteral("public"), {} };
    for (int i = 0; i < 9000; ++i)
        pub.tables.append(
            tableInfo(QStringLiteral("public"), QStringLiteral("table_%1").arg(i, 5, 10, QLatin1Char('0'))));
    return { audit, pub };
}

class SidebarTreeTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        model = new SidebarTreeModel(m_app.get(), m_window.get());
        // Fatal mode stops the test at the first inconsistency the tester finds in the model, so
        // every setTree call below is checked as it happens.
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        tree = show(new SidebarTree(model));
        // The titles are laid out against this width; processEvents lets the resize and layout
        // happen before anything is measured.
        m_window->resize(230, 600);
        QCoreApplication::processEvents();
    }

    void openSections()
    {
        // Top-level rows are the schema sections; expanding each one makes its tables visible to
        // indexAt and visualRect.
        for (int s = 0; s < model->rowCount(); ++s)
            tree->expand(model->index(s, 0));
    }

    QStringList shownTables(const QModelIndex &section) const
    {
        QStringList names;
        for (int t = 0; t < model->rowCount(section); ++t)
            names << model->index(t, 0, section).data().toString();
        return names;
    }

    // Fills a style option as the view would for this row (the tree's state, its font, the row's
    // visual rect) and asks the delegate for the text, font and rect it would paint.
    SidebarRowDelegate::Title shownTitle(const QModelIndex &row) const
    {
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.font = tree->font();
        option.rect = tree->visualRect(row);
        return tree->rowDelegate()->title(option, row);
    }

    SidebarTreeModel *model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    SidebarTree *tree = nullptr;
};

TEST_F(SidebarTreeTest, FiltersTenThousandTablesAndShowsTheMatches)
{
    const QList<SchemaGroup> schema = largeSchema();
    model->setTree(schema, QString());
    openSections();
    EXPECT_EQ(model->tableCount(), 10000);
    // With the view at its top, the first row is the audit header: the schema name, a middle dot
    // and its table count.
    EXPECT_EQ(tree->indexAt(QPoint(30, 2)).data().toString(), QStringLiteral("audit · 1000"));

    // The last table can be scrolled to and is painted where the view says.
    const QModelIndex last = model->index(8999, 0, model->index(1, 0));
    tree->scrollTo(last);
    QCoreApplication::processEvents();
    // The delegate's painted rect, not just the visual rect, must lie inside the viewport after
    // scrolling.
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->rowDelegate()->rowRect(tree->visualRect(last))));
    EXPECT_EQ(tree->indexAt(tree->visualRect(last).center()).data().toString(), QStringLiteral("table_08999"));

    struct Case
    {
        QString search;
        QStringList headers;
        int tables;
    };
    // Worked counts: "TABLE_0042" matches table_00420 to table_00429 (10). "g_09" matches log_0900
    // to log_0999 (100). "_0999" matches log_0999 only, since table_00999 has "00" after its
    // underscore. "e_0" matches all 9000 public names and no log_ name.
    const Case cases[] = {
        // The search ignores case; a section without a match is left out.
        { QStringLiteral("TABLE_0042"), { QStringLiteral("public · 10") }, 10 },
        { QStringLiteral("g_09"), { QStringLiteral("audit · 100") }, 100 },
        { QStringLiteral("_0999"), { QStringLiteral("audit · 1") }, 1 },
        // Schema names take no part.
        { QStringLiteral("audit"), {}, 0 },
        { QStringLiteral("e_0"), { QStringLiteral("public · 9000") }, 9000 },
    };
    for (const Case &c : cases) {
        // Each case filters the full schema again, not the previous result, and the sections are
        // expanded again afterwards.
        model->setTree(schema, c.search);
        openSections();
        QStringList headers;
        for (int s = 0; s < model->rowCount(); ++s)
            headers << model->index(s, 0).data().toString();
        EXPECT_EQ(headers, c.headers) << c.search.toStdString();
        EXPECT_EQ(model->tableCount(), c.tables) << c.search.toStdString();
        // The view shows the new list from its top.
        if (c.tables > 0) {
            EXPECT_EQ(tree->indexAt(QPoint(30, 2)).data().toString(), c.headers.first());
            // Rows are rowHeight tall, so the second row down is the first table of the first
            // shown section.
            EXPECT_EQ(tree->indexAt(QPoint(30, 2 + SidebarRowDelegate::rowHeight(tree->font()))),
                model->index(0, 0, model->index(0, 0)));
        }
    }
    model->setTree(schema, QStringLiteral("TABLE_0042"));
    // The model returns the section's ten matches from table_00420 to table_00429 even without
    // expanding.
    EXPECT_EQ(shownTables(model->index(0, 0)).first(), QStringLiteral("table_00420"));
    EXPECT_EQ(shownTables(model->index(0, 0)).last(), QStringLiteral("table_00429"));
    // Row numbers count within the filtered section: table_00425 comes sixth after table_00420, so
    // it is row 5. table_00430 is filtered out and has no valid index.
    EXPECT_EQ(model->tableIndex(QStringLiteral("public.table_00425")).row(), 5);
    EXPECT_FALSE(model->tableIndex(QStringLiteral("public.table_00430")).isValid());
}

TEST_F(SidebarTreeTest, EveryRowTitleFitsItsRowInBothLanguages)
{
    const QString longName = QStringLiteral("customer_order_line_items_with_a_rather_long_name_0123456789abc");
    ASSERT_EQ(longName.size(), 63);
    const QString longSchema = QStringLiteral("reporting_and_analytics_schema_for_the_finance_department_2024");
    TableInfo longTable = tableInfo(longSchema, longName);
    // A name made only of wide characters, marked as a view, so the cut is also checked on CJK
    // text.
    TableInfo chinese = tableInfo(longSchema, QStringLiteral("客户订单明细表客户订单明细表客户订单明细表"));
    chinese.kind = TableKind::View;
    model->setTree({ { longSchema, { longTable, chinese, tableInfo(longSchema, QStringLiteral("t")) } } }, QString());
    openSections();
    // Expanding the long table adds its page rows, so the page titles are measured too.
    tree->expand(model->tableIndex(SidebarTreeModel::tableKey(longTable.ref)));

    for (const int width : { 180, 230 }) {
        m_window->resize(width, 600);
        QCoreApplication::processEvents();
        for (AppLanguage language : Language::all) {
            m_app->setLanguage(language);
            int rows = 0;
            // Walks every visible row from top to bottom with indexBelow, counting them.
            for (QModelIndex row = model->index(0, 0); row.isValid(); row = tree->indexBelow(row), ++rows) {
                const SidebarRowDelegate::Title title = shownTitle(row);
                const QString full = row.data().toString();
                const int used = QFontMetrics(title.font).horizontalAdvance(title.text);
                EXPECT_LE(used, title.rect.width()) << full.toStdString() << " at " << width;
                EXPECT_TRUE(tree->viewport()->rect().contains(title.rect)) << full.toStdString();
                // A cut title must be a prefix of the full text followed by the U+2026 ellipsis.
                if (title.text != full) {
                    EXPECT_TRUE(title.text.endsWith(QChar(0x2026))) << title.text.toStdString();
                    EXPECT_TRUE(full.startsWith(title.text.chopped(1))) << title.text.toStdString();
                }
            }
            // One section header, three tables and the four page rows of the expanded long table.
            EXPECT_EQ(rows, 1 + 3 + 4);
            // Long names are cut; short ones and the page titles are whole.
            EXPECT_NE(shownTitle(model->tableIndex(SidebarTreeModel::tableKey(longTable.ref))).text, longName);
            EXPECT_EQ(shownTitle(model->tableIndex(longSchema + QStringLiteral(".t"))).text, QStringLiteral("t"));
            // The second page row under the long table.
            const QModelIndex constraints = model->index(1, 0, model->tableIndex(SidebarTreeModel::tableKey(longTable.ref)));
            EXPECT_EQ(shownTitle(constraints).text, Page::title(TablePage::Constraints, language));
        }
    }
}

} // namespace
