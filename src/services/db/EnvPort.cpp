/*
 * Parses a port setting as a signed decimal integer, accumulating the magnitude unsigned and
 * falling back to kDefault on any malformed or overflowing text.
 */
#include "services/db/EnvPort.h"

#include <limits>

qint64 EnvPort::parse(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return kDefault;
    // The magnitude may reach 2^63 only for a negative value.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return kDefault;
        const quint64 digit = quint64(c - u'0');
        // The overflow check runs before the multiply. With limit 2^63-1 and magnitude
        // 922337203685477580, digit 8 fails because (limit-8)/10 = 922337203685477579, while digit
        // 7 still fits.
        if (magnitude > (limit - digit) / 10)
            return kDefault;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}
