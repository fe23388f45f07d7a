/*
 * Checks the text CheckReporter writes to a stream: a header line, one tick or cross line per
 * check, failure lines with the source place and the expected and actual values, and a closing
 * verdict. Each test gives the reporter an ostringstream, makes its checks, then compares
 * finish()'s return code and the exact captured text.
 */
#include "testing/CheckReporter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Output that ends in a newline splits into a last empty entry, which is why the expected list
// below ends with an empty string.
QStringList lines(const std::ostringstream &out)
{
    return QString::fromStdString(out.str()).split(QLatin1Char('\n'));
}

TEST(CheckReporter, PassingRunEndsWithPass)
{
    std::ostringstream out;
    CheckReporter r(out);
    r.header("Suite");
    r.check(true, "a check");
    r.checkEqual(QString("x"), "x", "an equality");
    EXPECT_EQ(r.finish(), 0);
    // The count of 2 shows that header() is not counted as a check.
    EXPECT_EQ(QString::fromStdString(out.str()), QString::fromUtf8("== Suite ==\n  ✓ a check\n  ✓ an equality\n\nPASS (2 checks)\n"));
}

TEST(CheckReporter, FailingChecksNameTheirPlaceAndValues)
{
    std::ostringstream out;
    CheckReporter r(out);
    // The checkEqual call sits on the next line, so line is its place; the later checks are at
    // line + 1 to line + 4, and moving any of them breaks the expected text.
    const int line = __LINE__ + 1;
    r.checkEqual(QString("actual text"), "expected text", "text check");
    r.check(false, "boolean check");
    r.checkEqual(OptionalText(), OptionalText("x\"y"), "optional check");
    r.checkEqual(QStringList{"a", "b c"}, QStringList{"a"}, "list check");
    // The expected text lists this set as "a", "b", not in the order the members were given.
    r.checkEqual(QSet<QString>{"b", "a"}, QSet<QString>{"a"}, "set check");
    r.check(true, "passing check");
    EXPECT_EQ(r.checkCount(), 6);
    EXPECT_EQ(r.failureCount(), 5);
    // finish() returns 1 after failures, where the passing run returned 0.
    EXPECT_EQ(r.finish(), 1);

    const QString here = QString::fromUtf8(__FILE__);
    const QString at = QStringLiteral("  (%1:%2)").arg(here);
    EXPECT_TRUE(here.startsWith('/')) << "the full path of the source file";
    const QStringList expected = {
        "  ✗ text check" + at.arg(line),
        "      expected: expected text",
        "      actual:   actual text",
        "  ✗ boolean check" + at.arg(line + 1),
        "  ✗ optional check" + at.arg(line + 2),
        "      expected: \"x\\\"y\"",
        "      actual:   nil",
        "  ✗ list check" + at.arg(line + 3),
        "      expected: [\"a\"]",
        "      actual:   [\"a\", \"b c\"]",
        "  ✗ set check" + at.arg(line + 4),
        "      expected: {\"a\"}",
        "      actual:   {\"a\", \"b\"}",
        "  ✓ passing check",
        "",
        "FAIL (5/6 checks failed)",
        "",
    };
    EXPECT_EQ(lines(out), expected);
    // Both value prefixes are 16 characters wide.
    EXPECT_EQ(QStringLiteral("      expected: ").size(), 16);
    EXPECT_EQ(QStringLiteral("      actual:   ").size(), 16);
}

} // namespace
