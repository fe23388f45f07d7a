/*
 * Parameterised test that builds one relation of (id, c, pad) rows per case, opens it in a table
 * tab, optionally sorts it, jumps to the end with Ctrl+End, and checks that the grid holds ids
 * 1..n each exactly once, in sort order. It then exports CSV and checks that the file's ids match
 * the grid's in the same order. setupSql gives the fixture the SQL for each kind of relation.
 * SetUp may skip a case before the fixture's own SetUp runs. cases() lists the parameters and
 * caseName turns each into a test name.
 */
#include "TableTabViewFixture.h"

#include "views/common/ExportMenu.h"
#include "views/grid/DataGridView.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QFile>
#include <QSignalSpy>
#include <QTableView>

#include <map>

using namespace tabletab_test;

namespace {

// Relations without a primary key, read to the end with Ctrl+End and
// exported as CSV: every row must come exactly once. Their rows are
// (id, c, pad) with ids 1..n and c = id % 2, so that a sort by c is full of
// ties.
enum class Kind { Plain, Partitioned, Inherited, View, MaterializedView, Foreign, OtherAccessMethod };
// None leaves rows unsorted, Repeated sorts by c (only 0 and 1, so ties everywhere), and Unique
// sorts by id.
enum class Sort { None, Repeated, Unique };

struct Case
{
    Kind kind;
    Sort sort;
    int rows;
    // Bytes of pad per row: enough makes the table larger than a quarter of
    // shared_buffers, where the server starts a scan where another one is.
    int pad = 0;
};

// Used only to build test names.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Plain:
        return QStringLiteral("Plain");
    case Kind::Partitioned:
        return QStringLiteral("Partitioned");
    case Kind::Inherited:
        return QStringLiteral("Inherited");
    case Kind::View:
        return QStringLiteral("View");
    case Kind::MaterializedView:
        return QStringLiteral("MaterializedView");
    case Kind::Foreign:
        return QStringLiteral("Foreign");
    case Kind::OtherAccessMethod:
        return QStringLiteral("OtherAccessMethod");
    }
    return {};
}

// The empty string for None is what the test checks to skip both the sort toggle and the order
// checks.
QString sortColumn(Sort sort)
{
    return sort == Sort::Repeated ? QStringLiteral("c") : sort == Sort::Unique ? QStringLiteral("id") : QString();
}

// For {Plain, Repeated, 300} this gives "Plain_By_c_300". Pad is not part of the name, so the two
// large cases are told apart by their 120000 rows.
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    const Case &c = info.param;
    const QString sort = c.sort == Sort::None ? QStringLiteral("Unsorted") : QStringLiteral("By_") + sortColumn(c.sort);
    return (kindName(c.kind) + QLatin1Char('_') + sort + QLatin1Char('_') + QString::number(c.rows)).toStdString();
}

class TableRowsOnceTest : public TableTabViewTest, public ::testing::WithParamInterface<Case>
{
protected:
    QString setupSql() const override
    {
        const Case &c = GetParam();
        const QString columns = QStringLiteral("(id int, c int, pad text)");
        // %1 is the pad length and %2 the row count. With pad 0, repeat yields an empty text.
        const QString rows = QStringLiteral("SELECT g, g % 2, repeat('p', %1) FROM generate_series(1, %2) g")
                                 .arg(c.pad)
                                 .arg(c.rows);
        switch (c.kind) {
        case Kind::Plain:
            return QStringLiteral("CREATE TABLE rel %1; INSERT INTO rel %2; ANALYZE rel;").arg(columns, rows);
        case Kind::Partitioned:
            // The split point is rows / 2 with an exclusive upper bound: for 300 rows, rel_low
            // takes ids 1..149 and rel_high takes 150..300.
            return QStringLiteral("CREATE TABLE rel %1 PARTITION BY RANGE (id);"
                                  "CREATE TABLE rel_low PARTITION OF rel FOR VALUES FROM (MINVALUE) TO (%3);"
                                  "CREATE TABLE rel_high PARTITION OF rel FOR VALUES FROM (%3) TO (MAXVALUE);"
                                  "INSERT INTO rel %2; ANALYZE rel;")
                .arg(columns, rows)
                .arg(c.rows / 2);
        case Kind::Inherited:
            // The parent holds rows too: both tables have rows at the same
            // tuple ids.
            return QStringLiteral("CREATE TABLE rel %1; CREATE TABLE rel_child () INHERITS (rel);"
                                  "INSERT INTO rel SELECT * FROM (%2) r WHERE r.g % 3 = 0;"
                                  "INSERT INTO rel_child SELECT * FROM (%2) r WHERE r.g % 3 <> 0; ANALYZE rel;")
                .arg(columns, rows);
        case Kind::View:
            return QStringLiteral("CREATE TABLE base %1; INSERT INTO base %2; ANALYZE base;"
                                  "CREATE VIEW rel AS SELECT * FROM base;")
                .arg(columns, rows);
        case Kind::MaterializedView:
            // Columns are named explicitly because the SELECT's own column names are g, an unnamed
            // expression and repeat.
            return QStringLiteral("CREATE MATERIALIZED VIEW rel (id, c, pad) AS %1; ANALYZE rel;").arg(rows);
        case Kind::Foreign:
            // The awk program prints "i,i%2,p" lines, so pad is always "p" and c.pad is not used.
            // Its single quotes are doubled inside the SQL literal.
            return QStringLiteral(
                       "CREATE EXTENSION file_fdw; CREATE SERVER files FOREIGN DATA WRAPPER file_fdw;"
                       "CREATE FOREIGN TABLE rel %1 SERVER files OPTIONS (format 'csv', program "
                       "'awk ''BEGIN { for (i = 1; i <= %2; i++) print i \",\" i % 2 \",p\" }''');")
                .arg(columns)
                .arg(c.rows);
        case Kind::OtherAccessMethod:
            // A table access method that is not called heap: its tuple ids
            // are not taken for a heap's.
            return QStringLiteral("CREATE ACCESS METHOD other_am TYPE TABLE HANDLER heap_tableam_handler;"
                                  "CREATE TABLE rel %1 USING other_am; INSERT INTO rel %2; ANALYZE rel;")
                .arg(columns, rows);
        }
        return {};
    }

    void SetUp() override
    {
        // The lookup runs only when a test server is available. The skip comes before
        // TableTabViewTest::SetUp, so no tab is opened for a skipped case.
        if (GetParam().kind == Kind::Foreign && PgTestServer::available()
            && PgTestServer::scalar(QStringLiteral("postgres"),
                                    QStringLiteral("SELECT count(*) FROM pg_available_extensions "
                                                   "WHERE name = 'file_fdw'"))
                   != QStringLiteral("1"))
            GTEST_SKIP() << "file_fdw is not installed on the test server";
        TableTabViewTest::SetUp();
    }

    QByteArray readAll(const QString &path) const
    {
        QFile file(path);
        // An unreadable file gives an empty array, which splits into one empty line and so fails
        // the later ASSERT_GE.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_P(TableRowsOnceTest, ReadToTheEndAndExportedEveryRowComesOnce)
{
    const Case &c = GetParam();
    // Every kind is described as TableKind::Table with the three columns setupSql creates.
    const TableInfo table{TableRef{QStringLiteral("public"), QStringLiteral("rel")}, TableKind::Table,
                          {ColumnInfo{QStringLiteral("id"), QStringLiteral("integer")},
                           ColumnInfo{QStringLiteral("c"), QStringLiteral("integer")},
                           ColumnInfo{QStringLiteral("pad"), QStringLiteral("text")}}};
    ASSERT_TRUE(open(table));
    const QString sort = sortColumn(c.sort);
    if (!sort.isEmpty()) {
        m_model->toggleSort(sort);
        ASSERT_TRUE(settle());
    }
    // The streamed message is evaluated only when the assertion fails, which is when error() holds
    // a value.
    ASSERT_FALSE(m_model->error()) << m_model->error()->en.toStdString();

    QTableView *grid = m_view->dataPage()->grid()->tableView();
    grid->setFocus();
    // A current cell at row 0 gives Ctrl+End a starting point. Reading to the end may take up to
    // 120000 ms.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([this] { return m_model->reachedEnd() && !m_model->isLoading(); }, 120000));
    ASSERT_FALSE(m_model->error()) << m_model->error()->en.toStdString();

    QStringList ids;
    std::map<int, int> seen;
    // -1 is below every id and every c, so the first row always passes. The check is non-strict
    // because c repeats.
    int lastSortValue = -1;
    for (qsizetype r = 0; r < m_model->rows().rowCount(); ++r) {
        // A missing cell becomes "" and then id 0, which later fails the check that the smallest
        // id is 1.
        const QString id = m_model->rows().value(r, 0).value_or(QString());
        ids.append(id);
        ++seen[id.toInt()];
        if (!sort.isEmpty()) {
            const int value = m_model->rows().value(r, sort == QStringLiteral("c") ? 1 : 0)->toInt();
            EXPECT_LE(lastSortValue, value) << "row " << r << " is out of order";
            lastSortValue = value;
        }
    }
    // Together with the next checks (n distinct ids, none doubled, smallest 1, largest n), this
    // means the grid holds exactly ids 1..n once each.
    EXPECT_EQ(m_model->rows().rowCount(), c.rows);
    EXPECT_EQ(int(seen.size()), c.rows) << "ids missing";
    int doubled = 0;
    for (const auto &[id, count] : seen)
        doubled += count > 1 ? 1 : 0;
    EXPECT_EQ(doubled, 0) << "ids read more than once";
    EXPECT_EQ(seen.begin()->first, 1);
    EXPECT_EQ(seen.rbegin()->first, c.rows);

    // The export writes the same rows, in the grid's order.
    ExportMenu *menu = m_view->toolbar()->exportMenu();
    const QString path = m_folder.filePath(QStringLiteral("rel.csv"));
    // Returning a fixed path in the test folder stands in for the file dialog.
    menu->chooseFile = [&](const QString &) { return path; };
    QSignalSpy written(menu, &ExportMenu::exported);
    menu->csvAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return written.count() == 1; }));
    // For 300 rows the split gives 302 parts: the header, 300 data lines and the empty part after
    // the final line feed.
    QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.takeFirst(), QByteArray("id,c,pad"));
    EXPECT_EQ(lines.takeLast(), QByteArray()) << "the last line ends with a line feed";
    QStringList exported;
    for (const QByteArray &line : lines)
        exported.append(QString::fromUtf8(line.left(line.indexOf(','))));
    EXPECT_TRUE(exported == ids) << "the CSV holds " << exported.size() << " rows, not the " << ids.size()
                                 << " of the grid in its order";
}

// 7 kinds × 3 sorts × 2 row counts give 42 cases, plus the 2 large ones below.
std::vector<Case> cases()
{
    std::vector<Case> out;
    for (Kind kind : {Kind::Plain, Kind::Partitioned, Kind::Inherited, Kind::View, Kind::MaterializedView,
                      Kind::Foreign, Kind::OtherAccessMethod})
        for (Sort sort : {Sort::None, Sort::Repeated, Sort::Unique})
            for (int rows : {300, 3000})
                out.push_back({kind, sort, rows});
    // Larger than a quarter of the test server's shared_buffers (128 MB).
    out.push_back({Kind::Plain, Sort::None, 120000, 380});
    out.push_back({Kind::View, Sort::None, 120000, 380});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Relations, TableRowsOnceTest, ::testing::ValuesIn(cases()), caseName);

} // namespace
