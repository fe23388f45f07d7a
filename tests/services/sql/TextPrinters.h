/*
 * Adds gtest PrintTo overloads so failed expectations show a QString in quotes, a QStringList in
 * brackets with comma separators, and an empty optional as (absent).
 */
#pragma once

// Readable gtest output for Qt texts in this folder's tests.

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            *os << ", ";
        PrintTo(list[i], os);
    }
    *os << ']';
}

inline void PrintTo(const std::optional<QString> &text, std::ostream *os)
{
    // An empty optional prints a marker, so it never looks like an empty string.
    if (text)
        PrintTo(*text, os);
    else
        *os << "(absent)";
}
