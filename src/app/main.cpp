/*
 * Turns the process arguments into a CommandLine and dispatches on its mode: the keychain modes
 * and icon export return their own runner's exit code, and the window mode leaves the switch for
 * the graphical application.
 */
#include "app/CommandLine.h"
#include "app/IconExport.h"
#include "app/KeychainCommands.h"
#include "app/WindowApplication.h"
#include "testing/SelfTests.h"
#include "testing/SmokeTest.h"

#include <QStringList>

namespace {
// Decodes each argument with the local 8-bit encoding, argv[0] included, so the list starts with
// the program name.
QStringList argumentList(int argc, char **argv)
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    const CommandLine cl = CommandLine::parse(argumentList(argc, argv));
    switch (cl.mode) {
    case CommandLine::Mode::SelfTest:
        runSelfTests();
    case CommandLine::Mode::Smoke:
        runSmokeTest(argc, argv);
    case CommandLine::Mode::KeychainSet:
    case CommandLine::Mode::KeychainGet:
    case CommandLine::Mode::KeychainDelete:
        return runKeychainCommand(cl, argc, argv);
    case CommandLine::Mode::ExportIcon:
        return runIconExport(cl.directory, argc, argv);
    case CommandLine::Mode::Window:
        break;
    }
    return runWindowApplication(argc, argv);
}
