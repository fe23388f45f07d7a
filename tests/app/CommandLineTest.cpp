/*
 * Checks which mode CommandLine::parse picks from an argument list and which operands it takes,
 * one named case per table row. The table shows that self-test wins over smoke, an earlier
 * --kc-set wins over a later --kc-get, and keychain options win over --export-icon. It also shows
 * that an option lacking its operands is passed over, and that only exact, case-sensitive option
 * names count.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {
using Mode = CommandLine::Mode;

struct DispatchCase
{
    const char *name;
    QStringList args;
    Mode mode;
    QString account;
    QString password;
    QString directory;
};

// Lets gtest name a case by its name field when it prints a parameter, instead of dumping the
// struct's bytes.
void PrintTo(const DispatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineDispatch : public ::testing::TestWithParam<DispatchCase>
{};

TEST_P(CommandLineDispatch, PicksTheFirstApplicableMode)
{
    const DispatchCase &c = GetParam();
    // Element 0 is a program path as in argv; the cases' own elements follow it.
    QStringList args = {QStringLiteral("/usr/bin/tavrune")};
    args += c.args;
    const CommandLine cl = CommandLine::parse(args);
    EXPECT_EQ(cl.mode, c.mode);
    EXPECT_EQ(cl.account, c.account);
    EXPECT_EQ(cl.password, c.password);
    EXPECT_EQ(cl.directory, c.directory);
}

// Operands are simply the next elements, whatever they hold: a second --kc-set becomes the
// password, and --export-icon with nothing after it exports to ".".
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineDispatch,
    ::testing::Values(
        DispatchCase{"NoArguments", {}, Mode::Window, {}, {}, {}},
        DispatchCase{"SmokeBeforeSelftest", {"--smoke", "--selftest"}, Mode::SelfTest, {}, {}, {}},
        DispatchCase{"Smoke", {"x", "--smoke"}, Mode::Smoke, {}, {}, {}},
        DispatchCase{"KcSetMissingPassword", {"--kc-set", "A"}, Mode::Window, {}, {}, {}},
        DispatchCase{"KcSetThenGet", {"--kc-set", "A", "pw", "--kc-get", "A"}, Mode::KeychainSet, "A", "pw", {}},
        DispatchCase{"FirstKcSetCountsOnly", {"--kc-set", "A", "--kc-set"}, Mode::KeychainSet, "A", "--kc-set", {}},
        DispatchCase{"FirstKcSetLacksOperands", {"--kc-get", "B", "--kc-set", "A"}, Mode::KeychainGet, "B", {}, {}},
        DispatchCase{"KcDelThenBareGet", {"--kc-del", "A", "--kc-get"}, Mode::KeychainDelete, "A", {}, {}},
        DispatchCase{"KcGetTakesNextElement", {"--kc-get", "--kc-del"}, Mode::KeychainGet, "--kc-del", {}, {}},
        DispatchCase{"ExportIconLast", {"--export-icon"}, Mode::ExportIcon, {}, {}, "."},
        DispatchCase{"ExportIconWithDir", {"--export-icon", "/tmp/i"}, Mode::ExportIcon, {}, {}, "/tmp/i"},
        DispatchCase{"KeychainBeforeIcon", {"--export-icon", "D", "--kc-get", "A"}, Mode::KeychainGet, "A", {}, {}},
        DispatchCase{"NoPrefixOrEqualsForms", {"--selftest=1", "--SMOKE", "--kc-get=A"}, Mode::Window, {}, {}, {}}),
    [](const ::testing::TestParamInfo<DispatchCase> &info) { return std::string(info.param.name); });
} // namespace
