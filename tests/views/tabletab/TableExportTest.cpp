/*
 * Exports a table's loaded rows through the toolbar's export menu, as CSV and JSON files and as
 * INSERT text on the clipboard. Each test sets chooseFile to a lambda that gets the proposed file
 * name and returns the path to write, where an empty path means the dialog was cancelled. The
 * checks cover the file name made from a table name holding a slash, staged edits in the output,
 * write failures shown in the data page's error banner in either language, and how identity,
 * generated and time-zone-dependent values are written.
 */
#include "TableTabViewFixture.h"

#include "support/ExportRun.h"
#include "views/common/ExportMenu.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

using namespace tabletab_test;

namespace {

class TableExportTest : public TableTabViewTest
{
protected:
    QString setupSql() const override
    {
        // The slash tests file naming; row 2's name holds a comma and double quotes, and row 1's
        // note is NULL, to exercise quoting.
        return QStringLiteral("CREATE TABLE \"a/b\" (id int PRIMARY KEY, name text, note text);"
                              "INSERT INTO \"a/b\" VALUES (1, 'one', NULL), (2, 'two, \"quoted\"', 'x');");
    }

    QByteArray readAll(const QString &path) const
    {
        QFile file(path);
        // An unreadable file yields "<missing>", so a failed comparison reads clearly instead of
        // comparing against empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST_F(TableExportTest, ExportsTheLoadedRowsAsShownUnderASafeName)
{
    ASSERT_TRUE(open(QStringLiteral("a/b")));
    ExportMenu *menu = m_view->toolbar()->exportMenu();
    ASSERT_TRUE(menu->isEnabled());
    // A staged edit is exported; a staged new row is not.
    m_model->setCell(0, 2, QStringLiteral("edited"));
    m_model->addInsertRow();

    QStringList proposed;
    // Records each proposed name and writes into the test's folder.
    menu->chooseFile = [&](const QString &name) {
        proposed.append(name);
        return m_folder.filePath(name);
    };
    ASSERT_TRUE(test_support::runExport(menu, menu->csvAction()));
    ASSERT_TRUE(test_support::runExport(menu, menu->jsonAction()));
    // The slash becomes an underscore: "a/b" is proposed as "a_b.csv" and "a_b.json".
    EXPECT_EQ(proposed, QStringList({ QStringLiteral("a_b.csv"), QStringLiteral("a_b.json") }));
    // CSV quotes the field with a comma and doubles its inner quotes: two, "quoted" becomes "two,
    // ""quoted""".
    EXPECT_EQ(readAll(m_folder.filePath(QStringLiteral("a_b.csv"))),
        QByteArray("id,name,note\n1,one,edited\n2,\"two, \"\"quoted\"\"\",x\n"));
    // JSON writes every value as a string, the id included.
    EXPECT_EQ(readAll(m_folder.filePath(QStringLiteral("a_b.json"))),
        QByteArray("[\n  {\n    \"id\" : \"1\",\n    \"name\" : \"one\",\n    \"note\" : \"edited\"\n  },\n"
                   "  {\n    \"id\" : \"2\",\n    \"name\" : \"two, \\\"quoted\\\"\",\n    \"note\" : \"x\"\n  }\n]"));

    // INSERT export goes to the clipboard, with a schema-qualified name, quoted column names and
    // every value as a quoted literal.
    ASSERT_TRUE(test_support::runExport(menu, menu->insertAction()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
        QStringLiteral("INSERT INTO \"public\".\"a/b\" (\"id\", \"name\", \"note\") VALUES ('1', 'one', 'edited');\n"
                       "INSERT INTO \"public\".\"a/b\" (\"id\", \"name\", \"note\") VALUES ('2', 'two, \"quoted\"', 'x');"));

    // A cancelled dialog writes nothing.
    QFile::remove(m_folder.filePath(QStringLiteral("a_b.csv")));
    // Cancelling returns an empty path: no file is written and no banner appears.
    menu->chooseFile = [](const QString &) { return QString(); };
    ASSERT_TRUE(test_support::runExport(menu, menu->csvAction()));
    EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("a_b.csv"))));
    EXPECT_EQ(m_view->dataPage()->errorBanner(), nullptr);
}

TEST_F(TableExportTest, FailedWriteShowsInTheErrorBanner)
{
    ASSERT_TRUE(open(QStringLiteral("a/b")));
    ExportMenu *menu = m_view->toolbar()->exportMenu();
    // The folder does not exist, so the file cannot be opened for writing.
    const QString unwritable = m_folder.filePath(QStringLiteral("missing-folder/a_b.csv"));
    menu->chooseFile = [&](const QString &) { return unwritable; };
    ASSERT_TRUE(test_support::runExport(menu, menu->csvAction()));
    ASSERT_TRUE(m_view->dataPage()->errorBanner());
    EXPECT_TRUE(m_view->dataPage()->errorBanner()->text().startsWith(QStringLiteral("Could not write ")))
        << m_view->dataPage()->errorBanner()->text().toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));

    // The next successful export takes the message away.
    menu->chooseFile = [&](const QString &name) { return m_folder.filePath(name); };
    // A successful export removes the earlier error banner.
    ASSERT_TRUE(test_support::runExport(menu, menu->csvAction()));
    EXPECT_EQ(m_view->dataPage()->errorBanner(), nullptr);
}

// A full device in the banner: the sentence in the interface language, also
// after a switch, with the system's own words below it.
TEST_F(TableExportTest, AFullDeviceIsToldInTheInterfaceLanguage)
{
    // Writes to /dev/full fail with ENOSPC, so the test skips where that device is absent.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "no /dev/full here";
    ASSERT_TRUE(open(QStringLiteral("a/b")));
    ExportMenu *menu = m_view->toolbar()->exportMenu();
    menu->chooseFile = [](const QString &) { return QStringLiteral("/dev/full"); };
    // The language is switched before the export, so the first message is in Chinese.
    m_app->setLanguage(AppLanguage::Zh);
    ASSERT_TRUE(test_support::runExport(menu, menu->csvAction()));
    MessageBanner *banner = m_view->dataPage()->errorBanner();
    ASSERT_TRUE(banner);
    // The system's own words for ENOSPC, decoded from the local encoding as the banner's second
    // line is expected to be.
    const QString system = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // Nothing was written out of the table's two rows.
    EXPECT_EQ(banner->text(),
        QStringLiteral("无法写入 /dev/full：磁盘或设备已满（已写入 0 行，共 2 行）\n系统信息：%1").arg(system));
    // Switching back rewrites the sentence, while the system message stays the same.
    m_app->setLanguage(AppLanguage::En);
    EXPECT_EQ(banner->text(),
        QStringLiteral("Could not write /dev/full: the disk or device is full (0 of 2 rows were written)\n"
                       "System message: %1")
            .arg(system));
}

namespace {

// A key the server generates, a stored generated column and values whose
// file form differs from the server's text, read in a zone other than UTC.
class TableExportFormsTest : public TableExportTest
{
protected:
    QString setupSql() const override
    {
        // The database time zone is set to Asia/Kolkata, so the server prints timestamps at
        // +05:30, while files write them in UTC. id is GENERATED ALWAYS and twice is stored
        // generated.
        return QStringLiteral(
            "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET timezone TO %L', current_database(), "
            "  'Asia/Kolkata'); END $$;"
            "CREATE TABLE forms (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, flag boolean, at timestamptz, "
            "  twice int GENERATED ALWAYS AS (id * 2) STORED);"
            "INSERT INTO forms (flag, at) VALUES (true, '2024-03-05 14:07:09.250123+00'), (false, NULL);");
    }
};

} // namespace

// The tab hands the menu its column types, its staged edits and how the
// server fills each column: files hold the grid's forms (typed values as
// typed), INSERT text the server's own text of the loaded rows.
TEST_F(TableExportFormsTest, FilesTakeTheGridsFormsAndInsertTextTheServersText)
{
    ASSERT_TRUE(open(QStringLiteral("forms")));
    ASSERT_EQ(m_model->rows().rowCount(), 2);
    // Row index 1 (id 2) gets typed text for flag and at, which files and INSERT text both keep as
    // typed.
    m_model->setCell(1, 1, QStringLiteral("t"));
    m_model->setCell(1, 2, QStringLiteral("2024-03-05 10:00"));
    m_model->addInsertRow();

    ExportMenu *menu = m_view->toolbar()->exportMenu();
    menu->chooseFile = [&](const QString &name) { return m_folder.filePath(name); };
    ASSERT_TRUE(test_support::runExport(menu, menu->csvAction()));
    // Loaded values take the grid's forms: true as a word, and the timestamp as ISO UTC with Z.
    // twice is included, as 2 and 4.
    EXPECT_EQ(readAll(m_folder.filePath(QStringLiteral("forms.csv"))),
              QByteArray("id,flag,at,twice\n1,true,2024-03-05T14:07:09.250123Z,2\n2,t,2024-03-05 10:00,4\n"));

    // INSERT leaves out the stored generated column and keeps id with OVERRIDING SYSTEM VALUE,
    // since id is GENERATED ALWAYS. 14:07:09 UTC reads 19:37:09.250123+05:30 in the server's text.
    ASSERT_TRUE(test_support::runExport(menu, menu->insertAction()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("INSERT INTO \"public\".\"forms\" (\"id\", \"flag\", \"at\") OVERRIDING SYSTEM VALUE "
                             "VALUES ('1', 't', '2024-03-05 19:37:09.250123+05:30');\n"
                             "INSERT INTO \"public\".\"forms\" (\"id\", \"flag\", \"at\") OVERRIDING SYSTEM VALUE "
                             "VALUES ('2', 't', '2024-03-05 10:00');"));
}
