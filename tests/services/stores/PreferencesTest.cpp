/*
 * Checks Preferences, a JSON key-value file in the application's config folder. The tests cover
 * defaults for absent or mistyped values, clamping, parsing of the window frame and language,
 * immediate writes with owner-only modes, sorted per-connection sidebar lists, two in-memory
 * copies of one file merging their changes, and setting aside a file that is not JSON. Each test's
 * ScopedXdgHome gives an empty config folder. writeFile and fileObject touch the JSON file
 * directly, so tests can set up and inspect what Preferences stores without going through it.
 */
#include "services/stores/PreferenceKeys.h"
#include "services/stores/Preferences.h"
#include "services/stores/ScopedXdgHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    // A fresh temporary home has no application folder yet, so it is created before the file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT here only returns from this helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QJsonObject fileObject(const QString &path)
{
    QFile f(path);
    // A missing file reads as an empty object, letting callers test for absent keys.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

class PreferencesTest : public ::testing::Test
{
protected:
    // The default path Preferences uses, as the first test checks.
    QString file() const { return xdg.configFolder() + QStringLiteral("/preferences.json"); }
    ScopedXdgHome xdg;
};

TEST_F(PreferencesTest, AbsentValuesGiveTheDefaults)
{
    Preferences prefs;
    EXPECT_EQ(prefs.filePath(), file());
    EXPECT_EQ(prefs.language(), AppLanguage::En);
    EXPECT_EQ(prefs.gridFontSize(), 12);
    EXPECT_EQ(prefs.editorFontSize(), 13);
    EXPECT_EQ(prefs.lastUpdateCheck(), 0);
    EXPECT_TRUE(prefs.collapsedSchemas(QStringLiteral("none")).isEmpty());
    EXPECT_FALSE(prefs.isTableExpanded(QStringLiteral("none"), QStringLiteral("public.users")));
    EXPECT_FALSE(QFileInfo::exists(file())); // reading writes nothing
}

TEST_F(PreferencesTest, StoredValuesOfTheWrongTypeReadAsDefaults)
{
    // Only gridFontSize and lastUpdateCheck have usable values. "ZH" is text but the wrong case,
    // editorFontSize is text rather than a number, the schema list holds a number, and the table
    // entry is a string, not a list.
    writeFile(file(), R"({"tvr.language":"ZH","tvr.gridFontSize":14,"tvr.editorFontSize":"15",)"
                      R"("tvr.lastUpdateCheck":1.7e9,"tvr.collapsedSchemas.none":["a",1],)"
                      R"("tvr.expandedTables.none":"public.users"})");
    Preferences prefs;
    EXPECT_EQ(prefs.language(), AppLanguage::En);
    // A stored number is returned as is, without rounding to the default's whole value.
    EXPECT_EQ(prefs.gridFontSize(), 14.0);
    EXPECT_EQ(prefs.editorFontSize(), 13);
    EXPECT_EQ(prefs.lastUpdateCheck(), 1.7e9);
    // A list with one non-text entry is rejected whole, not filtered down to "a".
    EXPECT_TRUE(prefs.collapsedSchemas(QStringLiteral("none")).isEmpty());
    EXPECT_FALSE(prefs.isTableExpanded(QStringLiteral("none"), QStringLiteral("public.users")));
    // Typed readers do not convert: text() of a number yields nothing, and text() of "15" yields
    // it although editorFontSize ignores it.
    EXPECT_FALSE(prefs.text(PreferenceKeys::gridFontSize));
    EXPECT_EQ(prefs.text(PreferenceKeys::editorFontSize), QStringLiteral("15"));
}

TEST_F(PreferencesTest, SidebarWidthIsHeldToTheSidebarsRange)
{
    Preferences prefs;
    EXPECT_EQ(prefs.sidebarWidth(), 230);
    const struct
    {
        double stored;
        int read;
    } cases[] = { { 300, 300 }, { 300.6, 301 }, { 5, 180 }, { -40, 180 }, { 99999, 560 }, { 1e300, 560 } };
    for (const auto &c : cases) {
        prefs.setNumber(PreferenceKeys::sidebarWidth, c.stored);
        EXPECT_EQ(prefs.sidebarWidth(), c.read) << c.stored;
    }
    prefs.setText(PreferenceKeys::sidebarWidth, QStringLiteral("300"));
    // Text is not parsed as a number; the default of 230 comes back.
    EXPECT_EQ(prefs.sidebarWidth(), 230);
    prefs.setSidebarWidth(412);
    // A new handle sees 412, showing the setter wrote through.
    EXPECT_EQ(Preferences().sidebarWidth(), 412);
}

TEST_F(PreferencesTest, WindowFrameReadsOnlyWhatItWrote)
{
    Preferences prefs;
    EXPECT_FALSE(prefs.windowFrame());
    // A negative x is kept, so a window on a screen left of the origin is restored there.
    const WindowFrame frame { QRect(-1200, 35, 1024, 640), true };
    prefs.setWindowFrame(frame);
    EXPECT_EQ(Preferences().windowFrame(), frame);
    // Stored as five texts: x, y, width, height, then the state word.
    EXPECT_EQ(prefs.textList(PreferenceKeys::windowFrame),
        (QStringList { "-1200", "35", "1024", "640", "maximized" }));

    // Rejected in turn: too few entries, a non-number, a zero width, an unknown state word, and a
    // fractional number.
    const QList<QStringList> unusable = { { "1", "2", "3" }, { "1", "2", "x", "4", "normal" },
        { "1", "2", "0", "4", "normal" }, { "1", "2", "3", "4", "huge" }, { "1.5", "2", "3", "4", "normal" } };
    for (const QStringList &stored : unusable) {
        prefs.setTextList(PreferenceKeys::windowFrame, stored);
        EXPECT_FALSE(prefs.windowFrame()) << stored.join(QLatin1Char(',')).toStdString();
    }
    // A single text, even one listing four numbers, is not parsed.
    prefs.setText(PreferenceKeys::windowFrame, QStringLiteral("1,2,3,4"));
    EXPECT_FALSE(prefs.windowFrame());
}

TEST_F(PreferencesTest, LanguageReadsChineseOnlyForExactlyZh)
{
    Preferences prefs;
    for (const char *stored : {"zh", "ZH", "fr", "en", ""}) {
        prefs.setText(PreferenceKeys::language, QString::fromLatin1(stored));
        // Only exactly "zh" gives Chinese; "ZH", "fr" and "" all read as English.
        EXPECT_EQ(prefs.language(), qstrcmp(stored, "zh") == 0 ? AppLanguage::Zh : AppLanguage::En) << stored;
    }
    prefs.setLanguage(AppLanguage::Zh);
    // setLanguage writes the lowercase "zh" that the reader accepts.
    EXPECT_EQ(fileObject(file()).value(QStringLiteral("tvr.language")).toString(), QStringLiteral("zh"));
}

TEST_F(PreferencesTest, ChangesAreWrittenAtOnceWithKeysAsGivenAndPrivateModes)
{
    Preferences prefs;
    prefs.setGridFontSize(12.7);
    // A key with ':' and '/' is stored verbatim as one JSON key.
    prefs.setTextList(QStringLiteral("tvr.expandedTables.db:5432/app"), {QStringLiteral("x")});
    const QJsonObject stored = fileObject(file());
    EXPECT_EQ(stored.value(QStringLiteral("tvr.gridFontSize")).toDouble(), 12.7);
    EXPECT_TRUE(stored.value(QStringLiteral("tvr.expandedTables.db:5432/app")).isArray());
    // Only the two written keys appear; defaults are never filled into the file.
    EXPECT_EQ(stored.size(), 2);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // The file is owner read/write only and its folder owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(xdg.configFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Every handle on the file sees the change.
    EXPECT_EQ(Preferences().gridFontSize(), 12.7);
    // remove deletes the key from the file, so the default returns.
    prefs.remove(PreferenceKeys::gridFontSize);
    EXPECT_EQ(Preferences().gridFontSize(), 12);
    EXPECT_FALSE(fileObject(file()).contains(QStringLiteral("tvr.gridFontSize")));
}

// Handles on one file share one in-memory copy; a second spelling of the
// path gets a copy of its own, as a second running copy of the application
// would.
TEST_F(PreferencesTest, TwoCopiesOnOneFileChangeOnlyTheirOwnKeys)
{
    Preferences a;
    // The "/./" spelling names the same file but gets its own in-memory copy.
    Preferences b(xdg.configFolder() + QStringLiteral("/./preferences.json"));
    EXPECT_EQ(a.gridFontSize(), 12); // both read the (absent) file now
    EXPECT_EQ(b.gridFontSize(), 12);

    a.setGridFontSize(14);
    b.setEditorFontSize(15);
    a.setText(QStringLiteral("only.a"), QStringLiteral("x"));
    // b removes a key that only a set; a's later writes must not restore it.
    b.remove(QStringLiteral("only.a"));
    a.setLanguage(AppLanguage::Zh);

    const QJsonObject stored = fileObject(file());
    EXPECT_EQ(stored.value(QStringLiteral("tvr.gridFontSize")).toDouble(), 14);
    EXPECT_EQ(stored.value(QStringLiteral("tvr.editorFontSize")).toDouble(), 15);
    EXPECT_EQ(stored.value(QStringLiteral("tvr.language")).toString(), QStringLiteral("zh"));
    // Each write applies only that copy's own changes to what the file holds.
    EXPECT_FALSE(stored.contains(QStringLiteral("only.a"))); // a's later write did not bring it back
    EXPECT_EQ(stored.size(), 3);
    EXPECT_EQ(a.editorFontSize(), 15); // a write takes in what the file held
}

TEST_F(PreferencesTest, ConnectionKeyIsHostPortAndDatabaseOrNone)
{
    EXPECT_EQ(Preferences::connectionKey(std::nullopt), QStringLiteral("none"));
    ConnectionConfig c;
    c.name = QStringLiteral("ignored");
    c.username = QStringLiteral("ignored too");
    c.host = QStringLiteral("db");
    c.database = QStringLiteral("app");
    // The port is the default 5432 because none was set; name and username play no part.
    EXPECT_EQ(Preferences::connectionKey(c), QStringLiteral("db:5432/app"));
}

TEST_F(PreferencesTest, SidebarMemoryIsSortedAndKeptPerConnectionKey)
{
    Preferences prefs;
    const QString app = QStringLiteral("db:5432/app"), other = QStringLiteral("db:5432/other");

    prefs.setTableExpanded(app, QStringLiteral("public.users"), true);
    prefs.setTableExpanded(app, QStringLiteral("audit.log"), true);
    // Expanding an already expanded table adds no duplicate.
    prefs.setTableExpanded(app, QStringLiteral("audit.log"), true);
    EXPECT_EQ(prefs.textList(QStringLiteral("tvr.expandedTables.db:5432/app")),
              (QStringList{QStringLiteral("audit.log"), QStringLiteral("public.users")}));
    EXPECT_TRUE(prefs.isTableExpanded(app, QStringLiteral("audit.log")));
    EXPECT_FALSE(prefs.isTableExpanded(other, QStringLiteral("audit.log")));
    // Table names match case-sensitively.
    EXPECT_FALSE(prefs.isTableExpanded(app, QStringLiteral("AUDIT.log")));

    // A collapse that changes nothing is still written.
    prefs.setTableExpanded(other, QStringLiteral("public.x"), false);
    EXPECT_EQ(prefs.textList(QStringLiteral("tvr.expandedTables.db:5432/other")), QStringList());
    prefs.setTableExpanded(app, QStringLiteral("public.users"), false);
    EXPECT_EQ(prefs.textList(QStringLiteral("tvr.expandedTables.db:5432/app")), QStringList{QStringLiteral("audit.log")});

    // The sort is case-sensitive, so "Alpha" precedes "alpha" and both precede "zeta".
    prefs.setCollapsedSchemas(app, {QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral("alpha")});
    EXPECT_EQ(prefs.textList(QStringLiteral("tvr.collapsedSchemas.db:5432/app")),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("zeta")}));
    EXPECT_TRUE(prefs.collapsedSchemas(other).isEmpty());
    // The key stays with an empty list rather than being removed, since textList returns a present
    // empty list.
    prefs.setCollapsedSchemas(app, {});
    EXPECT_EQ(prefs.textList(QStringLiteral("tvr.collapsedSchemas.db:5432/app")), QStringList());
}

TEST_F(PreferencesTest, UnreadableFileIsKeptAsideBeforeTheFirstWrite)
{
    // Invalid JSON: reads fall back to defaults without touching the file.
    writeFile(file(), "{not json");
    Preferences prefs;
    EXPECT_EQ(prefs.gridFontSize(), 12);
    // The first write moves the unreadable file aside, byte for byte, under a name starting
    // "preferences.json.unreadable-", then writes a fresh file.
    prefs.setGridFontSize(15);
    const QStringList aside
        = QDir(xdg.configFolder()).entryList({QStringLiteral("preferences.json.unreadable-*")}, QDir::Files);
    // Exactly one copy is kept aside.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(xdg.configFolder() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{not json"));
    EXPECT_EQ(fileObject(file()).value(QStringLiteral("tvr.gridFontSize")).toDouble(), 15);
}
} // namespace
