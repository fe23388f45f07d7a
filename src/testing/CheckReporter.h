#pragma once

// CheckReporter: counts the checks of the self-check mode and writes their
// report, one line per check, as UTF-8 to a stream:
//
//   == Suite ==
//     ✓ name
//     ✗ name  (/full/path/File.cpp:123)
//         expected: "x"
//         actual:   "y"
//
//   PASS (55 checks)          or   FAIL (1/55 checks failed)
//
// A failed check never stops the run. The source location of a check is taken
// from its call site. Single-threaded.

#include "models/ResultRows.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <ostream>
#include <source_location>
#include <type_traits>

class CheckReporter
{
public:
    explicit CheckReporter(std::ostream &out)
        : m_out(out)
    {
    }

    // "== title =="
    void header(const QString &title);

    // Counts one check that passes when condition holds.
    bool check(bool condition, const QString &name,
               std::source_location where = std::source_location::current());

    // Counts one check that passes when actual equals expected; a failure also
    // prints both values.
    template<typename T>
    bool checkEqual(const T &actual, const std::type_identity_t<T> &expected, const QString &name,
                    std::source_location where = std::source_location::current())
    {
        const bool passed = actual == expected;
        report(passed, name, where);
        if (!passed) {
            line(QStringLiteral("      expected: ") + describe(expected));
            line(QStringLiteral("      actual:   ") + describe(actual));
        }
        return passed;
    }

    // An empty line, then the PASS or FAIL line. Returns the exit status: 0
    // when every check passed, 1 otherwise.
    int finish();

    int checkCount() const { return m_checkCount; }
    int failureCount() const { return m_failureCount; }

    // How a value prints in the expected/actual lines: a text unchanged; an
    // optional text quoted, or nil; lists as ["a", "b"]; sets sorted, {"a"}.
    static QString describe(const QString &text) { return text; }
    static QString describe(const OptionalText &text);
    static QString describe(const QStringList &list);
    static QString describe(const QSet<QString> &set);

private:
    void report(bool passed, const QString &name, const std::source_location &where);
    void line(const QString &text);

    std::ostream &m_out;
    int m_checkCount = 0;
    int m_failureCount = 0;
};
