/*
 * Turns the argument vector into a CommandLine by testing options in a fixed order: self-test,
 * smoke, the three keychain options, then icon export. The first match returns at once; when
 * nothing matches, the Window default stays.
 */
#include "app/CommandLine.h"

CommandLine CommandLine::parse(const QStringList &args)
{
    CommandLine out;
    if (args.contains(QLatin1String("--selftest"))) {
        out.mode = Mode::SelfTest;
        return out;
    }
    if (args.contains(QLatin1String("--smoke"))) {
        out.mode = Mode::Smoke;
        return out;
    }

    // Only the first occurrence of each option counts.
    const qsizetype set = args.indexOf(QLatin1String("--kc-set"));
    // Both the account and the password must follow the option. For example, with 5 elements and
    // --kc-set at index 3, 5 < 5 fails and the parse moves on to --kc-get.
    if (set >= 0 && set + 2 < args.size()) {
        out.mode = Mode::KeychainSet;
        out.account = args[set + 1];
        out.password = args[set + 2];
        return out;
    }
    const qsizetype get = args.indexOf(QLatin1String("--kc-get"));
    if (get >= 0 && get + 1 < args.size()) {
        out.mode = Mode::KeychainGet;
        out.account = args[get + 1];
        return out;
    }
    const qsizetype del = args.indexOf(QLatin1String("--kc-del"));
    if (del >= 0 && del + 1 < args.size()) {
        out.mode = Mode::KeychainDelete;
        out.account = args[del + 1];
        return out;
    }
    const qsizetype icon = args.indexOf(QLatin1String("--export-icon"));
    if (icon >= 0) {
        out.mode = Mode::ExportIcon;
        out.directory = icon + 1 < args.size() ? args[icon + 1] : QStringLiteral(".");
        return out;
    }
    return out;
}
