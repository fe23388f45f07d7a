/*
 * Tests ConnectionStore against a connections.json in the fixture's data folder, covering loading,
 * writing, merging with other stores on the same file, strict decoding, and recovery from
 * unreadable or unwritable files. Each test builds entries with config(), drives a store through
 * upsert, save and remove, then checks three things: the file's exact bytes, its permission bits
 * through modeOf, and what a new ConnectionStore reads from the same path. That new store sees
 * only what reached the disk, so comparing against it proves persistence and not merely the list
 * held in memory.
 */
#include "services/stores/ConnectionStore.h"
#include "services/stores/ScopedXdgHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Sets the name and, only when id text is given, an id parsed by QUuid::fromString; with an empty
// id the id stays as ConnectionConfig default-constructs it.
ConnectionConfig config(const QString &name, const QString &id = {})
{
    ConnectionConfig c;
    if (!id.isEmpty())
        c.id = QUuid::fromString(id);
    c.name = name;
    return c;
}

// Returns permission and special bits (mask 07777), or -1 when stat fails, so a missing path never
// equals a mode such as 0600.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Returns a marker instead of empty bytes when the file cannot be opened, so a missing file never
// matches expected contents by accident.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Creates the parent folder first, so content can be planted before any store has made it; a
// failed ASSERT_TRUE here ends only this helper, not the calling test.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ConnectionStoreTest : public ::testing::Test
{
protected:
    // The default path the store is expected to report and use.
    QString file() const { return xdg.dataFolder() + QStringLiteral("/connections.json"); }
    ScopedXdgHome xdg;
};

TEST_F(ConnectionStoreTest, FirstStartHasNoConnectionsAndCreatesThePrivateFolder)
{
    ConnectionStore store;
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_FALSE(store.loadError());
    EXPECT_EQ(store.filePath(), file());
    EXPECT_TRUE(QFileInfo(xdg.dataFolder()).isDir());
    // The folder must be owner-only (0700), while construction alone must not create the file.
    EXPECT_EQ(modeOf(xdg.dataFolder()), 0700);
    EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(ConnectionStoreTest, WritesCompactArrayInFieldOrderWithUpperCaseIdAndMode0600)
{
    // The name holds a quote and non-ASCII text, the username a backslash, and the id is given in
    // lower case, so the expected bytes show JSON escaping, raw UTF-8 and an upper-cased id.
    ConnectionConfig c = config(QStringLiteral("Prod \"main\" 数据"), QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    c.host = QStringLiteral("db.example.org");
    c.port = 6543;
    c.database = QStringLiteral("app");
    c.username = QStringLiteral("ann\\x");
    c.useTLS = true;
    {
        // Scoped, so the store is gone before the file is read; upsert returns a value that tests
        // false when the write succeeds.
        ConnectionStore store;
        EXPECT_FALSE(store.upsert(c, std::nullopt));
        EXPECT_FALSE(store.writeError());
    }
    // Exact bytes: no whitespace, keys in the config's field order, quote and backslash escaped,
    // the non-ASCII name as plain UTF-8.
    EXPECT_EQ(readAll(file()),
              QByteArray("[{\"id\":\"1B4E28BA-2FA1-11D2-883F-0016D3CCA427\",\"name\":\"Prod \\\"main\\\" ")
                  + QStringLiteral("数据").toUtf8()
                  + "\",\"host\":\"db.example.org\",\"port\":6543,\"database\":\"app\",\"username\":\"ann\\\\x\","
                    "\"useTLS\":true}]");
    EXPECT_EQ(modeOf(file()), 0600);

    ConnectionStore reloaded;
    ASSERT_EQ(reloaded.connections().size(), 1);
    // The reloaded entry equals the original, so the upper-cased stored id parses back to the same
    // UUID given in lower case.
    EXPECT_EQ(reloaded.connections().first(), c);
    EXPECT_FALSE(reloaded.loadError());
}

TEST_F(ConnectionStoreTest, UpsertReplacesInPlaceAndAppendsNewOnes)
{
    ConnectionStore store;
    QSignalSpy changed(&store, &ConnectionStore::connectionsChanged);
    const ConnectionConfig a = config(QStringLiteral("a")), b = config(QStringLiteral("b")),
                           c = config(QStringLiteral("c"));
    for (const ConnectionConfig &x : {a, b, c})
        store.upsert(x, std::nullopt);
    ConnectionConfig edited = b;
    edited.host = QStringLiteral("elsewhere");
    store.upsert(edited, std::nullopt);
    // One signal per upsert: three appends plus one in-place replacement.
    EXPECT_EQ(changed.count(), 4);

    const QList<ConnectionConfig> expected = {a, edited, c};
    EXPECT_EQ(store.connections(), expected);
    EXPECT_EQ(ConnectionStore(file()).connections(), expected); // the file holds the whole list
    // The file must not contain the word password at all.
    EXPECT_FALSE(readAll(file()).contains("password"));
}

TEST_F(ConnectionStoreTest, SaveReplacesTheWholeList)
{
    ConnectionStore store;
    const ConnectionConfig a = config(QStringLiteral("a")), b = config(QStringLiteral("b"));
    store.upsert(a, std::nullopt);
    store.upsert(b, std::nullopt);
    // save treats its argument as the complete list, so a disappears from the file.
    store.save({b});
    EXPECT_EQ(ConnectionStore(file()).connections(), QList<ConnectionConfig>{b});
}

// Two stores on one file stand for two running copies of the application,
// each holding the list it read at start.
TEST_F(ConnectionStoreTest, TwoCopiesOnOneFileKeepEachOthersChanges)
{
    ConnectionStore a(file()), b(file());
    const ConnectionConfig x = config(QStringLiteral("x")), y = config(QStringLiteral("y")),
                           z = config(QStringLiteral("z"));
    a.upsert(x, std::nullopt);
    b.upsert(y, std::nullopt);
    // b never held x in memory, yet after its upsert the file has both, so a write merges with
    // what the file holds instead of writing b's stale list.
    EXPECT_EQ(ConnectionStore(file()).connections(), (QList<ConnectionConfig>{x, y}));
    EXPECT_EQ(b.connections(), (QList<ConnectionConfig>{x, y})); // the list in memory is what was written

    // A removal takes out only its own id; an edit does not bring back what
    // the other copy removed.
    a.upsert(z, std::nullopt);
    b.remove(x.id);
    ConnectionConfig edited = z;
    edited.host = QStringLiteral("elsewhere");
    a.upsert(edited, std::nullopt);
    // Trace: the file holds x, y, z after a's upsert; b's removal leaves y, z; a's edit replaces z
    // in place, giving y, edited.
    EXPECT_EQ(ConnectionStore(file()).connections(), (QList<ConnectionConfig>{y, edited}));

    // A whole-list save (a reorder) keeps what the other copy added meanwhile.
    const ConnectionConfig w = config(QStringLiteral("w"));
    b.upsert(w, std::nullopt);
    a.save({edited, y});
    // a reorders to edited, y without knowing w; the result keeps a's order and appends w after
    // it.
    EXPECT_EQ(ConnectionStore(file()).connections(), (QList<ConnectionConfig>{edited, y, w}));
    EXPECT_FALSE(a.writeError());
    EXPECT_FALSE(b.writeError());
}

TEST_F(ConnectionStoreTest, AFileThatTurnedUnreadableIsKeptAsideNotOverwritten)
{
    ConnectionStore store(file());
    store.upsert(config(QStringLiteral("a")), std::nullopt);
    // The file is corrupted behind the store's back after a good write, so the next upsert must
    // notice and set the bad bytes aside.
    writeAll(file(), "[{\"broken\"");
    const ConnectionConfig b = config(QStringLiteral("b"));
    store.upsert(b, std::nullopt);
    const QStringList aside = QDir(xdg.dataFolder())
                                  .entryList({QStringLiteral("connections.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(xdg.dataFolder() + QLatin1Char('/') + aside.first()), QByteArray("[{\"broken\""));
    // Only the new entry's arrival is asserted here; whether a survives is not.
    EXPECT_EQ(ConnectionStore(file()).connections().last(), b);
}

TEST_F(ConnectionStoreTest, ReadingIsStrictAndIgnoresUnknownKeys)
{
    const QByteArray valid = R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"","host":"h","port":5432,)"
                             R"("database":"d","username":"u","useTLS":false})";
    // One decode input: a label for failure output, the bytes, and whether decode must accept
    // them.
    struct Case
    {
        const char *what;
        QByteArray text;
        bool accepted;
    };
    // Ports must be JSON numbers with a whole value (5432.0 passes, 5432.5 and 1e300 fail). The id
    // must be an unbraced UUID in either letter case. Each field must be present with its type,
    // while extra keys are ignored. One bad entry rejects the whole array.
    const Case cases[] = {
        {"empty array", "[]", true},
        {"valid", "[" + valid + "]", true},
        {"unknown key", "[" + QByteArray(valid).replace("\"useTLS\"", "\"extra\":[1],\"useTLS\"") + "]", true},
        {"lower-case id", "[" + QByteArray(valid).replace("1B4E28BA", "1b4e28ba") + "]", true},
        {"port written as 5432.0", "[" + QByteArray(valid).replace("5432", "5432.0") + "]", true},
        {"missing useTLS", "[" + QByteArray(valid).replace(",\"useTLS\":false", "") + "]", false},
        {"missing name", "[" + QByteArray(valid).replace("\"name\":\"\",", "") + "]", false},
        {"port as text", "[" + QByteArray(valid).replace("5432", "\"5432\"") + "]", false},
        {"fractional port", "[" + QByteArray(valid).replace("5432", "5432.5") + "]", false},
        {"huge port", "[" + QByteArray(valid).replace("5432", "1e300") + "]", false},
        {"useTLS as number", "[" + QByteArray(valid).replace("false", "0") + "]", false},
        {"null user", "[" + QByteArray(valid).replace("\"u\"", "null") + "]", false},
        {"braced id", "[" + QByteArray(valid).replace("\"1B4E28BA", "\"{1B4E28BA").replace("A427\"", "A427}\"") + "]", false},
        {"id no uuid", "[" + QByteArray(valid).replace("1B4E28BA", "XB4E28BA") + "]", false},
        {"one valid, one incomplete", "[" + valid + ",{\"id\":\"1B4E28BA-2FA1-11D2-883F-0016D3CCA428\"}]", false},
        {"object, not array", valid, false},
        {"array of numbers", "[1]", false},
        {"not JSON", "{{", false},
        {"empty file", "", false},
    };
    for (const Case &c : cases) {
        InterfaceText why;
        // decode is called without a store or file, so parsing is tested alone; on rejection it
        // fills both the English and the Chinese reason, on acceptance neither.
        const auto decoded = ConnectionStore::decode(c.text, &why);
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.what;
        EXPECT_EQ(why.en.isEmpty(), c.accepted) << c.what;
        EXPECT_EQ(why.zh.isEmpty(), c.accepted) << c.what;
    }
}

TEST_F(ConnectionStoreTest, UnreadableFileIsKeptAsideAndNeverOverwritten)
{
    // The only entry lacks useTLS, so the failure is in the first connection, and the Chinese
    // reason must name it.
    const QByteArray original = R"([{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"kept","host":"h",)"
                                R"("port":5432,"database":"d","username":"u"}])"; // lacks useTLS
    writeAll(file(), original);

    ConnectionStore store;
    EXPECT_TRUE(store.connections().isEmpty());
    // A failed load yields an empty list plus loadError, not an exception or partial list.
    ASSERT_TRUE(store.loadError());
    EXPECT_TRUE(store.loadError()->en.contains(QStringLiteral("connections.json")))
        << store.loadError()->en.toStdString();
    // Worded in Chinese as well: the reason too, not only the sentence around it.
    EXPECT_TRUE(store.loadError()->zh.startsWith(QStringLiteral("无法从"))) << store.loadError()->zh.toStdString();
    EXPECT_TRUE(store.loadError()->zh.contains(QStringLiteral("第 1 个连接"))) << store.loadError()->zh.toStdString();
    EXPECT_EQ(readAll(file()), original); // loading alone changes nothing

    const ConnectionConfig fresh = config(QStringLiteral("fresh"));
    // The first write after the failed load moves the original aside, then writes a file holding
    // only fresh.
    store.upsert(fresh, std::nullopt);

    const QStringList aside = QDir(xdg.dataFolder())
                                  .entryList({QStringLiteral("connections.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(xdg.dataFolder() + QLatin1Char('/') + aside.first()), original);
    EXPECT_EQ(ConnectionStore(file()).connections(), QList<ConnectionConfig>{fresh});
    ASSERT_TRUE(store.loadError());
    // loadError is updated to name the aside file in both languages, so the user can find the kept
    // bytes.
    EXPECT_TRUE(store.loadError()->en.contains(aside.first())) << store.loadError()->en.toStdString();
    EXPECT_TRUE(store.loadError()->zh.contains(aside.first())) << store.loadError()->zh.toStdString();

    // Later writes replace the new file; the kept copy stays as it is.
    store.upsert(config(QStringLiteral("another")), std::nullopt);
    // Still exactly one aside file: later writes do not set the now-valid file aside again.
    EXPECT_EQ(QDir(xdg.dataFolder()).entryList({QStringLiteral("connections.json.unreadable-*")}).size(), 1);
}

TEST_F(ConnectionStoreTest, FailedWriteKeepsTheOldFileAndTheListInMemory)
{
    ConnectionStore store;
    const ConnectionConfig a = config(QStringLiteral("a"));
    store.upsert(a, std::nullopt);
    const QByteArray before = readAll(file());

    // A store whose folder is a plain file cannot write.
    ConnectionStore broken(xdg.root() + QStringLiteral("/data/Tavrune/connections.json/inner.json"));
    broken.upsert(a, std::nullopt);
    EXPECT_TRUE(broken.writeError());
    // The failed write still leaves a in the in-memory list, and the other store's file keeps its
    // bytes.
    EXPECT_EQ(broken.connections(), QList<ConnectionConfig>{a});
    EXPECT_EQ(readAll(file()), before);
}
} // namespace
