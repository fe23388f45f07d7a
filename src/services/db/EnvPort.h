#pragma once

#include <QString>

// Reads the port of the automation and smoke variables (TVR_PORT). Pure.
class EnvPort
{
public:
    static constexpr qint64 kDefault = 5432;

    // text as a decimal integer (ASCII digits) with an optional leading sign
    // and nothing else: no blanks, no line breaks, no prefix. An empty text,
    // any other character, or a value beyond a signed 64-bit integer gives
    // kDefault.
    static qint64 parse(QStringView text);
};
