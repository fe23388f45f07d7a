#pragma once

#include <QString>
#include <QStringList>

// Which mode the process runs, decided from the whole argument vector
// (element 0 is the program path). Options are whole elements; the tests run in
// a fixed order and the first that applies wins. A keychain option whose
// operands are missing is passed over.
struct CommandLine
{
    enum class Mode { SelfTest, Smoke, KeychainSet, KeychainGet, KeychainDelete, ExportIcon, Window };

    Mode mode = Mode::Window;
    QString account;   // keychain modes
    QString password;  // --kc-set
    QString directory; // --export-icon, "." when not given

    static CommandLine parse(const QStringList &arguments);
};
