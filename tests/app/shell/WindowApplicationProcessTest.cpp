// Runs the real executable against the test server with the automation
// variables set, under a private X server when one can be started (else the
// offscreen platform), and checks what it leaves behind: the history entries
// of the automatic run and twelve window snapshots.

#include "services/stores/PreferenceKeys.h"
#include "services/stores/Preferences.h"

#include "ShellTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <sqlite3.h>

#include <memory>

namespace {

// Connection settings for the test server as read from the environment. Only the host is required,
// so the port and user may be empty; psql gets them as they are.
struct PgServer
{
    QString host, port, user;
};

// Gives no server when TVR_TEST_PGHOST is unset or empty, and SetUp then skips the whole suite.
// The port and user variables are not checked.
std::optional<PgServer> testServer()
{
    if (qEnvironmentVariableIsEmpty("TVR_TEST_PGHOST"))
        return std::nullopt;
    return PgServer{qEnvironmentVariable("TVR_TEST_PGHOST"), qEnvironmentVariable("TVR_TEST_PGPORT"),
                    qEnvironmentVariable("TVR_TEST_PGUSER")};
}

// Runs one SQL text through the psql client and reports success only for a normal exit with code
// zero. -X ignores any psqlrc, -q keeps output quiet, and ON_ERROR_STOP=1 makes a failing
// statement give a non-zero exit. Standard error is handed back through error when asked, for the
// assertion message.
bool psql(const PgServer &server, const QString &database, const QString &sql, QString *error = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                           QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), server.host,
                                           QStringLiteral("-p"), server.port, QStringLiteral("-U"), server.user,
                                           QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    // Waits at most a minute, then judges the run by its exit status and code.
    process.waitForFinished(60000);
    if (error)
        *error = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A private X server on a free display, ended with the test.
class PrivateXServer
{
public:
    // Starts Xvfb with one 1600x1000 24-bit screen and no TCP listener. -displayfd 1 makes Xvfb
    // pick a free display itself and write its number to standard output. Returns false when Xvfb
    // is not on the path, does not start within ten seconds, or writes no full line within
    // fifteen.
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        m_process.setProgram(xvfb);
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1600x1000x24")});
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        // Xvfb writes the display number it took, then a line feed.
        QByteArray number;
        // Output may arrive in pieces, so it is gathered in 200 ms waits until a line feed arrives
        // or the deadline passes.
        QDeadlineTimer deadline(15000);
        while (!number.contains('\n') && !deadline.hasExpired()) {
            m_process.waitForReadyRead(200);
            number += m_process.readAllStandardOutput();
        }
        // An output of "99\n" gives ":99". The display is set even after a timeout, but start then
        // returns false and the caller only uses the display on success.
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return number.contains('\n');
    }
    QString display() const { return m_display; }
    // Asks the server to end and kills it if it has not ended within five seconds, so no X server
    // outlives the test.
    ~PrivateXServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

private:
    QProcess m_process;
    QString m_display;
};

// One row of the history table as read back: the connection name, the statement text and whether
// it succeeded.
struct HistoryRow
{
    QString connection;
    QString sql;
    bool ok = false;
};

// Opens the history database read-only and returns its rows in id order. A file that cannot be
// opened, or a query that cannot be prepared, gives an empty list, which the test sees as no
// recorded statements.
QList<HistoryRow> historyRows(const QString &path)
{
    QList<HistoryRow> rows;
    sqlite3 *db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed before
    // returning.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT connection, sql, ok FROM history ORDER BY id", -1, &statement, nullptr)
        == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
                         QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))),
                         sqlite3_column_int(statement, 2) != 0});
        }
    }
    // Finalizing a null statement does nothing, so this line also runs safely when prepare failed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// A picture that is not one flat colour: something was drawn.
bool hasContent(const QImage &image)
{
    // A null image, such as a file that did not load, counts as empty.
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    // Compares every third pixel in both directions with the top-left one. A 1600x1000 snapshot is
    // checked at 534 by 334 points.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// Takes the interface language code as its parameter. Each run gets its own temporary home and
// newly created database, so the two languages share no state.
class WindowApplicationRun : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        const std::optional<PgServer> server = testServer();
        if (!server)
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set: no test server";
        m_server = *server;
        ASSERT_TRUE(m_home.isValid());
        // Id128 gives 32 lower-case hex digits with no braces or dashes. The first twelve keep the
        // name a plain identifier that needs no quoting.
        m_database = QStringLiteral("tvr_shell_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QString error;
        ASSERT_TRUE(psql(m_server, QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + m_database, &error))
            << error.toStdString();
        // Set only after CREATE DATABASE succeeded, so TearDown never drops a database this run
        // did not make.
        m_created = true;
        // Three rows that mix NULL, non-ASCII and Latin text, for the application to open as a
        // table.
        ASSERT_TRUE(psql(m_server, m_database,
                         QStringLiteral("CREATE TABLE shell_items (id serial PRIMARY KEY, name text, note text);"
                                        "INSERT INTO shell_items (name, note) VALUES ('first', NULL),"
                                        " ('第二', 'zweite'), ('third', '三');"),
                         &error))
            << error.toStdString();
    }

    // WITH (FORCE) ends sessions still connected, such as ones the killed application left, so the
    // drop does not fail on them. Its result is not checked.
    void TearDown() override
    {
        if (m_created)
            psql(m_server, QStringLiteral("postgres"),
                 QStringLiteral("DROP DATABASE IF EXISTS ") + m_database + QStringLiteral(" WITH (FORCE)"));
    }

    PgServer m_server;
    // Holds the config, data and snapshot trees of the launched process and is removed with the
    // fixture.
    QTemporaryDir m_home;
    QString m_database;
    bool m_created = false;
};

TEST_P(WindowApplicationRun, AutomaticRunRecordsHistoryOpensTheTableAndSnapshotsBothWindows)
{
    const QString language = QString::fromLatin1(GetParam());
    const QString config = m_home.filePath(QStringLiteral("config"));
    const QString data = m_home.filePath(QStringLiteral("data"));
    const QString snaps = m_home.filePath(QStringLiteral("snaps"));
    // The preferences folder must exist before the language is written into it, so that the
    // process starts in the parameter's language.
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Tavrune")));
    ASSERT_TRUE(QDir().mkpath(snaps));
    Preferences(config + QStringLiteral("/Tavrune/preferences.json")).setText(PreferenceKeys::language, language);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    // Automation variables: skip the update check, connect to the test database at start, run two
    // statements, open the table and the settings window, and write snapshots into snaps.
    env.insert(QStringLiteral("TVR_SKIP_UPDATE_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("TVR_AUTOCONNECT"), QStringLiteral("1"));
    env.insert(QStringLiteral("TVR_HOST"), m_server.host);
    env.insert(QStringLiteral("TVR_PORT"), m_server.port);
    env.insert(QStringLiteral("TVR_USER"), m_server.user);
    env.insert(QStringLiteral("TVR_DB"), m_database);
    // Two statements split by a semicolon and a line feed. The history check at the end expects
    // them as two rows, without the semicolon.
    env.insert(QStringLiteral("TVR_SQL"), QStringLiteral("SELECT 1 AS one;\nSELECT name FROM shell_items ORDER BY id"));
    env.insert(QStringLiteral("TVR_OPEN_TABLE"), QStringLiteral("shell_items"));
    env.insert(QStringLiteral("TVR_OPEN_SETTINGS"), QStringLiteral("1"));
    env.insert(QStringLiteral("TVR_SNAPSHOT_DIR"), snaps);

    PrivateXServer x;
    // Under Xvfb the xcb platform is forced and WAYLAND_DISPLAY is removed, so a Wayland session
    // on the host cannot take over. Without Xvfb, the offscreen platform draws into memory.
    if (x.start()) {
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TAVRUNE_BINARY), QStringList());
    ASSERT_TRUE(app.waitForStarted(10000));

    // The settings window's snapshot of the sixth tick is the last file expected. The wait ends
    // when it appears or the process exits, at most after a minute.
    const QString last = QDir(snaps).filePath(QStringLiteral("snap-6-w1.png"));
    const bool finished = waitUntil([&] { return QFileInfo::exists(last) || app.state() == QProcess::NotRunning; },
                                    60000);
    // Past the seventh tick (1.5 s after the sixth), with room to spare.
    QTest::qWait(3500);
    // Read before terminate, so that an early exit is reported apart from a missing snapshot.
    const bool stillRunning = app.state() == QProcess::Running;
    // The process is ended before any assertion, so a failing ASSERT cannot leave it running.
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(stillRunning) << "the application ended on its own";

    // Six ticks times two windows give twelve names, snap-1-w0.png through snap-6-w1.png. They are
    // sorted to match entryList's name order, so an extra or a missing file fails the comparison.
    QStringList expected;
    for (int tick = 1; tick <= 6; ++tick)
        for (int window = 0; window < 2; ++window)
            expected << QStringLiteral("snap-%1-w%2.png").arg(tick).arg(window);
    expected.sort();
    const QStringList written = QDir(snaps).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(written, expected);
    for (const QString &name : written)
        EXPECT_TRUE(hasContent(QImage(QDir(snaps).filePath(name)))) << name.toStdString();
    // The settings window is the narrow one.
    const QImage main(QDir(snaps).filePath(QStringLiteral("snap-6-w0.png")));
    const QImage settings(QDir(snaps).filePath(QStringLiteral("snap-6-w1.png")));
    // w0 is the main window and w1 the settings window.
    EXPECT_GT(main.width(), settings.width());

    const QList<HistoryRow> rows = historyRows(data + QStringLiteral("/Tavrune/history.sqlite"));
    QStringList recorded;
    // Every recorded statement must belong to the automatic connection and must have succeeded.
    for (const HistoryRow &row : rows) {
        EXPECT_EQ(row.connection, QStringLiteral("AutoTest"));
        EXPECT_TRUE(row.ok) << row.sql.toStdString();
        recorded << row.sql;
    }
    EXPECT_EQ(recorded, QStringList({"SELECT 1 AS one", "SELECT name FROM shell_items ORDER BY id"}));
}

// Runs the test once per language. The name generator turns the parameter into the test's suffix,
// giving en and zh.
INSTANTIATE_TEST_SUITE_P(Languages, WindowApplicationRun, ::testing::Values("en", "zh"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
