/*
 * Runs the built binary in its self-check mode with no display and checks the whole report: a
 * normal exit with code 0, empty standard error, and four sections of passing checks followed by
 * the verdict.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The self-check mode needs no display: it runs with an unusable platform
// plugin and no display variables, and must leave standard error empty.
TEST(SelfTestProcess, PrintsTheFullPassingReport)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // With DISPLAY and WAYLAND_DISPLAY removed, the xcb plugin has no X server to open.
    env.insert("QT_QPA_PLATFORM", "xcb");

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TAVRUNE_BINARY), {"--smoke", "--selftest"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QByteArray err = process.readAllStandardError();

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();

    ASSERT_TRUE(out.endsWith('\n'));
    const QStringList lines = out.chopped(1).split('\n');
    // 61 lines: four headers, 36 + 6 + 7 + 6 = 55 check lines, a blank line and the verdict.
    ASSERT_EQ(lines.size(), 61) << out.toStdString();

    const QStringList headers = {"== SQLBuilder ==", "== Exporter / Filter ==", "== Autocomplete ==", "== Version =="};
    const int passes[] = {36, 6, 7, 6};
    // at walks the lines in order; after the loop it stands on index 59, the blank line.
    int at = 0;
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(lines[at++], headers[s]);
        for (int i = 0; i < passes[s]; ++i, ++at)
            EXPECT_TRUE(lines[at].startsWith(QString::fromUtf8("  ✓ "))) << lines[at].toStdString();
    }
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], "PASS (55 checks)");

    // A few exact names, non-ASCII included.
    EXPECT_EQ(lines[1], QString::fromUtf8("  ✓ identifier quoting"));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("  ✓ table. → column completion")));
    // Index 58 is the last check line, the end of the Version section.
    EXPECT_EQ(lines[58], QString::fromUtf8("  ✓ version: numeric not lexicographic"));
}

} // namespace
