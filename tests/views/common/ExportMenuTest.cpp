/*
 * Tests ExportMenu end to end. Each test gives the menu a function that builds an ExportSource,
 * then runs one of its actions through test_support::runExport. It then checks the bytes written,
 * the "exportNotice" message box, the exported and exportFailed signals, and the names offered to
 * the file chooser. The fixture's chooseFile stub records each proposed name and answers with
 * m_answer, where an empty answer stands for a cancelled dialog. Tests that loop over languages
 * set the language before each run and delete the notice afterwards, so the next findChild cannot
 * return the previous run's box.
 */
#include "models/ExactText.h"
#include "support/ExportRun.h"
#include "views/common/ExportMenu.h"
#include "views/common/QtTranslation.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable or absent file yields "<missing>" rather than an empty array, so a missing
    // output can never pass a comparison with empty or expected bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A fixed set of rows with NULL, the empty text and characters every format
// has to quote.
ExportSource sampleSource()
{
    // Static so that the capture-less rowCount and rows lambdas can still reach the rows after
    // sampleSource returns. Row 1 has a NULL note (nullopt) and row 2 an empty name, which every
    // format must keep apart.
    static const std::vector<RowValues> rows = {
        {QStringLiteral("1"), QStringLiteral("O'Brien, \"Bob\""), std::nullopt},
        {QStringLiteral("2"), QStringLiteral(""), QStringLiteral("line\nbreak / 数据")},
    };
    ExportSource source;
    source.columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note")};
    source.rowCount = [] { return qsizetype(rows.size()); };
    source.rows = [] { return Exporter::Rows(ResultRows(rows)); };
    // The table name is already quoted and is used verbatim by Copy as INSERT. The base name's
    // slash is what proposedFileName must replace, giving the "a_b" names checked below.
    source.tableName = QStringLiteral("\"public\".\"a/b\"");
    source.fileBaseName = QStringLiteral("a/b");
    return source;
}

class ExportMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The menu takes a factory rather than a built source; later tests replace it with their
        // own rows.
        m_menu.setSource(sampleSource);
        // Records every proposed name in order and answers with whatever m_answer holds at that
        // moment, so each run can target a different path.
        m_menu.chooseFile = [this](const QString &proposed) {
            m_proposed << proposed;
            return m_answer;
        };
    }

    // A failed ASSERT inside this helper returns only from run, and the calling test carries on
    // after it.
    void run(QAction *command) { ASSERT_TRUE(test_support::runExport(&m_menu, command)); }

    QTemporaryDir m_dir;
    ExportJobs m_jobs;
    // Declared after m_jobs, so the menu is constructed after the jobs object it is given and
    // destroyed before it.
    ExportMenu m_menu { &m_jobs };
    QStringList m_proposed;
    QString m_answer;
};

TEST_F(ExportMenuTest, WritesTheExactCsvAndJsonBytesUnderASanitisedName)
{
    QSignalSpy exported(&m_menu, &ExportMenu::exported);
    m_answer = m_dir.filePath(QStringLiteral("out.csv"));
    run(m_menu.csvAction());
    // CSV quotes a field holding a comma, quote or newline and doubles inner quotes. NULL and the
    // empty text both become an empty field, as in "2,,".
    EXPECT_EQ(readAll(m_answer), QStringLiteral("id,name,note\n1,\"O'Brien, \"\"Bob\"\"\",\n2,,\"line\nbreak / 数据\"\n")
                                     .toUtf8());

    m_answer = m_dir.filePath(QStringLiteral("out.json"));
    run(m_menu.jsonAction());
    // In JSON the NULL note becomes null while the empty name stays "", so only this format keeps
    // the two apart.
    EXPECT_EQ(readAll(m_answer), QStringLiteral("[\n  {\n    \"id\" : \"1\",\n    \"name\" : \"O'Brien, \\\"Bob\\\"\",\n"
                                                "    \"note\" : null\n  },\n  {\n    \"id\" : \"2\",\n"
                                                "    \"name\" : \"\",\n    \"note\" : \"line\\nbreak / 数据\"\n  }\n]")
                                     .toUtf8());

    // One proposed name per run, each built from "a/b" with the slash replaced and the format's
    // extension added.
    EXPECT_EQ(m_proposed, (QStringList{QStringLiteral("a_b.csv"), QStringLiteral("a_b.json")}));
    ASSERT_EQ(exported.count(), 2);
    EXPECT_EQ(exported.at(1).at(0).toString(), m_answer);
    // Hidden files are counted too, so any leftover working file beside the two outputs would
    // raise the count above 2.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary files left
}

// An export ends long before its progress would be shown: it says all the
// same that it has ended, where it wrote and how many rows, in the menu's
// language.
TEST_F(ExportMenuTest, EveryExportSaysItHasEnded)
{
    const struct
    {
        AppLanguage language;
        QString saved;
    } cases[] = {
        {AppLanguage::En, QStringLiteral("Saved 2 rows to %1.")},
        {AppLanguage::Zh, QStringLiteral("已将 2 行保存到 %1。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Language::storedText(c.language).toStdString());
        m_menu.setLanguage(c.language);
        m_answer = m_dir.filePath(QStringLiteral("out.csv"));
        run(m_menu.csvAction());
        auto *notice = m_menu.findChild<QMessageBox *>(QStringLiteral("exportNotice"));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isVisible());
        // The path in the notice is in native separator form, which is why the expectation
        // converts m_answer the same way.
        EXPECT_EQ(notice->text(), c.saved.arg(QDir::toNativeSeparators(m_answer)));
        delete notice;
    }
}

// Cells of a SQL_ASCII database that are not UTF-8 and cells the user typed:
// files hold what the grid shows, and a notice tells in how many values bytes
// were replaced, in the menu's language.
TEST_F(ExportMenuTest, FilesHoldTheShownFormsAndTellHowManyValuesWereReplaced)
{
    // Both name cells hold bytes that are not UTF-8. The flags are the text "t".
    static const std::vector<RowValues> rows = {
        {ExactText::fromBytes("caf\xe9"), QStringLiteral("t")},
        {ExactText::fromBytes("\xff"), QStringLiteral("t")},
    };
    m_menu.setSource([] {
        ExportSource source;
        source.columns = {QStringLiteral("name"), QStringLiteral("flag")};
        // The bool type lets the export write a database "t" as "true", which row 0 shows in both
        // files.
        source.typeOids = {25, 16}; // text, bool
        source.rowCount = [] { return qsizetype(rows.size()); };
        source.rows = [] {
            Exporter::Rows shown{ResultRows(rows)};
            // The second flag was typed by the user.
            shown.typed[1] = {{1, QStringLiteral("t")}};
            return shown;
        };
        source.fileBaseName = QStringLiteral("t");
        return source;
    });
    const struct
    {
        AppLanguage language;
        QString notice;
        QString ok;
    } cases[] = {
        {AppLanguage::En,
         QStringLiteral("Saved 2 rows to %1. 2 values held bytes that are not UTF-8; they were written as U+FFFD "
                        "(\uFFFD), as the grid shows them."),
         QStringLiteral("OK")},
        {AppLanguage::Zh,
         QStringLiteral("已将 2 行保存到 %1。有 2 个值含有非 UTF-8 的字节，已按表格中的显示写为 U+FFFD（\uFFFD）。"),
         QStringLiteral("确定")},
    };
    // The box's standard button reads as Qt's catalogue says, as in the app.
    QtTranslation qtTexts;
    for (const auto &c : cases) {
        m_menu.setLanguage(c.language);
        qtTexts.setLanguage(c.language);
        m_answer = m_dir.filePath(QStringLiteral("out.json"));
        run(m_menu.jsonAction());
        // Each invalid byte run is written as the three UTF-8 bytes of U+FFFD. The keys appear as
        // flag then name, not in column order.
        EXPECT_EQ(readAll(m_answer), QByteArray("[\n  {\n    \"flag\" : \"true\",\n    \"name\" : \"caf\xEF\xBF\xBD\"\n  },\n"
                                                "  {\n    \"flag\" : \"t\",\n    \"name\" : \"\xEF\xBF\xBD\"\n  }\n]"));
        auto *notice = m_menu.findChild<QMessageBox *>(QStringLiteral("exportNotice"));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isVisible());
        // Two values, one per row, had bytes replaced, so the count in the notice is 2.
        EXPECT_EQ(notice->text(), c.notice.arg(QDir::toNativeSeparators(m_answer)));
        // QtTranslation loads Qt's own catalogue, so the standard OK button follows the language
        // as well as the menu's text does.
        EXPECT_EQ(notice->button(QMessageBox::Ok)->text(), c.ok);
        delete notice;
    }
    m_answer = m_dir.filePath(QStringLiteral("out.csv"));
    run(m_menu.csvAction());
    // CSV applies the same replacement and the same typed-value rule as JSON.
    EXPECT_EQ(readAll(m_answer), QByteArray("name,flag\ncaf\xEF\xBF\xBD,true\n\xEF\xBF\xBD,t\n"));
    // The loop deleted its last notice, so this box comes from the CSV run: CSV reports replaced
    // bytes too.
    EXPECT_TRUE(m_menu.findChild<QMessageBox *>(QStringLiteral("exportNotice")));
}

// Columns of one name (a join's two ids) make one JSON key, which takes the
// last one's value: the file keeps that form, and the notice names the
// columns whose values it does not hold, in the menu's language.
TEST_F(ExportMenuTest, JsonTellsWhichColumnsOfARepeatedNameWereNotWritten)
{
    static const std::vector<RowValues> rows = {
        { QStringLiteral("7"), QStringLiteral("100"), QStringLiteral("Ann"), QStringLiteral("x") },
    };
    m_menu.setSource([] {
        ExportSource source;
        // Two pairs of equal names: JSON can keep only one key per pair.
        source.columns
            = { QStringLiteral("id"), QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("name") };
        source.rowCount = [] { return qsizetype(rows.size()); };
        source.rows = [] { return Exporter::Rows(ResultRows(rows)); };
        source.fileBaseName = QStringLiteral("joined");
        return source;
    });
    const struct
    {
        AppLanguage language;
        QString notice;
    } cases[] = {
        { AppLanguage::En,
            QStringLiteral("Saved 1 row to %1. JSON holds one key per name, which takes the value of the last column "
                           "of that name: the values of column 1 “id”, column 3 “name” were not written.") },
        { AppLanguage::Zh,
            QStringLiteral("已将 1 行保存到 %1。JSON 中每个名称只有一个键，取同名最后一列的值：第 1 列“id”、第 3 列“name”的值未写入。") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Language::storedText(c.language).toStdString());
        m_menu.setLanguage(c.language);
        m_answer = m_dir.filePath(QStringLiteral("joined.json"));
        run(m_menu.jsonAction());
        // Each key holds the later column's value: "id" is 100, not 7, and "name" is x, not Ann.
        EXPECT_EQ(readAll(m_answer), QByteArray("[\n  {\n    \"id\" : \"100\",\n    \"name\" : \"x\"\n  }\n]"));
        auto *notice = m_menu.findChild<QMessageBox *>(QStringLiteral("exportNotice"));
        ASSERT_TRUE(notice);
        // Columns are counted from 1, so the dropped ones are column 1 (the first id) and column 3
        // (the first name).
        EXPECT_EQ(notice->text(), c.notice.arg(m_answer));
        delete notice;
    }
    // CSV holds every column: nothing to tell but where it wrote.
    m_answer = m_dir.filePath(QStringLiteral("joined.csv"));
    run(m_menu.csvAction());
    EXPECT_EQ(readAll(m_answer), QByteArray("id,id,name,name\n7,100,Ann,x\n"));
    auto *notice = m_menu.findChild<QMessageBox *>(QStringLiteral("exportNotice"));
    ASSERT_TRUE(notice);
    // The language is still Chinese from the loop's last case. With every column written, the
    // notice holds only the saved sentence.
    EXPECT_EQ(notice->text(), QStringLiteral("已将 1 行保存到 %1。").arg(m_answer));
}

TEST_F(ExportMenuTest, CopyAsInsertPutsTheStatementsOnTheClipboard)
{
    QGuiApplication::clipboard()->clear();
    run(m_menu.insertAction());
    // Column names are double-quoted and values single-quoted with inner quotes doubled. NULL is
    // written bare, and the newline stays inside its literal.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("INSERT INTO \"public\".\"a/b\" (\"id\", \"name\", \"note\") VALUES ('1', 'O''Brien, \"Bob\"', "
                             "NULL);\nINSERT INTO \"public\".\"a/b\" (\"id\", \"name\", \"note\") VALUES ('2', '', "
                             "'line\nbreak / 数据');"));
    // A clipboard export never asks the file chooser, so no name was proposed.
    EXPECT_TRUE(m_proposed.isEmpty());
}

TEST_F(ExportMenuTest, CancelWritesNothingAndAFailedWriteIsReported)
{
    QSignalSpy failed(&m_menu, &ExportMenu::exportFailed);
    QSignalSpy exported(&m_menu, &ExportMenu::exported);
    // An empty answer from chooseFile means the dialog was cancelled.
    m_answer.clear(); // the dialog was cancelled
    run(m_menu.csvAction());
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
    // A cancel writes nothing and is not reported as a failure.
    EXPECT_EQ(failed.count(), 0);

    // A folder that cannot be written: its path runs through a plain file.
    QFile blocker(m_dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "plain" is a regular file, so no file can be created beneath it and the write has to fail.
    m_answer = m_dir.filePath(QStringLiteral("plain/out.csv"));
    run(m_menu.csvAction());
    ASSERT_EQ(failed.count(), 1);
    // Both forms, for the page to show the one of the interface language.
    const InterfaceText message = failed.at(0).at(0).value<InterfaceText>();
    EXPECT_TRUE(message.en.startsWith(QStringLiteral("Could not write "))) << message.en.toStdString();
    EXPECT_TRUE(message.zh.startsWith(QStringLiteral("无法写入 "))) << message.zh.toStdString();
    EXPECT_TRUE(message.zh.contains(QStringLiteral("plain/out.csv"))) << message.zh.toStdString();
    EXPECT_EQ(exported.count(), 0);
}

// /dev/full takes nothing: the failure says why in each language, with the
// system's own words below, and the device stays a device.
TEST_F(ExportMenuTest, AnExportIntoAFullDeviceSaysWhyAndLeavesTheDevice)
{
    m_answer = QStringLiteral("/dev/full");
    struct stat st {};
    // Without a character device at this path the test cannot run, so it is skipped.
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/full here";
    QSignalSpy failed(&m_menu, &ExportMenu::exportFailed);
    QSignalSpy exported(&m_menu, &ExportMenu::exported);
    run(m_menu.csvAction());
    ASSERT_EQ(failed.count(), 1);
    // The expected system line is built from the same errno text the C library gives for a full
    // device.
    const QString system = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const InterfaceText message = failed.at(0).at(0).value<InterfaceText>();
    // The failure reports how many of the source's 2 rows reached the file; here none did.
    EXPECT_EQ(message.en,
        QStringLiteral("Could not write /dev/full: the disk or device is full (0 of 2 rows were written)\n"
                       "System message: %1")
            .arg(system));
    EXPECT_EQ(message.zh,
        QStringLiteral("无法写入 /dev/full：磁盘或设备已满（已写入 0 行，共 2 行）\n系统信息：%1").arg(system));
    EXPECT_EQ(exported.count(), 0);
    // The path is still a character device after the failure: the export did not replace it with a
    // regular file.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ExportMenuTest, ProposedNamesHoldNoCharacterAFileNameCannotHold)
{
    const struct
    {
        QString base;
        QString expected;
    } cases[] = {
        {QStringLiteral("users"), QStringLiteral("users.csv")},
        {QStringLiteral("a/b"), QStringLiteral("a_b.csv")},
        {QStringLiteral("../../etc/x"), QStringLiteral(".._.._etc_x.csv")},
        {QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("x\ty"), QStringLiteral("nul_x_y.csv")},
        {QStringLiteral("a\\b:c*d?e\"f<g>h|i"), QStringLiteral("a_b_c_d_e_f_g_h_i.csv")},
        {QStringLiteral("数据 表"), QStringLiteral("数据 表.csv")},
        {QStringLiteral(".."), QStringLiteral("export.csv")},
        {QString(), QStringLiteral("export.csv")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportMenu::proposedFileName(c.base, QStringLiteral("csv")), c.expected) << c.base.toStdString();
}

TEST_F(ExportMenuTest, TextsFollowTheLanguageAndNoRowsDisablesTheMenu)
{
    EXPECT_TRUE(m_menu.isEnabled());
    EXPECT_EQ(m_menu.csvAction()->text(), QStringLiteral("Export CSV…"));
    EXPECT_EQ(m_menu.toolTip(), QStringLiteral("Export loaded rows"));
    m_menu.setLanguage(AppLanguage::Zh);
    EXPECT_EQ(m_menu.jsonAction()->text(), QStringLiteral("导出 JSON…"));
    EXPECT_EQ(m_menu.insertAction()->text(), QStringLiteral("复制为 INSERT 语句"));
    EXPECT_EQ(m_menu.toolTip(), QStringLiteral("导出当前已加载的数据"));

    m_menu.setSource([] {
        ExportSource empty = sampleSource();
        empty.rowCount = [] { return qsizetype(0); };
        return empty;
    });
    // No run happens between setSource and this check, so the menu reads the row count as soon as
    // the source is set: 0 rows disables it.
    EXPECT_FALSE(m_menu.isEnabled());
}

// The save dialog starts in the folder last written to (the home folder before
// that, or when that folder is gone), never in the process's working folder,
// and offers the format's own filter first.
TEST(ExportMenuDialog, StartsInTheLastFolderWithTheFormatsFilter)
{
    QTemporaryDir last;
    ASSERT_TRUE(last.isValid());
    const QString home = QDir::homePath();
    struct Case
    {
        const char *name;
        QString proposed;
        QString lastFolder;
        AppLanguage language;
        QString startPath;
        QStringList filters;
    };
    const QList<Case> cases = {
        { "first csv", QStringLiteral("users.csv"), QString(), AppLanguage::En, home + QStringLiteral("/users.csv"),
            { QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)") } },
        { "json after an export", QStringLiteral("query_result.json"), last.path(), AppLanguage::En,
            last.filePath(QStringLiteral("query_result.json")),
            { QStringLiteral("JSON files (*.json)"), QStringLiteral("All files (*)") } },
        { "sql", QStringLiteral("dump.sql"), last.path(), AppLanguage::En, last.filePath(QStringLiteral("dump.sql")),
            { QStringLiteral("SQL files (*.sql)"), QStringLiteral("All files (*)") } },
        { "folder gone", QStringLiteral("users.csv"), last.filePath(QStringLiteral("removed")), AppLanguage::En,
            home + QStringLiteral("/users.csv"), { QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)") } },
        { "chinese", QStringLiteral("users.csv"), QString(), AppLanguage::Zh, home + QStringLiteral("/users.csv"),
            { QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("所有文件 (*)") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A static function: the start folder and language come in as arguments, so no menu is
        // needed.
        const ExportMenu::SaveDialogSetup setup = ExportMenu::saveDialogSetup(c.proposed, c.lastFolder, c.language);
        // cleanPath lets "home/users.csv" match regardless of doubled or trailing separators.
        EXPECT_EQ(QDir::cleanPath(setup.startPath), QDir::cleanPath(c.startPath));
        EXPECT_EQ(setup.filters, c.filters);
    }
}

// A written export moves the next dialog to that file's folder.
TEST_F(ExportMenuTest, TheNextDialogStartsWhereTheLastFileWent)
{
    m_answer = m_dir.filePath(QStringLiteral("out.csv"));
    run(m_menu.csvAction());
    ASSERT_EQ(readAll(m_answer).left(4), QByteArray("id,n"));
    // lastFolder is called on the class, so what it returns does not belong to m_menu alone.
    EXPECT_EQ(QDir::cleanPath(ExportMenu::lastFolder()), QDir::cleanPath(m_dir.path()));
}

} // namespace

