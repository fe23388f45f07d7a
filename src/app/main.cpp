#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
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
    case CommandLine::Mode::Smoke:
    case CommandLine::Mode::KeychainSet:
    case CommandLine::Mode::KeychainGet:
    case CommandLine::Mode::KeychainDelete:
    case CommandLine::Mode::ExportIcon:
    case CommandLine::Mode::Window:
        break;
    }
    return 0;
}
