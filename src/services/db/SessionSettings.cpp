/*
 * Reads and adjusts the settings that shape value text for generated statements. query() and
 * fromRow() both walk kFields, so column c of the row is always field c. changesFor() lists what a
 * Read or Write statement needs, restoring() gives the current values for those names, and
 * setLocal() turns either list into one SELECT of transaction-local set_config() calls.
 */
#include "services/db/SessionSettings.h"

#include "services/sql/SQLBuilder.h"

#include <QByteArrayList>

#include <iterator>

namespace {

constexpr int kShortestFloatsSince = 120000;

// Each setting's name with its member, in member order.
struct Field
{
    const char *name;
    QByteArray SessionSettings::*member;
};
// The order here is the column order of query() and of the row fromRow() reads, so reordering it
// moves both together.
constexpr Field kFields[] = {
    {"extra_float_digits", &SessionSettings::extraFloatDigits},
    {"DateStyle", &SessionSettings::dateStyle},
    {"IntervalStyle", &SessionSettings::intervalStyle},
    {"lc_monetary", &SessionSettings::lcMonetary},
    {"array_nulls", &SessionSettings::arrayNulls},
};
constexpr int kFieldCount = int(std::size(kFields));

// The output part of a DateStyle value ("SQL" of "SQL, DMY") and its field
// order ("DMY"; empty when the value names none).
std::pair<QByteArray, QByteArray> dateStyleParts(const QByteArray &value)
{
    // "SQL, DMY" gives {"SQL", "DMY"}; "ISO" without a comma gives {"ISO", ""}.
    const qsizetype comma = value.indexOf(',');
    if (comma < 0)
        return {value.trimmed(), QByteArray()};
    return {value.left(comma).trimmed(), value.mid(comma + 1).trimmed()};
}

bool floatsExact(const QByteArray &extraFloatDigits, int serverVersion)
{
    bool ok = false;
    // Empty or non-numeric text fails to parse and counts as not exact, so changesFor() asks for
    // 3.
    const int digits = extraFloatDigits.trimmed().toInt(&ok);
    if (!ok)
        return false;
    // From 12 on any positive value gives the shortest text that reads back
    // exactly; before, only 3 gives every digit of a float4 and a float8.
    return serverVersion >= kShortestFloatsSince ? digits >= 1 : digits == 3;
}

} // namespace

QByteArray SessionSettings::query()
{
    QByteArrayList reads;
    for (const Field &field : kFields)
        reads.append("current_setting('" + QByteArray(field.name) + "')");
    return "SELECT " + reads.join(", ");
}

std::optional<SessionSettings> SessionSettings::fromRow(const ResultRows &rows)
{
    if (rows.rowCount() != 1 || rows.columnCount() != kFieldCount)
        return std::nullopt;
    SessionSettings out;
    for (int c = 0; c < kFieldCount; ++c) {
        if (rows.isNull(0, c))
            return std::nullopt;
        out.*kFields[c].member = rows.utf8(0, c).toByteArray();
    }
    return out;
}

SessionSettings::Changes SessionSettings::changesFor(Use use, const QByteArray &connectMonetary,
                                                     int serverVersion) const
{
    Changes out;
    // Only reads depend on float, date and interval text; lc_monetary and array_nulls are checked
    // for both uses.
    if (use == Use::Read) {
        if (!floatsExact(extraFloatDigits, serverVersion))
            out.emplace_back("extra_float_digits", "3");
        const auto [output, order] = dateStyleParts(dateStyle);
        if (output.compare("ISO", Qt::CaseInsensitive) != 0)
            out.emplace_back("DateStyle", order.isEmpty() ? QByteArray("ISO") : "ISO, " + order);
        if (intervalStyle.compare("sql_standard", Qt::CaseInsensitive) == 0)
            out.emplace_back("IntervalStyle", "postgres");
    }
    if (!connectMonetary.isEmpty() && lcMonetary != connectMonetary)
        out.emplace_back("lc_monetary", connectMonetary);
    // Any text other than exactly "on" is set back to on.
    if (arrayNulls != "on")
        out.emplace_back("array_nulls", "on");
    return out;
}

SessionSettings::Changes SessionSettings::restoring(const Changes &changes) const
{
    Changes out;
    // The outer loop follows the order of changes, so the result mirrors it pair by pair; names
    // not in kFields are dropped.
    for (const auto &change : changes) {
        for (const Field &field : kFields) {
            if (change.first == field.name)
                out.emplace_back(change.first, this->*field.member);
        }
    }
    return out;
}

QByteArray SessionSettings::setLocal(const Changes &changes)
{
    QStringList calls;
    // The third argument true makes each value last only until the end of the transaction block;
    // names and values are quoted as literals.
    for (const auto &[name, value] : changes)
        calls.append(QLatin1String("set_config(") + SQLBuilder::quoteLiteral(QString::fromUtf8(name))
                     + QLatin1String(", ") + SQLBuilder::quoteLiteral(QString::fromUtf8(value))
                     + QLatin1String(", true)"));
    return (QLatin1String("SELECT ") + calls.join(QLatin1String(", "))).toUtf8();
}
