/*
 * Runs the built binary's keychain options against a real Secret Service and checks the exact
 * bytes on stdout and stderr and the exit status, using Keychain's synchronous calls to inspect
 * the store. Each test gets fresh, unique account names from account(), and the fixture deletes
 * them all afterwards. When a probe delete fails in SetUp, the fixture's tests are skipped. One
 * separate test needs no keyring: it points the child at a bus address that does not exist and
 * expects every command to fail on stderr with status 1.
 */
#include "services/stores/Keychain.h"
#include "services/stores/ScopedXdgHome.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
struct ProcessRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tavrune binary with the arguments; the child gets the test's
// XDG folders and, when given, another session bus address.
ProcessRun tavrune(const QStringList &arguments, const std::optional<QString> &busAddress = std::nullopt)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (busAddress)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *busAddress);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TAVRUNE_BINARY), arguments);
    ProcessRun run;
    // On timeout the child is killed and reaped, and the marker in err shows up in the failure
    // message.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = "<timed out>";
        return run;
    }
    // A crash or other abnormal end counts as -1, so it can never pass as status 0 or 1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

class KeychainCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A delete on an account that is never used leaves the store as it was; its failure is
        // taken to mean no Secret Service can be reached, and the test is skipped.
        const KeychainResult probe = Keychain::deletePasswordSync(QStringLiteral("tvr-test-probe"), 15s);
        if (probe.failed())
            GTEST_SKIP() << "No Secret Service reachable (run the tests through scripts/with-keyring.sh): "
                         << probe.error.en.toStdString();
    }
    void TearDown() override
    {
        for (const QString &a : m_accounts)
            Keychain::deletePasswordSync(a, 15s);
    }
    QString account()
    {
        // A random UUID keeps accounts distinct across tests and runs; recording the name lets
        // TearDown delete whatever the child stored.
        m_accounts << QStringLiteral("tvr-cli-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return m_accounts.last();
    }

    ScopedXdgHome xdg;

private:
    QStringList m_accounts;
};

#define EXPECT_RUN(run, code, stdoutText)                                                                            \
    do {                                                                                                             \
        const ProcessRun r_ = (run);                                                                                        \
        EXPECT_EQ(r_.exitCode, code) << r_.err.toStdString();                                                        \
        EXPECT_EQ(r_.out, QByteArray(stdoutText));                                                                   \
        EXPECT_EQ(r_.err, QByteArray());                                                                             \
    } while (false)

TEST_F(KeychainCommandTest, SetGetDeletePrintExactly)
{
    const QString a = account();
    // An account with no item prints <nil> with status 0, not an error.
    EXPECT_RUN(tavrune({QStringLiteral("--kc-get"), a}), 0, "<nil>\n");
    EXPECT_RUN(tavrune({QStringLiteral("--kc-set"), a, QStringLiteral("pä ss")}), 0, "ok\n");
    // The password comes back as its UTF-8 bytes with the inner space kept, so the output applies
    // no quoting or re-encoding.
    EXPECT_RUN(tavrune({QStringLiteral("--kc-get"), a}), 0, "p\xc3\xa4 ss\n");
    // Setting again replaces the stored value.
    EXPECT_RUN(tavrune({QStringLiteral("--kc-set"), a, QStringLiteral("second")}), 0, "ok\n");
    EXPECT_RUN(tavrune({QStringLiteral("--kc-get"), a}), 0, "second\n");
    EXPECT_RUN(tavrune({QStringLiteral("--kc-del"), a}), 0, "ok\n");
    EXPECT_RUN(tavrune({QStringLiteral("--kc-get"), a}), 0, "<nil>\n");
    // Deleting an account that is already gone still prints ok.
    EXPECT_RUN(tavrune({QStringLiteral("--kc-del"), a}), 0, "ok\n");

    // An empty password deletes the item and still prints "ok".
    EXPECT_RUN(tavrune({QStringLiteral("--kc-set"), a, QStringLiteral("x")}), 0, "ok\n");
    EXPECT_RUN(tavrune({QStringLiteral("--kc-set"), a, QString()}), 0, "ok\n");
    // Checked through the library, because the command line only prints ok.
    EXPECT_EQ(Keychain::passwordSync(a, 15s).status, KeychainResult::Status::NotFound);
}

TEST_F(KeychainCommandTest, DispatchOrderWithKeychainOptions)
{
    const QString a = account();

    // Set runs first; the later --kc-get is not looked at.
    EXPECT_RUN(tavrune({QStringLiteral("--kc-set"), a, QStringLiteral("pw"), QStringLiteral("--kc-get"), a}), 0,
               "ok\n");
    EXPECT_EQ(Keychain::passwordSync(a, 15s).password, QStringLiteral("pw"));

    // --kc-set without its two operands is passed over; --kc-get runs.
    EXPECT_RUN(tavrune({QStringLiteral("--kc-get"), a, QStringLiteral("--kc-set"), QStringLiteral("X")}), 0, "pw\n");

    // The keychain options come before --export-icon; no icon is written.
    const QString iconDir = xdg.root() + QStringLiteral("/icons");
    EXPECT_RUN(tavrune({QStringLiteral("--export-icon"), iconDir, QStringLiteral("--kc-get"), a}), 0, "pw\n");
    EXPECT_FALSE(QFileInfo::exists(iconDir));

    // --kc-get as the last element has no operand; --kc-del runs.
    EXPECT_RUN(tavrune({QStringLiteral("--kc-del"), a, QStringLiteral("--kc-get")}), 0, "ok\n");
    EXPECT_EQ(Keychain::passwordSync(a, 15s).status, KeychainResult::Status::NotFound);

    // The account is whatever element follows: here the text "--kc-del".
    EXPECT_RUN(tavrune({QStringLiteral("--kc-get"), QStringLiteral("--kc-del")}), 0, "<nil>\n");
}

TEST_F(KeychainCommandTest, KeychainOptionWithoutOperandsFallsThroughToTheIconExport)
{
    const QString a = account();
    const QString iconDir = xdg.root() + QStringLiteral("/icons");
    // --kc-set has an account but no password, so it is passed over and the icon export runs; the
    // checks are that no ok line appears and that nothing was stored.
    const ProcessRun run = tavrune({QStringLiteral("--export-icon"), iconDir, QStringLiteral("--kc-set"), a});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("ok\n"));
    EXPECT_EQ(Keychain::passwordSync(a, 15s).status, KeychainResult::Status::NotFound);
}

// Needs no keyring: the child is pointed at a bus that does not exist.
TEST(KeychainCommandWithoutSecretService, FailsOnStandardErrorWithExitStatus1)
{
    ScopedXdgHome xdg;
    // A socket path inside the scoped XDG root; the test relies on no bus listening there.
    const QString noBus = QStringLiteral("unix:path=") + xdg.root() + QStringLiteral("/no-such-bus");
    const QStringList commands[] = {
        {QStringLiteral("--kc-set"), QStringLiteral("A"), QStringLiteral("pw")},
        {QStringLiteral("--kc-get"), QStringLiteral("A")},
        {QStringLiteral("--kc-del"), QStringLiteral("A")},
    };
    for (const QStringList &args : commands) {
        const ProcessRun run = tavrune(args, noBus);
        EXPECT_EQ(run.exitCode, 1) << args.first().toStdString();
        EXPECT_EQ(run.out, QByteArray()) << args.first().toStdString();
        // Each failure must be exactly one line on stderr, starting with the program's fixed
        // prefix and ending in a newline, with nothing on stdout.
        EXPECT_TRUE(run.err.startsWith("tavrune: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith('\n'));
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
}
} // namespace
