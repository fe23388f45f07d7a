/*
 * Runs the built binary in its smoke mode against a PostgreSQL server named by TVR_ variables and
 * checks its report line by line. runSmoke starts the process with a cleaned environment and
 * collects the exit code, the output lines and standard error. One test runs against a scratch
 * database on the test server and checks the passing report and that the run's tables are gone;
 * the other points at a closed port and checks for one aborted failure.
 */
#include "support/PgTestServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print QString values, such as the entries of out.lines, as quoted text in
// failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

struct SmokeOutput
{
    int exitCode = -1;
    QStringList lines;
    QByteArray stderrBytes;
};

SmokeOutput runSmoke(const QMap<QString, QString> &variables)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops any TVR_ connection variables inherited from the shell, so only the ones the test
    // hands in reach the process.
    for (const char *name : {"TVR_HOST", "TVR_PORT", "TVR_DB", "TVR_USER", "TVR_PASSWORD"})
        env.remove(QString::fromLatin1(name));
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TAVRUNE_BINARY), {QStringLiteral("--smoke")});
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // timeout is recorded and the function still returns what it read.
    EXPECT_TRUE(process.waitForFinished(120000));
    SmokeOutput out;
    // A crash gives -1, so it can never pass for exit code 0 or 1.
    out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The output ends in a newline, so the split leaves a last empty entry, the empty string the
    // tests expect at the end.
    out.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    out.stderrBytes = process.readAllStandardError();
    return out;
}

TEST(SmokeRun, PassesAgainstTheTestServer)
{
    TVR_REQUIRE_PG();
    // A smoke_users of a schema that sorts before "public" must not stand in
    // for the run's own table.
    ScratchDatabase scratch(QStringLiteral("CREATE SCHEMA aaa; CREATE TABLE aaa.smoke_users (other int);"
                                           "CREATE TABLE aaa.smoke_view (x int)"));
    // TVR_PASSWORD stays unset; the trust role needs none.
    const SmokeOutput out = runSmoke({{QStringLiteral("TVR_HOST"), PgTestServer::host()},
                                      {QStringLiteral("TVR_PORT"), QString::number(PgTestServer::port())},
                                      {QStringLiteral("TVR_USER"), PgTestServer::trustUser()},
                                      {QStringLiteral("TVR_DB"), scratch.name()}});
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.stderrBytes, QByteArray());
    // 36 entries: 33 check lines, a blank line, the verdict and the empty piece after the last
    // newline.
    ASSERT_EQ(out.lines.size(), 36) << out.lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 33; ++i)
        EXPECT_TRUE(out.lines.at(i).startsWith(QStringLiteral("  ✓ "))) << out.lines.at(i).toStdString();
    EXPECT_EQ(out.lines.at(0), QStringLiteral("  ✓ connect"));
    EXPECT_EQ(out.lines.at(2), QStringLiteral("  ✓ schema discovery — 4 tables visible"));
    EXPECT_EQ(out.lines.at(5), QStringLiteral("  ✓ view discovery — columns: name,age"));
    // Only the leading "0." of the time is fixed.
    EXPECT_TRUE(out.lines.at(19).startsWith(QStringLiteral("  ✓ query cancellation — returned in 0.")));
    EXPECT_EQ(out.lines.at(32),
              QStringLiteral("  ✓ readable server error — relation \"definitely_missing_table\" does not exist"));
    EXPECT_EQ(out.lines.at(33), QString());
    EXPECT_EQ(out.lines.at(34), QStringLiteral("SMOKE PASS"));
    EXPECT_EQ(out.lines.at(35), QString());

    // The cleanup removed every test object.
    EXPECT_EQ(scratch.scalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname LIKE 'smoke%' "
                                            "AND relnamespace = 'public'::regnamespace")),
              QStringLiteral("0"));
}

TEST(SmokeRun, ClosedPortAbortsWithOneFailure)
{
    // Listening on port 0 gets a free local port; the server closes at the end of the block, so
    // the port is most likely closed when the smoke run tries it.
    quint16 port = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
    }
    const SmokeOutput out = runSmoke({{QStringLiteral("TVR_HOST"), QStringLiteral("127.0.0.1")},
                                      {QStringLiteral("TVR_PORT"), QString::number(port)}});
    // A single aborted line and exit code 1: the run stops at the failed connection and runs none
    // of its other checks.
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.stderrBytes, QByteArray());
    EXPECT_EQ(out.lines, (QStringList{QStringLiteral("  ✗ aborted: Cannot reach the server (network or address "
                                                     "error) / 无法连接到服务器"),
                                      QString(), QStringLiteral("SMOKE FAIL (1 failures)"), QString()}));
}

} // namespace
