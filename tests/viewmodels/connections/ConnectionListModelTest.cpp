#include "services/stores/ConnectionStore.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Keychain.h"
#include "services/stores/Preferences.h"
#include "support/KeyringProbe.h"
#include "support/WaitUntil.h"
#include "viewmodels/AppState.h"
#include "viewmodels/ConnectionListModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using test_support::waitUntil;

class ConnectionListModelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        TVR_REQUIRE_KEYRING();
    }

    // An application state whose saved connections live at storePath.
    std::unique_ptr<AppState> makeApp(const QString &storePath)
    {
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(m_folder.filePath(QStringLiteral("preferences.json")));
        services.store = std::make_unique<ConnectionStore>(storePath);
        services.history = std::make_unique<HistoryStore>(m_folder.filePath(QStringLiteral("history.sqlite")));
        return std::make_unique<AppState>(std::move(services));
    }

    QTemporaryDir m_folder;
};

TEST_F(ConnectionListModelTest, AFailedFileWriteIsNamedBeforeTheKeychainInEitherLanguage)
{
    // The store's folder is a plain file, so the list cannot be written.
    QFile blocker(m_folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto app = makeApp(blocker.fileName() + QStringLiteral("/connections.json"));
    ConnectionListModel model(app.get());
    QSignalSpy notices(&model, &ConnectionListModel::noticeChanged);

    model.setUsername(QStringLiteral("alice"));
    model.save();
    const QUuid id = model.draft().id;
    ASSERT_TRUE(waitUntil([&] { return !model.keychainBusy(); }));

    // The list took the connection all the same, and its row is selected.
    ASSERT_EQ(model.connections().size(), 1);
    EXPECT_EQ(model.connections().first().id, id);
    EXPECT_EQ(model.selectedID(), id);
    const std::optional<InterfaceText> writeError = app->store().writeError();
    ASSERT_TRUE(writeError.has_value());
    EXPECT_EQ(model.noticeLines(),
        QStringList { QStringLiteral("The saved connections could not be written: %1").arg(writeError->en) });
    EXPECT_GE(notices.count(), 1);
    app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(model.noticeLines(), QStringList { QStringLiteral("无法写入已保存的连接：%1").arg(writeError->zh) });

    // A new form starts without the notice.
    model.resetDraft();
    EXPECT_TRUE(model.noticeLines().isEmpty());
    Keychain::deletePasswordSync(uuidText(id));
}

TEST_F(ConnectionListModelTest, APasswordTheKeyringRefusesIsSaidToBeAskedForWhenConnecting)
{
    auto app = makeApp(m_folder.filePath(QStringLiteral("connections.json")));
    ConnectionListModel model(app.get());
    model.setUsername(QStringLiteral("alice"));
    // The Secret Service refuses a secret holding a zero character.
    model.typePassword(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd"));
    model.save();
    ASSERT_TRUE(waitUntil([&] { return !model.keychainBusy(); }));

    // The connection itself is saved; the notice says in plain words what the
    // failure means, then the keyring's own reason.
    EXPECT_EQ(model.connections().size(), 1);
    QStringList lines = model.noticeLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    const QString english = QStringLiteral("The password was not stored, so it will be asked for when you connect: "
                                           "type it in the Password field then. Detail: ");
    EXPECT_TRUE(lines.first().startsWith(english)) << lines.first().toStdString();
    EXPECT_GT(lines.first().size(), english.size());
    app->setLanguage(AppLanguage::Zh);
    lines = model.noticeLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("密码未保存，因此连接时需要再次提供：届时请在“密码”栏中输入。详情：")))
        << lines.first().toStdString();
    app->store().remove(model.draft().id);
}

TEST_F(ConnectionListModelTest, OnlyTheLatestSelectionsPasswordIsTaken)
{
    auto app = makeApp(m_folder.filePath(QStringLiteral("connections.json")));
    ConnectionConfig first;
    first.username = QStringLiteral("ann");
    ConnectionConfig second;
    second.username = QStringLiteral("ben");
    ASSERT_FALSE(app->store().upsert(first, QStringLiteral("first-pw")).has_value());
    ASSERT_FALSE(app->store().upsert(second, QStringLiteral("second-pw")).has_value());

    ConnectionListModel model(app.get());
    QSignalSpy selections(&model, &ConnectionListModel::selectedIDChanged);
    QSignalSpy loads(&model, &ConnectionListModel::passwordLoaded);
    QSignalSpy resets(&model, &ConnectionListModel::draftReset);

    // Two picks before the keychain answers the first: the first read is dropped.
    ASSERT_TRUE(model.select(first.id));
    EXPECT_FALSE(model.canConnect());
    ASSERT_TRUE(model.select(second.id));
    EXPECT_FALSE(model.select(second.id));
    EXPECT_EQ(selections.count(), 2);
    EXPECT_EQ(resets.count(), 2);
    ASSERT_TRUE(waitUntil([&] { return !model.keychainBusy(); }));
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(model.draft().username, QStringLiteral("ben"));
    EXPECT_EQ(model.password(), QStringLiteral("second-pw"));
    EXPECT_TRUE(model.canConnect());

    // Edits are dropped by a revert to the saved values and password.
    model.setUsername(QStringLiteral("changed"));
    model.typePassword(QStringLiteral("typed"));
    ASSERT_TRUE(model.revertToSelected());
    ASSERT_TRUE(waitUntil([&] { return !model.keychainBusy(); }));
    EXPECT_EQ(model.draft().username, QStringLiteral("ben"));
    EXPECT_EQ(model.password(), QStringLiteral("second-pw"));

    // Removing the selected connection clears the selection, keeps the draft
    // and removes the password; with no selection there is nothing to revert to.
    model.remove(second.id);
    ASSERT_TRUE(waitUntil([&] { return !model.keychainBusy(); }));
    EXPECT_FALSE(model.selectedID().has_value());
    EXPECT_EQ(model.draft().id, second.id);
    EXPECT_EQ(Keychain::passwordSync(uuidText(second.id)).status, KeychainResult::Status::NotFound);
    EXPECT_FALSE(model.revertToSelected());
    EXPECT_TRUE(model.noticeLines().isEmpty());
    app->store().remove(first.id);
}

} // namespace
