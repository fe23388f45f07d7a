/*
 * Tests that SessionSettings::changesFor() lists only the settings whose current values would
 * alter the text of values the application reads or writes, given the use and the server version.
 * It also tests that setLocal() renders changes as transaction-local set_config calls, and that
 * restoring() turns them back into the user's values.
 */
#include "services/db/SessionSettings.h"

#include <gtest/gtest.h>

namespace {

using Use = SessionSettings::Use;
using Changes = SessionSettings::Changes;

// The defaults are values that need no change, so each case alters only the settings it names.
SessionSettings settings(const char *floats, const char *dateStyle, const char *intervalStyle = "postgres",
                         const char *monetary = "C", const char *arrayNulls = "on")
{
    return SessionSettings{floats, dateStyle, intervalStyle, monetary, arrayNulls};
}

} // namespace

// What a generated statement needs changed, by setting, use and server
// version (servers before 12 are not at hand in the tests: only 3 gives every
// digit there).
TEST(SessionSettings, ChangesOnlyWhatWouldAlterAValuesText)
{
    const struct
    {
        const char *name;
        SessionSettings current;
        Use use;
        // Server version in server_version_num form: 150000 is 15, 120000 is 12, 110000 is 11.
        int version;
        Changes expected;
    } cases[] = {
        {"as the application opened it", settings("3", "ISO, MDY"), Use::Read, 150000, {}},
        {"any positive float digits from 12 on", settings("1", "ISO, DMY"), Use::Read, 120000, {}},
        {"rounded floats", settings("0", "ISO, MDY"), Use::Read, 150000, {{"extra_float_digits", "3"}}},
        {"2 before 12 rounds a float4", settings("2", "ISO, MDY"), Use::Read, 110000, {{"extra_float_digits", "3"}}},
        {"DateStyle keeps the user's field order", settings("3", "SQL, DMY"), Use::Read, 150000,
         {{"DateStyle", "ISO, DMY"}}},
        {"DateStyle without an order", settings("3", "German"), Use::Read, 150000, {{"DateStyle", "ISO"}}},
        {"iso_8601 intervals read back", settings("3", "ISO, MDY", "iso_8601"), Use::Read, 150000, {}},
        {"sql_standard intervals do not", settings("3", "ISO, MDY", "sql_standard"), Use::Read, 150000,
         {{"IntervalStyle", "postgres"}}},
        {"money and array literals", settings("3", "ISO, MDY", "postgres", "de_DE.UTF-8", "off"), Use::Read, 150000,
         {{"lc_monetary", "C"}, {"array_nulls", "on"}}},
        {"writes: only what literals read by", settings("0", "SQL, DMY", "sql_standard", "de_DE.UTF-8", "off"),
         Use::Write, 150000, {{"lc_monetary", "C"}, {"array_nulls", "on"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // "C" is the lc_monetary wanted. When it is passed as empty, as in the check below,
        // lc_monetary is left as it is.
        EXPECT_EQ(c.current.changesFor(c.use, "C", c.version), c.expected);
    }
    // lc_monetary unknown at connect: left alone.
    EXPECT_EQ(settings("3", "ISO", "postgres", "de_DE.UTF-8").changesFor(Use::Read, {}, 150000), Changes{});
}

TEST(SessionSettings, ChangesAndTheirRestoreAreTransactionLocal)
{
    const SessionSettings user = settings("0", "SQL, DMY");
    const Changes changes = user.changesFor(Use::Read, "C", 150000);
    // One SELECT with one set_config per change, in the order of the changes; the third argument,
    // true, scopes each change to the current transaction.
    EXPECT_EQ(SessionSettings::setLocal(changes),
              "SELECT set_config('extra_float_digits', '3', true), set_config('DateStyle', 'ISO, DMY', true)");
    // restoring() sets each changed name back to the user's value: 3 back to 0, and "ISO, DMY"
    // back to "SQL, DMY".
    EXPECT_EQ(SessionSettings::setLocal(user.restoring(changes)),
              "SELECT set_config('extra_float_digits', '0', true), set_config('DateStyle', 'SQL, DMY', true)");
}
