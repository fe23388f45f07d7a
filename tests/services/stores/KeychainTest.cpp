/*
 * Exercises Keychain against a live Secret Service keyring: setting, reading, replacing and
 * deleting items, the rules for empty and zero-character passwords, an item written by another
 * tool, the per-account migration list Keychain records in Preferences, the coroutine forms, and
 * ConnectionStore keeping a connection's password in step. Each test gets a fresh ScopedXdgHome,
 * so the Preferences file it inspects is its own. Every account handed out by account() is deleted
 * again in TearDown. secretTool and itemCount look at the keyring from outside the code under
 * test, so item counts do not depend on Keychain's own reads.
 */
#include "services/stores/ConnectionStore.h"
#include "services/stores/Keychain.h"
#include "services/stores/PreferenceKeys.h"
#include "services/stores/Preferences.h"
#include "services/stores/ScopedXdgHome.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Every keyring job in these tests runs under this watchdog: a keyring that
// does not answer fails the test instead of hanging it.
constexpr std::chrono::milliseconds watchdog = 15s;

// Runs secret-tool (libsecret's command-line client) against the same keyring.
QByteArray secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    // Error text from secret-tool comes back mixed into the same bytes as its normal output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("secret-tool"), arguments);
    // A tool that cannot start yields a marker text with no "[/" line, so itemCount reads it as
    // zero items.
    if (!process.waitForStarted(5000))
        return "<secret-tool missing>";
    process.write(input);
    // Closing stdin ends the input, so a command that reads its secret from stdin does not wait
    // for more.
    process.closeWriteChannel();
    process.waitForFinished(int(watchdog.count()));
    return process.readAll();
}

int itemCount(const QString &account)
{
    // secret-tool prints one "[/path]" line per item found.
    const QByteArray found = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("user"),
                                         account, QStringLiteral("server"), QString::fromLatin1(Keychain::service)});
    // The leading newline lets a match on the very first line count like the rest, so output
    // "[/a]…\n[/b]…" counts 2.
    return int((QByteArray("\n") + found).count("\n[/"));
}

QStringList migrated()
{
    // An absent key reads as an empty list, so "nothing recorded" and "never written" look the
    // same.
    return Preferences().textList(PreferenceKeys::keychainOpenACLMigrated).value_or(QStringList());
}

class KeychainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deleting an account that was never created needs a working keyring but changes nothing;
        // if it fails, the test is skipped rather than failed.
        const KeychainResult probe = Keychain::deletePasswordSync(QStringLiteral("tvr-test-probe"), watchdog);
        if (probe.failed())
            GTEST_SKIP() << "No Secret Service reachable (run the tests through scripts/with-keyring.sh): "
                         << probe.error.en.toStdString();
    }
    void TearDown() override
    {
        // Deleting an item that is already gone still succeeds, so accounts the test removed
        // itself do no harm here.
        for (const QString &account : m_accounts)
            Keychain::deletePasswordSync(account, watchdog);
    }
    QString account(const char *name)
    {
        // The random suffix keeps accounts unique, so an item left by an interrupted run cannot
        // collide with this one.
        m_accounts << QStringLiteral("tvr-test-%1-%2").arg(QLatin1String(name), uuidText(QUuid::createUuid()));
        return m_accounts.last();
    }

    // Built before each test body runs, so Preferences and ConnectionStore write into a temporary
    // folder.
    ScopedXdgHome xdg;

private:
    QStringList m_accounts;
};

TEST_F(KeychainTest, SetGetReplaceAndDelete)
{
    const QString a = account("basic");
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).status, KeychainResult::Status::NotFound);
    EXPECT_TRUE(migrated().isEmpty()) << "reading a missing item records nothing";

    // The non-Latin-1 characters and the emoji check that the text comes back unchanged, including
    // characters outside the basic plane.
    ASSERT_EQ(Keychain::setPasswordSync(QStringLiteral("first pässwörd 🔑"), a, watchdog).status,
              KeychainResult::Status::Ok);
    KeychainResult read = Keychain::passwordSync(a, watchdog);
    ASSERT_EQ(read.status, KeychainResult::Status::Ok) << read.error.en.toStdString();
    EXPECT_EQ(read.password, QStringLiteral("first pässwörd 🔑"));

    ASSERT_FALSE(Keychain::setPasswordSync(QStringLiteral("second"), a, watchdog).failed());
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).password, QStringLiteral("second"));
    EXPECT_EQ(itemCount(a), 1) << "storing replaces the item in place";

    EXPECT_EQ(Keychain::deletePasswordSync(a, watchdog).status, KeychainResult::Status::Ok);
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).status, KeychainResult::Status::NotFound);
    EXPECT_EQ(itemCount(a), 0);
    EXPECT_EQ(Keychain::deletePasswordSync(a, watchdog).status, KeychainResult::Status::Ok) << "nothing to delete";
}

TEST_F(KeychainTest, EmptyPasswordDeletesTheItem)
{
    const QString a = account("empty");
    ASSERT_FALSE(Keychain::setPasswordSync(QStringLiteral("x"), a, watchdog).failed());
    // An empty QString removes the item rather than storing an empty secret.
    EXPECT_EQ(Keychain::setPasswordSync(QString(), a, watchdog).status, KeychainResult::Status::Ok);
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).status, KeychainResult::Status::NotFound);
    EXPECT_EQ(itemCount(a), 0);
}

TEST_F(KeychainTest, PasswordWithZeroCharacterIsRefusedAndTheOldOneStays)
{
    const QString a = account("zero");
    ASSERT_FALSE(Keychain::setPasswordSync(QStringLiteral("kept"), a, watchdog).failed());
    const KeychainResult refused
        = Keychain::setPasswordSync(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd"), a, watchdog);
    EXPECT_EQ(refused.status, KeychainResult::Status::Error);
    EXPECT_FALSE(refused.error.en.isEmpty());
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).password, QStringLiteral("kept"));
}

TEST_F(KeychainTest, ItemThatIsNotUtf8ReadsAbsentAndIsNotMigrated)
{
    const QString a = account("bytes");
    // The item is written with the same schema, user, server and type attributes Keychain uses, so
    // passwordSync finds it. The four bytes are not valid UTF-8 and are passed with an explicit
    // length.
    secretTool({QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("xdg:schema"),
                QStringLiteral("org.qt.keychain"), QStringLiteral("user"), a, QStringLiteral("server"),
                QString::fromLatin1(Keychain::service), QStringLiteral("type"), QStringLiteral("plaintext")},
               QByteArray("\xff\xfe\xc3(", 4));
    ASSERT_EQ(itemCount(a), 1) << "secret-tool could not store the test item";

    // Undecodable content reads as NotFound, not Error, and the item is neither recorded nor
    // removed.
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).status, KeychainResult::Status::NotFound);
    EXPECT_TRUE(migrated().isEmpty());
    EXPECT_EQ(itemCount(a), 1) << "the item is left as it is";
}

TEST_F(KeychainTest, FirstReadRecordsTheAccountInTheSortedMigrationList)
{
    // The A-/B- prefixes fix the sort order regardless of the random suffixes. Only the unprefixed
    // names reach m_accounts, so this test must delete a and b itself.
    const QString b = QStringLiteral("B-") + account("migrate");
    const QString a = QStringLiteral("A-") + account("migrate");
    account("unused");
    for (const QString &acc : {a, b})
        ASSERT_FALSE(Keychain::setPasswordSync(QStringLiteral("pw-") + acc, acc, watchdog).failed());
    EXPECT_TRUE(migrated().isEmpty()) << "storing records nothing";

    // Read in descending order; the list is stored ascending.
    EXPECT_EQ(Keychain::passwordSync(b, watchdog).password, QStringLiteral("pw-") + b);
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).password, QStringLiteral("pw-") + a);
    // The list is sorted ascending, so "A-…" precedes "B-…" whatever the read order was.
    EXPECT_EQ(migrated(), (QStringList{a, b}));

    // The re-save kept the item, and later reads change nothing.
    EXPECT_EQ(itemCount(a), 1);
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).password, QStringLiteral("pw-") + a);
    EXPECT_EQ(migrated(), (QStringList{a, b}));

    // Deleting the item does not take the account off the list.
    Keychain::deletePasswordSync(a, watchdog);
    EXPECT_EQ(migrated(), (QStringList{a, b}));
    // TearDown only knows the unprefixed name, so b is removed here or it stays in the keyring.
    Keychain::deletePasswordSync(b, watchdog);
}

// account is taken by value so the coroutine frame owns its copy across each suspension.
QCoro::Task<void> roundTrip(QString account, std::shared_ptr<QList<KeychainResult>> results, QEventLoop *loop)
{
    results->append(co_await Keychain::setPassword(QStringLiteral("async"), account, watchdog));
    results->append(co_await Keychain::password(account, watchdog));
    results->append(co_await Keychain::deletePassword(account, watchdog));
    results->append(co_await Keychain::password(account, watchdog));
    // Runs only after all four awaits resumed, ending the loop the test is waiting in.
    loop->quit();
}

TEST_F(KeychainTest, CoroutineFormsAnswerOnTheEventLoop)
{
    const QString a = account("async");
    auto results = std::make_shared<QList<KeychainResult>>();
    QEventLoop loop;
    // Backstop of four watchdogs: if an await never resumes, the loop ends and the size assertion
    // fails instead of hanging.
    QTimer::singleShot(4 * watchdog, &loop, &QEventLoop::quit);
    auto task = roundTrip(a, results, &loop);
    // If every await already finished, quit() came before exec() and would be lost, so the loop is
    // entered only when results are still missing.
    if (results->size() < 4)
        loop.exec();
    ASSERT_EQ(results->size(), 4);
    EXPECT_EQ((*results)[0].status, KeychainResult::Status::Ok);
    EXPECT_EQ((*results)[1].password, QStringLiteral("async"));
    EXPECT_EQ((*results)[2].status, KeychainResult::Status::Ok);
    EXPECT_EQ((*results)[3].status, KeychainResult::Status::NotFound);
}

TEST_F(KeychainTest, SavedConnectionPasswordFollowsUpsertAndRemove)
{
    ConnectionStore store;
    ConnectionConfig config;
    config.name = QStringLiteral("with password");
    // The keychain account for a saved connection is its id as text. It is not in m_accounts, so
    // only the store's own remove clears it.
    const QString a = uuidText(config.id);
    account("unused"); // keeps the teardown list non-empty
    // upsert and remove report success with a false result, so ASSERT_FALSE checks that no error
    // came back.
    ASSERT_FALSE(store.upsert(config, QStringLiteral("secret")));
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).password, QStringLiteral("secret"));

    config.port = 6000;
    EXPECT_FALSE(store.upsert(config, std::nullopt)); // absent: the password stays
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).password, QStringLiteral("secret"));

    EXPECT_FALSE(store.upsert(config, QString())); // present but empty: deleted
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).status, KeychainResult::Status::NotFound);

    ASSERT_FALSE(store.upsert(config, QStringLiteral("again")));
    // Removing the connection deletes its password along with the saved entry.
    EXPECT_FALSE(store.remove(config.id));
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_EQ(Keychain::passwordSync(a, watchdog).status, KeychainResult::Status::NotFound);
}
} // namespace
