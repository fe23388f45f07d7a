/*
 * Table-driven checks of two small model helpers: VersionCompare::isNewer on pairs of version
 * texts, and UpdateInfoJson's decoding and re-encoding of an update description. Each isNewer case
 * states whether the candidate must count as strictly newer than the current version. The JSON
 * test first decodes a full object and round-trips it through toJson. It then checks that an
 * absent or null notes field gives no notes, and lists inputs that fromJson must reject.
 */
#include "models/UpdateInfoJson.h"
#include "models/VersionCompare.h"

#include <gtest/gtest.h>

namespace {

// One isNewer case: the candidate version text, the current version text, and the expected answer.
struct VersionCase
{
    const char *candidate;
    const char *current;
    bool newer;
};

TEST(VersionCompare, ComparesDottedNumbers)
{
    // Parts are compared as numbers, not as text: for "1.10.0" against "1.9.0", 10 > 9 gives true.
    // A shorter version behaves as if padded with zeros, so "1.0.1" beats "1.0", but "1.0" and
    // "1.0.0" are equal and neither is newer.
    const VersionCase cases[] = {
        {"1.1.0", "1.0.0", true},
        {"2.0", "1.9.9", true},
        {"1.0.1", "1.0", true},
        {"1.0.0", "1.0.0", false},
        {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", false},
        {"0.9.9", "1.0.0", false},
        {"1.10.0", "1.9.0", true},
        {"1.9.0", "1.10.0", false},
        // A part with a suffix, blanks or other text counts as 0.
        {"1.2.0-beta", "1.2.0", false},
        {"1.2.0", "1.2.0-beta", false},
        {"1.2.1-beta", "1.2.0", false},
        {"1. 3", "1.0", false},
        {"v2", "1", false},
        {"abc", "xyz", false},
        {"", "0", false},
        // Empty parts are dropped, not counted.
        {"1..2", "1.0.2", true},
        {".2", "1", true},
        {"1.2.", "1.1", true},
        // Signs; the 64-bit range; beyond it a part counts as 0.
        {"+2", "1", true},
        {"1.-1", "1.0", false},
        {"9223372036854775807", "9223372036854775806", true},
        {"-9223372036854775808", "-9223372036854775807", false},
        {"9223372036854775808", "1", false},
        {"1.01", "1.1", false},
    };
    // The streamed pair names the failing case, because the loop reports every mismatch on the
    // same source line.
    for (const VersionCase &c : cases)
        EXPECT_EQ(VersionCompare::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(UpdateInfoJson, DecodesRequiredAndOptionalFields)
{
    // The unknown "extra" key does not stop decoding.
    const auto full = UpdateInfoJson::fromJson(QByteArray(R"({"version":"1.3.0","url":"https://x/d","notes":"Fixes","extra":1})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version, "1.3.0");
    EXPECT_EQ(full->url, "https://x/d");
    EXPECT_EQ(full->notes, QString("Fixes"));
    // The QJsonValue overload must rebuild exactly the value that the byte-array overload decoded.
    EXPECT_EQ(UpdateInfoJson::fromJson(QJsonValue(UpdateInfoJson::toJson(*full))), full);

    // Leaving notes out and giving null decode alike, and toJson then writes no notes key at all.
    for (const char *json : {R"({"version":"1","url":"u"})", R"({"version":"1","url":"u","notes":null})"}) {
        const auto info = UpdateInfoJson::fromJson(QByteArray(json));
        ASSERT_TRUE(info) << json;
        EXPECT_FALSE(info->notes) << json;
        EXPECT_FALSE(UpdateInfoJson::toJson(*info).contains("notes"));
    }

    // Rejected: a missing version or url, a version that is not a string, a null url, notes that
    // are not a string, an array at the top level, text that is not JSON, and empty input.
    for (const char *json : {R"({"version":"1"})", R"({"url":"u"})", R"({"version":1,"url":"u"})",
                             R"({"version":"1","url":null})", R"({"version":"1","url":"u","notes":5})",
                             R"(["version"])", "not json", ""})
        EXPECT_FALSE(UpdateInfoJson::fromJson(QByteArray(json))) << json;
}

} // namespace
