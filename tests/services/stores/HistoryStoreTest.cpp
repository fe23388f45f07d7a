/*
 * Tests HistoryStore, which records executed statements in an SQLite history table and searches
 * them. The checks cover file placement and modes, the exact table schema, newest-first order,
 * LIKE-style search limited by count, and a write queue whose pending entries searches must
 * already list, each exactly once. Several tests open the same file with raw sqlite3 calls to read
 * rows, hold the write lock or plant rows in another table shape, acting as another program on the
 * file. Others pass devices, pipes, folders and links as the path and check that nothing on disk
 * changes.
 */
#include "services/stores/HistoryStore.h"
#include "services/stores/ScopedXdgHome.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
// Keeps only each entry's sql text, in order, so expectations compare plain string lists.
QStringList sqlOf(const QList<HistoryStore::Entry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.sql;
    return out;
}

class HistoryStoreTest : public ::testing::Test
{
protected:
    // Directly under the root, not the data folder, so tests passing a path never touch the
    // default location.
    QString path() const { return xdg.root() + QStringLiteral("/history.sqlite"); }
    ScopedXdgHome xdg;
};

TEST_F(HistoryStoreTest, DefaultFileLivesInThePrivateDataFolderWithTheExactTable)
{
    {
        HistoryStore store;
        EXPECT_EQ(store.filePath(), xdg.dataFolder() + QStringLiteral("/history.sqlite"));
        // Arguments are connection name, statement, elapsed milliseconds and outcome, here given
        // as a bool.
        store.insert(QStringLiteral("c"), QStringLiteral("SELECT 1"), 1, true);
        ASSERT_EQ(store.search(QString(), 10).size(), 1);
        // The write-ahead log holds the statements too.
        struct stat wal {};
        ASSERT_EQ(::stat(QFile::encodeName(store.filePath() + QStringLiteral("-wal")).constData(), &wal), 0);
        // The -wal file exists while the store is open and must be owner read/write only, like the
        // database.
        EXPECT_EQ(wal.st_mode & 0777, 0600u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(xdg.dataFolder() + QStringLiteral("/history.sqlite")).constData(), &st), 0);
    // After the store is destroyed the main file still has mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(xdg.dataFolder() + QStringLiteral("/history.sqlite")).constData(), &db),
              SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    // Reads the stored CREATE statement so column order, constraints and even whitespace of the
    // schema are pinned.
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'history'", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // SQLite keeps the statement text from "CREATE TABLE" on.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
              QByteArray("CREATE TABLE history (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n    ts REAL NOT NULL,\n"
                         "    connection TEXT NOT NULL,\n    sql TEXT NOT NULL,\n    elapsed_ms REAL NOT NULL,\n"
                         "    ok INTEGER NOT NULL\n)"));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(HistoryStoreTest, EntriesReadBackNewestFirstWithTheirFields)
{
    HistoryStore store(path());
    // Bounds widened by one millisecond each way, so a timestamp rounded in storage still falls
    // between them.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    store.insert(QStringLiteral("prod"), QStringLiteral("SELECT 1"), 12.5, true);
    store.insert(QStringLiteral("unknown"), QStringLiteral("DELETE FROM t"), 0, false);
    const QList<HistoryStore::Entry> entries = store.search(QString(), 200);
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].sql, QStringLiteral("DELETE FROM t"));
    EXPECT_EQ(entries[0].connectionName, QStringLiteral("unknown"));
    EXPECT_FALSE(entries[0].ok);
    EXPECT_EQ(entries[0].elapsedMS, 0);
    EXPECT_EQ(entries[1].connectionName, QStringLiteral("prod"));
    EXPECT_TRUE(entries[1].ok);
    EXPECT_EQ(entries[1].elapsedMS, 12.5);
    // The later insert has the larger id and is listed first.
    EXPECT_GT(entries[0].id, entries[1].id);
    for (const auto &e : entries) {
        EXPECT_GE(e.timestamp, before);
        EXPECT_LE(e.timestamp, after);
    }
}

TEST_F(HistoryStoreTest, SearchIsLikeIgnoringAsciiCaseAndHoldsItsLimit)
{
    HistoryStore store(path());
    // Covers mixed case, a non-ASCII capital, and the LIKE wildcards _ and % appearing as literal
    // text.
    const QStringList statements = {
        QStringLiteral("SELECT 1"),       QStringLiteral("select name from users"), QStringLiteral("UPDATE t SET a=1"),
        QStringLiteral("SELECTx"),        QStringLiteral("ÄBC"),                   QStringLiteral("vacuum"),
        QStringLiteral("SELECT_2"),       QStringLiteral("100% done"),
    };
    for (const QString &sql : statements)
        store.insert(QStringLiteral("c"), sql, 1, true);

    struct Case
    {
        QString text;
        int limit;
        QStringList expected;
    };
    // Worked cases, newest first: limit 2 keeps SELECT_2 and SELECTx, the last two matches
    // inserted; T_2 matches only SELECT_2; ECT_ needs any character after ECT, so all four SELECT
    // statements match; a blank matches the four statements containing a space; an empty text with
    // limit 3 returns the last three inserted; äbc misses ÄBC because non-ASCII letters keep their
    // case.
    const Case cases[] = {
        {QStringLiteral("select"), 200,
         {QStringLiteral("SELECT_2"), QStringLiteral("SELECTx"), QStringLiteral("select name from users"),
          QStringLiteral("SELECT 1")}},
        {QStringLiteral("select"), 2, {QStringLiteral("SELECT_2"), QStringLiteral("SELECTx")}},
        // "_" and "%" keep their LIKE meaning.
        {QStringLiteral("T_2"), 200, {QStringLiteral("SELECT_2")}},
        {QStringLiteral("ECT_"), 200,
         {QStringLiteral("SELECT_2"), QStringLiteral("SELECTx"), QStringLiteral("select name from users"),
          QStringLiteral("SELECT 1")}},
        {QStringLiteral("100%"), 200, {QStringLiteral("100% done")}},
        // One blank filters too.
        {QStringLiteral(" "), 200,
         {QStringLiteral("100% done"), QStringLiteral("UPDATE t SET a=1"), QStringLiteral("select name from users"),
          QStringLiteral("SELECT 1")}},
        // Only ASCII letters ignore case.
        {QStringLiteral("äbc"), 200, {}},
        {QStringLiteral("ÄBC"), 200, {QStringLiteral("ÄBC")}},
        {QString(), 3, {QStringLiteral("100% done"), QStringLiteral("SELECT_2"), QStringLiteral("vacuum")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sqlOf(store.search(c.text, c.limit)), c.expected) << c.text.toStdString() << " limit " << c.limit;
}

TEST_F(HistoryStoreTest, SearchSeesEveryInsertQueuedBeforeIt)
{
    HistoryStore store(path());
    // Each round searches right after inserting with limit 1, so the newest entry must be found
    // even if not yet written.
    for (int round = 0; round < 20; ++round) {
        const QString sql = QStringLiteral("SELECT %1 AS round_marker").arg(round);
        store.insert(QStringLiteral("c"), sql, 1, true);
        const auto found = store.search(QStringLiteral("round_marker"), 1);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first().sql, sql);
    }
}

TEST_F(HistoryStoreTest, ClosingDrainsTheQueue)
{
    {
        HistoryStore store(path());
        // 300 inserts are queued and the store is destroyed at once; reopening must find every
        // one, so destruction waits for the queue to be written.
        for (int i = 0; i < 300; ++i)
            store.insert(QStringLiteral("c"), QStringLiteral("SELECT %1").arg(i), 1, true);
    }
    HistoryStore reopened(path());
    const auto all = reopened.search(QString(), 1000);
    ASSERT_EQ(all.size(), 300);
    EXPECT_EQ(all.first().sql, QStringLiteral("SELECT 299"));
}

TEST_F(HistoryStoreTest, TextHoldingAZeroCharacterIsStoredWhole)
{
    // An embedded zero character would cut the text short if treated as a C string; the full text
    // must come back from the queue and from the file, and a LIKE search must still match it.
    const QString sql = QStringLiteral("SELECT 1") + QChar(u'\0') + QStringLiteral("; DROP");
    {
        HistoryStore store(path());
        store.insert(QStringLiteral("c"), sql, 1, true);
        EXPECT_EQ(sqlOf(store.search(QString(), 10)), QStringList{sql}); // while queued or written
    }
    HistoryStore reopened(path());
    EXPECT_EQ(sqlOf(reopened.search(QString(), 10)), QStringList{sql});
    EXPECT_EQ(sqlOf(reopened.search(QStringLiteral("SELECT"), 10)), QStringList{sql});
}

// Another copy of the application holds the write lock: the insert waits in
// the queue, the search answers at once and lists it.
TEST_F(HistoryStoreTest, SearchDoesNotWaitForTheWriterAndCountsEachEntryOnce)
{
    HistoryStore store(path());
    store.insert(QStringLiteral("c"), QStringLiteral("SELECT 'written'"), 1, true);
    ASSERT_EQ(store.search(QString(), 10).size(), 1);
    const qint64 firstId = store.search(QString(), 10).first().id;

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    // The first row may still be being written (the search above can answer
    // from the queue): wait for the store's own write to end.
    sqlite3_busy_timeout(other, 5000);
    // BEGIN IMMEDIATE takes SQLite's write lock, so the store cannot write the next entry until
    // COMMIT.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store.insert(QStringLiteral("c"), QStringLiteral("SELECT 'queued'"), 2, false);
    // Runs while the lock is held, so the answer must come from the queue without blocking.
    const QList<HistoryStore::Entry> meanwhile = store.search(QStringLiteral("queued"), 10);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);

    ASSERT_EQ(meanwhile.size(), 1);
    EXPECT_EQ(meanwhile.first().sql, QStringLiteral("SELECT 'queued'"));
    EXPECT_FALSE(meanwhile.first().ok);
    // The queued entry already carries an id above the written one, keeping order across queue and
    // file.
    EXPECT_GT(meanwhile.first().id, firstId);

    // Once written it is listed once, from the file.
    sqlite3_stmt *count = nullptr;
    sqlite3_prepare_v2(other, "SELECT count(*) FROM history", -1, &count, nullptr);
    // Polls up to 500 times at 10 ms, about five seconds, for the store's writer to finish after
    // the lock is released.
    for (int i = 0; i < 500; ++i) {
        sqlite3_reset(count);
        if (sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(sqlite3_column_int(count, 0), 2);
    sqlite3_finalize(count);
    sqlite3_close(other);
    // Each entry listed once: the now-written row is not shown a second time from the queue.
    EXPECT_EQ(sqlOf(store.search(QString(), 10)),
              (QStringList{QStringLiteral("SELECT 'queued'"), QStringLiteral("SELECT 'written'")}));
}

// Searches racing the writer: every entry queued before a search shows up
// exactly once, newest first, whether it was still queued or already written.
TEST_F(HistoryStoreTest, SearchesRacingTheWriterSeeEveryEntryOnce)
{
    HistoryStore store(path());
    QStringList expected;
    // Searching right after each insert lands at varying points of the writer's progress; the
    // expected list grows at its front and ids must strictly fall.
    for (int i = 0; i < 400; ++i) {
        const QString sql = QStringLiteral("SELECT %1").arg(i);
        store.insert(QStringLiteral("c"), sql, 1, true);
        expected.prepend(sql);
        const QList<HistoryStore::Entry> found = store.search(QString(), 1000);
        ASSERT_EQ(sqlOf(found), expected) << "after insert " << i;
        for (qsizetype k = 1; k < found.size(); ++k)
            ASSERT_GT(found[k - 1].id, found[k].id);
    }
}

TEST_F(HistoryStoreTest, AFileThatCannotBeOpenedDropsEverythingQuietly)
{
    // A folder cannot be opened as a database; inserts are dropped and every search returns
    // nothing.
    HistoryStore store(xdg.root()); // a folder, not a database file
    store.insert(QStringLiteral("c"), QStringLiteral("SELECT 1"), 1, true);
    EXPECT_TRUE(store.search(QString(), 10).isEmpty());
    EXPECT_TRUE(store.search(QStringLiteral("SELECT"), 10).isEmpty());
}

// Names and modes of a folder's entries, to see that nothing there changed.
std::string folderState(const QString &folder)
{
    QStringList out;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // lstat records a link's own mode; a mode change to a link's target shows up in the
        // target's folder instead.
        struct stat st {};
        ::lstat(QFile::encodeName(folder + u'/' + name).constData(), &st);
        out << QStringLiteral("%1 %2").arg(name).arg(st.st_mode, 0, 8);
    }
    return out.join(QStringLiteral(", ")).toStdString();
}

// A history path that is not a regular file, or whose journal files are not,
// is refused before anything is opened: what a link points at keeps its mode,
// no file appears beside the link or its target, entries are dropped and the
// store says why.
TEST_F(HistoryStoreTest, APathThatIsNotARegularFileIsRefusedAndNothingIsTouched)
{
    const QString nodes = xdg.root() + QStringLiteral("/nodes");
    const QString links = xdg.root() + QStringLiteral("/links");
    ASSERT_TRUE(QDir().mkpath(nodes) && QDir().mkpath(links));
    const QString device = nodes + QStringLiteral("/null");
    // A copy of /dev/null, as root may make one (tests run as root in CI).
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
    ::chmod(QFile::encodeName(device).constData(), 0666);
    const QString pipe = nodes + QStringLiteral("/pipe");
    // A FIFO, another kind of non-regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    // A regular database made by the store, then loosened to 0644, so a chmod through a link would
    // change the snapshot.
    const QString regular = nodes + QStringLiteral("/shared.sqlite");
    { HistoryStore make(regular); }
    ::chmod(QFile::encodeName(regular).constData(), 0644);
    // Creates a symbolic link in the links folder and returns its path; a failure is recorded but
    // the path is still returned.
    const auto link = [&](const QString &name, const QString &target) {
        const QString path = links + u'/' + name;
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        return path;
    };

    // kind is the English phrase the open error must contain for each case.
    const struct
    {
        const char *what;
        QString path;
        const char *kind;
    } cases[] = {
        { "a link to a device", link(QStringLiteral("device.sqlite"), device), "a symbolic link" },
        { "a device", device, "a device" },
        { "a pipe", pipe, "a pipe" },
        { "a link to a regular file", link(QStringLiteral("regular.sqlite"), regular), "a symbolic link" },
        { "a folder", nodes, "a folder" },
        { "a write-ahead log that links to a device", links + QStringLiteral("/wal.sqlite"), "a symbolic link" },
    };
    // wal.sqlite itself is never created here, only its -wal name as a link to the device, so the
    // refusal must come from checking the journal path.
    link(QStringLiteral("wal.sqlite-wal"), device);
    // Snapshots taken after every link exists, so each case compares against the same state.
    const std::string nodesBefore = folderState(nodes);
    const std::string linksBefore = folderState(links);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            HistoryStore store(c.path);
            ASSERT_TRUE(store.openError().has_value());
            EXPECT_TRUE(store.openError()->en.contains(QLatin1String(c.kind))) << store.openError()->en.toStdString();
            EXPECT_TRUE(store.openError()->en.contains(QLatin1String("not a regular file")));
            EXPECT_FALSE(store.openError()->zh.isEmpty());
            store.insert(QStringLiteral("c"), QStringLiteral("SELECT 1"), 1, true);
            EXPECT_TRUE(store.search(QString(), 10).isEmpty());
        }
        // Compared after the store is destroyed, so anything it left behind when closing is seen
        // too.
        EXPECT_EQ(folderState(nodes), nodesBefore);
        EXPECT_EQ(folderState(links), linksBefore);
    }
}

// The mode of an existing file is narrowed to the owner through the file
// itself, and only for a file with one name: a second (hard) link is another
// file's name too, whose mode is not the history's to change.
TEST_F(HistoryStoreTest, AnExistingFileIsMadePrivateOnlyWhenItHasOneName)
{
    const QByteArray file = QFile::encodeName(path());
    const QByteArray other = QFile::encodeName(xdg.root() + QStringLiteral("/other-name"));
    const auto mode = [](const QByteArray &name) {
        struct stat st {};
        ::stat(name.constData(), &st);
        return st.st_mode & 0777;
    };
    { HistoryStore create(path()); }
    // A new file is created with mode 0600.
    EXPECT_EQ(mode(file), 0600u);
    ::chmod(file.constData(), 0644);
    { HistoryStore reopen(path()); }
    // Reopening narrows a file loosened to 0644 back to 0600.
    EXPECT_EQ(mode(file), 0600u);

    ::chmod(file.constData(), 0644);
    // A hard link gives the file a second name, so the store must open and use it normally but
    // leave 0644 in place.
    ASSERT_EQ(::link(file.constData(), other.constData()), 0);
    {
        HistoryStore shared(path());
        EXPECT_FALSE(shared.openError().has_value());
        shared.insert(QStringLiteral("c"), QStringLiteral("SELECT 1"), 1, true);
        EXPECT_EQ(shared.search(QString(), 10).size(), 1);
    }
    EXPECT_EQ(mode(file), 0644u);
}

TEST_F(HistoryStoreTest, RowsWrittenElsewhereWithNullsReadAsEmptyText)
{
    { HistoryStore create(path()); }
    // Replaces the table with one allowing NULLs and inserts a row whose text and number columns
    // are NULL, with ok set to 7.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    // An older table without NOT NULL constraints, as another tool might leave it.
    sqlite3_exec(db,
                 "DROP TABLE history; CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, ts REAL, "
                 "connection TEXT, sql TEXT, elapsed_ms REAL, ok INTEGER);"
                 "INSERT INTO history (ts, connection, sql, elapsed_ms, ok) VALUES (NULL, NULL, NULL, NULL, 7)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);

    HistoryStore store(path());
    const auto entries = store.search(QString(), 10);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].sql.isEmpty());
    EXPECT_TRUE(entries[0].connectionName.isEmpty());
    // ok 7 reads as not ok, so success is not simply any non-zero value.
    EXPECT_FALSE(entries[0].ok);
}
// A COMMIT cut off before its answer is stored as 2 in the ok column: this
// version reads it back as an unknown outcome, and a reader that takes only
// 1 for success (as every earlier version does) shows it as failed.
TEST_F(HistoryStoreTest, AnUnknownOutcomeIsStoredApartFromSuccessAndFailure)
{
    {
        HistoryStore store(path());
        // The raw column check below shows these stored as 1, 0 and 2 in insertion order.
        store.insert(QStringLiteral("c"), QStringLiteral("ok"), 1, HistoryStore::Outcome::Succeeded);
        store.insert(QStringLiteral("c"), QStringLiteral("failed"), 0, HistoryStore::Outcome::Failed);
        store.insert(QStringLiteral("c"), QStringLiteral("unknown"), 0, HistoryStore::Outcome::Unknown);
    }
    HistoryStore store(path());
    const auto entries = store.search(QString(), 10);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].sql, QStringLiteral("unknown"));
    EXPECT_FALSE(entries[0].ok);
    // Unknown reads as not ok, with outcomeUnknown set to tell it apart from a failure.
    EXPECT_TRUE(entries[0].outcomeUnknown);
    EXPECT_FALSE(entries[1].ok);
    EXPECT_FALSE(entries[1].outcomeUnknown);
    EXPECT_TRUE(entries[2].ok);
    EXPECT_FALSE(entries[2].outcomeUnknown);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    // group_concat over rows ordered by id yields the raw ok values in insertion order.
    sqlite3_prepare_v2(db, "SELECT group_concat(ok, ',') FROM (SELECT ok FROM history ORDER BY id)", -1, &statement,
                       nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))), QByteArray("1,0,2"));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
} // namespace
