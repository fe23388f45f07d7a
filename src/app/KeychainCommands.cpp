/*
 * Runs one keychain command as a console program. It silences Qt logging, creates a
 * QCoreApplication and calls the synchronous Keychain operation for the mode. It then prints the
 * result on stdout, or an error line on stderr.
 */
#include "app/KeychainCommands.h"

#include "services/stores/Keychain.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
void printLine(FILE *stream, const QString &text)
{
    // Each line is UTF-8 with a newline, flushed at once so a pipe gets it before the process
    // exits.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int fail(const KeychainResult &result)
{
    printLine(stderr, QStringLiteral("tavrune: ") + result.error.en);
    return 1;
}

// The keyring libraries may log on their own; the command line prints only
// its result (and its error line).
void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

int runKeychainCommand(const CommandLine &commandLine, int argc, char **argv)
{
    // Installed before the application object exists, so messages from its construction are
    // dropped too.
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv);

    switch (commandLine.mode) {
    case CommandLine::Mode::KeychainSet: {
        const KeychainResult result = Keychain::setPasswordSync(commandLine.password, commandLine.account);
        if (result.failed())
            return fail(result);
        printLine(stdout, QStringLiteral("ok"));
        return 0;
    }
    case CommandLine::Mode::KeychainGet: {
        const KeychainResult result = Keychain::passwordSync(commandLine.account);
        if (result.failed())
            return fail(result);
        // An account with no stored password prints the literal <nil>, which keeps it apart from
        // an empty password printing an empty line.
        printLine(stdout, result.password.value_or(QStringLiteral("<nil>")));
        return 0;
    }
    case CommandLine::Mode::KeychainDelete: {
        const KeychainResult result = Keychain::deletePasswordSync(commandLine.account);
        if (result.failed())
            return fail(result);
        printLine(stdout, QStringLiteral("ok"));
        return 0;
    }
    // Any non-keychain mode reaching here is a failure.
    default:
        return 1;
    }
}
