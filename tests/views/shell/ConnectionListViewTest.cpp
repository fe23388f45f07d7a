/*
 * Drives the connection list screen through its widgets, found by object name, and checks what the
 * form, the saved list and the application state show after typing, clicks and keys. Each test
 * gets a new ConnectionListView on the fixture's application object, so the store, stage and
 * connection error it shows are those of m_app. Keyring reads and writes finish later than the
 * call that starts them, so a test that starts one waits on keychainBusy before it checks results
 * or ends. Several tests remove the connections they stored, and tests that need a keyring or a
 * PostgreSQL server begin with the TVR_REQUIRE macros.
 */
#include "MainWindowFixture.h"

#include "views/shell/ConnectionListView.h"
#include "views/shell/LanguageMenuButton.h"
#include "views/style/ViewStyle.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

using namespace mainwindow_test;

namespace {

// Fixture that opens the screen before each test and gives the tests short ways to find its
// widgets, type into its fields and wait for the keyring.
class ConnectionListViewTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The view is built on the fixture's application object, so it reads and writes that
        // object's store and stage.
        view = show(new ConnectionListView(m_app.get()));
    }

    // Looks a widget up by object name anywhere below the view. EXPECT_NE records a missing name
    // with the name in the message and lets the test go on, so the caller still gets nullptr back.
    template<typename T> T *child(const char *name) const
    {
        T *widget = view->findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Replaces the whole field text the way a user would: select all, then type key by key, so the
    // view's handlers see each intermediate text. An empty text is a single Backspace on the
    // selection, because keyClicks with no characters sends nothing and would leave the old text
    // in place.
    void type(const char *field, const QString &text)
    {
        QLineEdit *edit = child<QLineEdit>(field);
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    QPushButton *connectButton() const { return child<QPushButton>("connectButton"); }
    QListWidget *list() const { return child<QListWidget>("savedList"); }
    // Rows of saved connections (the first item is the section title).
    QStringList rowTexts() const
    {
        QStringList texts;
        // Starting at 1 skips the title, so an empty store gives an empty list.
        for (int i = 1; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }
    bool waitForKeychain()
    {
        // True once no keyring read or write of the view is pending. Tests wait on it before they
        // read results that arrive later.
        return waitUntil([this] { return !view->keychainBusy(); });
    }

    // Set in SetUp before each test body runs, and used by every helper above.
    ConnectionListView *view = nullptr;
};

TEST_F(ConnectionListViewTest, StartsWithDefaultsAndEnablesConnectOnlyWithHostAndUser)
{
    // On a new screen the list holds only its section title, so the fixture's store starts empty.
    EXPECT_EQ(list()->count(), 1);
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("Saved Connections"));
    EXPECT_EQ(child<QLineEdit>("hostField")->text(), QStringLiteral("localhost"));
    EXPECT_EQ(child<QLineEdit>("portField")->text(), QStringLiteral("5432"));
    EXPECT_EQ(child<QLineEdit>("databaseField")->text(), QStringLiteral("postgres"));
    EXPECT_TRUE(child<QLineEdit>("nameField")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("userField")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("passwordField")->text().isEmpty());
    EXPECT_EQ(child<QLineEdit>("passwordField")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(child<QCheckBox>("tlsToggle")->isChecked());
    EXPECT_FALSE(view->selectedID().has_value());

    // Host, port and database already hold defaults, so a user name is the only thing Connect is
    // missing.
    EXPECT_FALSE(connectButton()->isEnabled());
    type("userField", QStringLiteral("alice"));
    EXPECT_EQ(view->draft().username, QStringLiteral("alice"));
    EXPECT_TRUE(connectButton()->isEnabled());
    // An empty host and a host of blanks fail the one field check that Save
    // and Connect share: both turn off and the form says why.
    auto *save = child<QPushButton>("saveButton");
    auto *fieldError = child<QLabel>("fieldError");
    // draft().host keeps the text exactly as typed, blanks included; the field check, not the
    // draft, treats blanks as no host.
    for (const QString &host : { QString(), QStringLiteral(" "), QStringLiteral("   ") }) {
        type("hostField", host);
        EXPECT_EQ(view->draft().host, host);
        EXPECT_FALSE(connectButton()->isEnabled()) << host.size();
        EXPECT_FALSE(save->isEnabled()) << host.size();
        EXPECT_FALSE(fieldError->isHidden()) << host.size();
        EXPECT_TRUE(fieldError->text().startsWith(QStringLiteral("Host"))) << fieldError->text().toStdString();
    }
    // A real host name clears the error and turns both buttons back on, with the user from above
    // still set.
    type("hostField", QStringLiteral("db"));
    EXPECT_TRUE(connectButton()->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(fieldError->isHidden());
    // A wrong port turns both off the same way.
    type("portField", QStringLiteral("0"));
    EXPECT_FALSE(connectButton()->isEnabled());
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(ConnectionListViewTest, PortTakesOnlyAnIntegerFromOneTo65535AndNamesTheWrongField)
{
    // typed is the whole text entered after a select-all, port is the value the draft must hold
    // afterwards, and flagged says whether the field error shows.
    struct Case
    {
        QString typed;
        qint64 port;
        bool flagged;
    };
    // Each text is typed key by key over a selected field, so the draft takes the last prefix that
    // is a valid port. 99999 passes through 9, 99, 999 and 9999 and fails only on its fifth key,
    // leaving 9999; 65536 stops at 6553, 12x at 12 and 1,234 at 1. Texts with no valid prefix,
    // such as abc, -1 and a lone 0, keep the port from the row before.
    const Case cases[] = {
        // Typed key by key: the last valid port holds.
        { QStringLiteral("5433"), 5433, false },
        { QStringLiteral("abc"), 5433, true },
        { QStringLiteral("-1"), 5433, true },
        { QStringLiteral("99999"), 9999, true },
        { QStringLiteral("0"), 9999, true },
        { QStringLiteral("65536"), 6553, true },
        { QStringLiteral("65535"), 65535, false },
        { QStringLiteral("1"), 1, false },
        { QStringLiteral("12x"), 12, true },
        { QStringLiteral("1,234"), 1, true },
    };
    auto *fieldError = child<QLabel>("fieldError");
    for (const Case &c : cases) {
        type("portField", c.typed);
        EXPECT_EQ(view->draft().port, c.port) << c.typed.toStdString();
        EXPECT_EQ(!fieldError->isHidden(), c.flagged) << c.typed.toStdString();
        if (c.flagged) {
            EXPECT_TRUE(fieldError->text().startsWith(QStringLiteral("Port"))) << fieldError->text().toStdString();
        }
    }

    // A wrong port stays in the field and stops Save and Connect: nothing is
    // stored and no attempt starts.
    type("portField", QStringLiteral("99999"));
    // editingFinished is sent directly, as on leaving the field, to show that it does not put the
    // last valid port back into the text.
    Q_EMIT child<QLineEdit>("portField")->editingFinished();
    EXPECT_EQ(child<QLineEdit>("portField")->text(), QStringLiteral("99999"));
    type("userField", QStringLiteral("me"));
    // The count before the clicks lets the check below show that Save added nothing.
    const qsizetype before = m_app->store().connections().size();
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    EXPECT_EQ(m_app->store().connections().size(), before);
    // Connect started no attempt, so the stage never moved to Connecting.
    EXPECT_NE(m_app->stage(), AppState::Stage::Connecting);

    // An empty host is named too; New Connection clears the form's errors.
    type("portField", QStringLiteral("5432"));
    type("hostField", QString());
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    EXPECT_FALSE(fieldError->isHidden());
    EXPECT_TRUE(fieldError->text().startsWith(QStringLiteral("Host")));
    EXPECT_EQ(m_app->store().connections().size(), before);
    // New Connection resets the form, and the field error goes with it.
    view->newConnection();
    EXPECT_TRUE(fieldError->isHidden());
}

TEST_F(ConnectionListViewTest, ShowsTheConnectionErrorAsPlainText)
{
    QLabel *error = child<QLabel>("connectionError");
    EXPECT_TRUE(error->isHidden());
    // Plain text, so a server message or user input with angle brackets shows literally instead of
    // as markup.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    // A server that is not there: the attempt fails and its text shows as it is.
    type("hostField", QStringLiteral("127.0.0.1"));
    type("portField", QStringLiteral("1"));
    // A user name with markup checks that both the error and the row label show it as typed.
    type("userField", QStringLiteral("<b>nobody</b>"));
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    // Polls until the failed attempt has set an error; the attempt then leaves the app back in the
    // Connections stage.
    ASSERT_TRUE(waitUntil([this] { return m_app->connectionError().has_value(); }));
    EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), m_app->connectionError()->en);
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Connect saved the connection first, also though the attempt failed.
    EXPECT_EQ(rowTexts(), QStringList { QStringLiteral("<b>nobody</b>@127.0.0.1:1/postgres") });
    // Waits for the keyring write started by the save that Connect made first, so it does not run
    // into the next test.
    waitForKeychain();
}

TEST_F(ConnectionListViewTest, AFieldCheckReplacesTheLastAttemptsError)
{
    QLabel *error = child<QLabel>("connectionError");
    QLabel *fieldError = child<QLabel>("fieldError");
    type("hostField", QStringLiteral("127.0.0.1"));
    type("portField", QStringLiteral("1"));
    type("userField", QStringLiteral("nobody"));
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return m_app->connectionError().has_value(); }));
    // ASSERT, not EXPECT: the rest of the test needs an attempt error on screen to replace.
    ASSERT_FALSE(error->isHidden());

    // The host is corrected: nothing is wrong with the fields, the attempt's
    // error still stands. Then a wrong port: only its message shows.
    type("hostField", QStringLiteral("localhost"));
    // A valid form alone does not hide the attempt's error; only a failing field check replaces
    // it.
    EXPECT_TRUE(fieldError->isHidden());
    EXPECT_FALSE(error->isHidden());
    type("portField", QStringLiteral("0"));
    EXPECT_FALSE(fieldError->isHidden());
    EXPECT_TRUE(fieldError->text().startsWith(QStringLiteral("Port"))) << fieldError->text().toStdString();
    // The field error took the place of the attempt's error, so only one message is on screen.
    EXPECT_TRUE(error->isHidden());
    // Each check replaces the one before: a blank host after a good port.
    type("portField", QStringLiteral("1"));
    // Fixing the port leaves neither message: the attempt's error does not come back.
    EXPECT_TRUE(fieldError->isHidden());
    EXPECT_TRUE(error->isHidden());
    type("hostField", QStringLiteral(" "));
    EXPECT_TRUE(fieldError->text().startsWith(QStringLiteral("Host"))) << fieldError->text().toStdString();

    // The next attempt's error shows again.
    type("hostField", QStringLiteral("127.0.0.1"));
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    // Waits for both the new error and the label showing it, since the label is updated after the
    // error is set.
    ASSERT_TRUE(waitUntil([&] { return m_app->connectionError().has_value() && !error->isHidden(); }));
    EXPECT_TRUE(fieldError->isHidden());
    waitForKeychain();
}

TEST_F(ConnectionListViewTest, WhileConnectingOnlyConnectIsDisabledAndShowsTheSpinner)
{
    TVR_REQUIRE_PG();
    ScratchDatabase database;
    type("hostField", PgTestServer::host());
    type("portField", QString::number(PgTestServer::port()));
    type("databaseField", database.name());
    type("userField", PgTestServer::trustUser());
    // The spy counts stage changes so the second Return can be shown to start nothing.
    QSignalSpy stages(m_app.get(), &AppState::stageChanged);

    // Return in a form field connects, the same as the Connect button.
    QTest::keyClick(child<QLineEdit>("userField"), Qt::Key_Return);
    // The stage is already Connecting when keyClick returns, so the checks below see the busy
    // state.
    ASSERT_EQ(m_app->stage(), AppState::Stage::Connecting);
    EXPECT_FALSE(connectButton()->isEnabled());
    // The button text is cleared while the spinner takes its place.
    EXPECT_TRUE(connectButton()->text().isEmpty());
    EXPECT_TRUE(child<QWidget>("connectSpinner")->isVisible());
    // Only Connect is blocked: Save and the fields stay usable during the attempt.
    EXPECT_TRUE(child<QPushButton>("saveButton")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>("nameField")->isEnabled());
    // Return while connecting starts nothing more.
    const int stageChanges = stages.count();
    QTest::keyClick(child<QLineEdit>("userField"), Qt::Key_Return);
    EXPECT_EQ(stages.count(), stageChanges);

    // Lets the attempt finish against the scratch database before the test ends.
    ASSERT_TRUE(waitUntil([this] { return m_app->stage() == AppState::Stage::Browsing; }));
    waitForKeychain();
}

TEST_F(ConnectionListViewTest, SaveSelectDeleteWithTheKeyring)
{
    TVR_REQUIRE_KEYRING();
    type("nameField", QStringLiteral("Local & Dev"));
    type("userField", QStringLiteral("alice"));
    type("passwordField", QStringLiteral("s3cret"));
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForKeychain());
    // Saving gives the draft its id, and the keyring keeps the password under uuidText of that id.
    const QUuid first = view->draft().id;
    EXPECT_EQ(view->selectedID(), first);
    EXPECT_EQ(rowTexts(), QStringList { QStringLiteral("Local & Dev") });
    // Item 1 is the first row after the section title; the saved row is selected at once.
    EXPECT_TRUE(list()->item(1)->isSelected());
    EXPECT_EQ(Keychain::passwordSync(uuidText(first)).password, QStringLiteral("s3cret"));
    // The file holds the connection and never the password.
    QFile file(m_app->store().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Raw bytes of the store file: the user name is in it, the password text is not.
    EXPECT_TRUE(saved.contains("alice"));
    EXPECT_FALSE(saved.contains("s3cret"));

    // Saving again after an edit keeps the same row.
    type("hostField", QStringLiteral("db.example"));
    // Same draft id, so the store updates the row in place; the size check below shows no second
    // row.
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForKeychain());
    ASSERT_EQ(m_app->store().connections().size(), 1);
    EXPECT_EQ(m_app->store().connections().first().host, QStringLiteral("db.example"));

    // A second connection without a password, then back to the first: the
    // form and the password field are loaded from the store and the keyring.
    QTest::mouseClick(child<QToolButton>("newConnectionButton"), Qt::LeftButton);
    EXPECT_FALSE(view->selectedID().has_value());
    EXPECT_NE(view->draft().id, first);
    EXPECT_EQ(view->draft().host, QStringLiteral("localhost"));
    EXPECT_TRUE(view->password().isEmpty());
    type("userField", QStringLiteral("bob"));
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(
        rowTexts(), (QStringList { QStringLiteral("Local & Dev"), QStringLiteral("bob@localhost:5432/postgres") }));

    // Clicks the center of the first row as a user would, which loads that connection and starts
    // its password read.
    const QRect firstRow = list()->visualItemRect(list()->item(1));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, firstRow.center());
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(view->selectedID(), first);
    EXPECT_EQ(child<QLineEdit>("hostField")->text(), QStringLiteral("db.example"));
    EXPECT_EQ(child<QLineEdit>("passwordField")->text(), QStringLiteral("s3cret"));

    // Deleting the selected row clears the selection, keeps the form and
    // removes the password; Save stores it again under the same id.
    view->deleteConnection(first);
    ASSERT_TRUE(waitForKeychain());
    EXPECT_FALSE(view->selectedID().has_value());
    EXPECT_EQ(rowTexts(), QStringList { QStringLiteral("bob@localhost:5432/postgres") });
    EXPECT_EQ(view->draft().id, first);
    EXPECT_EQ(child<QLineEdit>("passwordField")->text(), QStringLiteral("s3cret"));
    // NotFound shows the delete also removed the password from the keyring.
    EXPECT_EQ(Keychain::passwordSync(uuidText(first)).status, KeychainResult::Status::NotFound);
    // Save after the delete adds the connection again at the end of the store under the draft's
    // unchanged id.
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(m_app->store().connections().last().id, first);
    EXPECT_EQ(Keychain::passwordSync(uuidText(first)).password, QStringLiteral("s3cret"));

    // Saving with an empty password field removes the stored password.
    type("passwordField", QString());
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(Keychain::passwordSync(uuidText(first)).status, KeychainResult::Status::NotFound);
    // Cleanup so the stored connection does not remain for later tests.
    m_app->store().remove(first);
}

TEST_F(ConnectionListViewTest, SaveBeforeThePasswordWasReadKeepsTheStoredPassword)
{
    TVR_REQUIRE_KEYRING();
    ConnectionConfig saved;
    saved.username = QStringLiteral("dora");
    // upsert stores the config and its password; the test treats a returned value as a failure.
    ASSERT_FALSE(m_app->store().upsert(saved, QStringLiteral("kept")).has_value());

    // The keyring has not answered yet when Save is pressed: the empty field
    // is not taken for the password.
    view->setSelectedID(saved.id);
    ASSERT_TRUE(view->keychainBusy());
    EXPECT_TRUE(child<QLineEdit>("passwordField")->text().isEmpty());
    // With the read still pending, the empty field means not read yet rather than no password, so
    // save leaves the stored one and the read then fills the field.
    view->save();
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(Keychain::passwordSync(uuidText(saved.id)).password, QStringLiteral("kept"));
    EXPECT_EQ(child<QLineEdit>("passwordField")->text(), QStringLiteral("kept"));

    // Typing in the field makes the typed text the password again.
    type("passwordField", QStringLiteral("typed"));
    view->save();
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(Keychain::passwordSync(uuidText(saved.id)).password, QStringLiteral("typed"));
    m_app->store().remove(saved.id);
}

TEST_F(ConnectionListViewTest, ConnectWaitsForTheSelectedRowsPassword)
{
    TVR_REQUIRE_KEYRING();
    ConnectionConfig saved;
    saved.username = QStringLiteral("erin");
    ASSERT_FALSE(m_app->store().upsert(saved, QStringLiteral("stored")).has_value());

    // Right after the pick the keyring has not answered: neither the button,
    // nor Return, nor a direct call connects with the still empty field.
    view->setSelectedID(saved.id);
    ASSERT_TRUE(view->keychainBusy());
    // canConnect is false until the read ends, so Connect does not use the still empty field.
    EXPECT_FALSE(view->canConnect());
    EXPECT_FALSE(connectButton()->isEnabled());
    QSignalSpy stages(m_app.get(), &AppState::stageChanged);
    // Return and the direct call below take the same check as the button.
    QTest::keyClick(child<QLineEdit>("hostField"), Qt::Key_Return);
    view->connectToDraft();
    EXPECT_EQ(stages.count(), 0);
    EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
    ASSERT_TRUE(waitForKeychain());
    // Once the read ends, the field holds the stored password and Connect turns on.
    EXPECT_EQ(view->password(), QStringLiteral("stored"));
    EXPECT_TRUE(connectButton()->isEnabled());

    // A password typed while the read runs needs no wait and is kept.
    view->setSelectedID(std::nullopt);
    view->setSelectedID(saved.id);
    ASSERT_TRUE(view->keychainBusy());
    EXPECT_FALSE(connectButton()->isEnabled());
    type("passwordField", QStringLiteral("typed"));
    // Typing a password ends the wait at once, without waiting for the read.
    EXPECT_TRUE(connectButton()->isEnabled());
    ASSERT_TRUE(waitForKeychain());
    // The late read does not overwrite the typed password.
    EXPECT_EQ(view->password(), QStringLiteral("typed"));

    // New Connection ends the wait as well.
    view->setSelectedID(std::nullopt);
    view->setSelectedID(saved.id);
    EXPECT_FALSE(connectButton()->isEnabled());
    // New Connection drops the pending read's hold on Connect, and its late answer does not refill
    // the new form.
    QTest::mouseClick(child<QToolButton>("newConnectionButton"), Qt::LeftButton);
    type("userField", QStringLiteral("alice"));
    EXPECT_TRUE(connectButton()->isEnabled());
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(view->draft().username, QStringLiteral("alice"));
    EXPECT_TRUE(view->password().isEmpty());
    m_app->store().remove(saved.id);
}

TEST_F(ConnectionListViewTest, ALaterSelectionOutlastsASlowSave)
{
    TVR_REQUIRE_KEYRING();
    ConnectionConfig other;
    other.username = QStringLiteral("frank");
    // Stored with no password, so there is nothing to read for this row.
    ASSERT_FALSE(m_app->store().upsert(other, std::nullopt).has_value());

    // Save selects the new row at once, while the keyring write still runs.
    type("userField", QStringLiteral("alice"));
    type("passwordField", QStringLiteral("pw"));
    // save selects the new row at once and returns while the keyring write still runs. The new row
    // is item 2 because frank's row was stored first and sits at item 1.
    view->save();
    const QUuid saved = view->draft().id;
    ASSERT_TRUE(view->keychainBusy());
    EXPECT_EQ(view->selectedID(), saved);
    EXPECT_TRUE(list()->item(2)->isSelected());

    // New Connection and typing before the write ends: neither is undone.
    QTest::mouseClick(child<QToolButton>("newConnectionButton"), Qt::LeftButton);
    // Edits made before the write ends must survive its completion.
    type("userField", QStringLiteral("bob"));
    ASSERT_TRUE(waitForKeychain());
    EXPECT_FALSE(view->selectedID().has_value());
    EXPECT_EQ(view->draft().username, QStringLiteral("bob"));
    EXPECT_EQ(child<QLineEdit>("userField")->text(), QStringLiteral("bob"));
    // The write itself still finished and stored alice's password.
    EXPECT_EQ(Keychain::passwordSync(uuidText(saved)).password, QStringLiteral("pw"));

    // Picking another row before the write ends keeps that row.
    view->save();
    const QUuid bob = view->draft().id;
    ASSERT_TRUE(view->keychainBusy());
    const QRect otherRow = list()->visualItemRect(list()->item(1));
    // Picking frank's row while bob's write runs; the end of that write must not select row 3
    // again.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, otherRow.center());
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(view->selectedID(), other.id);
    EXPECT_EQ(view->draft().username, QStringLiteral("frank"));
    EXPECT_TRUE(list()->item(1)->isSelected());
    EXPECT_FALSE(list()->item(3)->isSelected());
    // Cleanup of all three connections this test stored.
    for (const QUuid &id : { other.id, saved, bob })
        m_app->store().remove(id);
}

TEST_F(ConnectionListViewTest, RowTooltipShowsTheNameAsPlainText)
{
    ConnectionConfig saved;
    saved.name = QStringLiteral("<b>Prod</b> & <i>co</i>");
    // No password is stored, so this test runs without a keyring.
    m_app->store().upsert(saved, std::nullopt);
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(list()->item(1)->text(), saved.name);
    const QString tip = list()->item(1)->toolTip();
    // The row text shows the name as it is, while the tooltip escapes it so markup and ampersands
    // are not read as rich text.
    EXPECT_EQ(tip, ViewStyle::plainToolTip(saved.name));
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Prod&lt;/b&gt;"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&amp;"))) << tip.toStdString();
    m_app->store().remove(saved.id);
}

TEST_F(ConnectionListViewTest, RowMenuDeletesARowThatIsNotSelected)
{
    TVR_REQUIRE_KEYRING();
    ConnectionConfig other;
    other.username = QStringLiteral("carol");
    m_app->store().upsert(other, std::nullopt);
    type("userField", QStringLiteral("alice"));
    view->save();
    ASSERT_TRUE(waitForKeychain());
    const QUuid selected = view->draft().id;

    // rowMenu builds the menu for any row by id, selected or not; it has no parent, so the
    // unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(view->rowMenu(other.id, nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Delete"));
    // Deletes carol's row, which was never selected.
    menu->actions().first()->trigger();
    ASSERT_TRUE(waitForKeychain());
    EXPECT_EQ(rowTexts(), QStringList { QStringLiteral("alice@localhost:5432/postgres") });
    // The selection and the form of the other row are left as they were.
    EXPECT_EQ(view->selectedID(), selected);
    EXPECT_EQ(view->draft().username, QStringLiteral("alice"));
    m_app->store().remove(selected);
}

TEST_F(ConnectionListViewTest, LanguageSwitchRedrawsEveryText)
{
    auto *language = child<LanguageMenuButton>("languageButton");
    // The tooltip names the menu in both languages, so it does not change with the language.
    EXPECT_EQ(language->toolTip(), QStringLiteral("Language / 语言"));
    QStringList entries;
    for (QAction *action : language->languageMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList { QStringLiteral("English"), QStringLiteral("中文") }));
    // The icon marks the current language: English at the start.
    EXPECT_FALSE(language->languageMenu()->actions()[0]->icon().isNull());
    EXPECT_TRUE(language->languageMenu()->actions()[1]->icon().isNull());

    // Picking the second entry switches the app language; every text below is redrawn at once,
    // with no new screen.
    language->languageMenu()->actions()[1]->trigger();
    EXPECT_EQ(m_app->language(), AppLanguage::Zh);
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("已保存的连接"));
    EXPECT_EQ(child<QPushButton>("saveButton")->text(), QStringLiteral("保存"));
    EXPECT_EQ(connectButton()->text(), QStringLiteral("连接"));
    EXPECT_EQ(child<QToolButton>("newConnectionButton")->text(), QStringLiteral("新建连接"));
    EXPECT_EQ(child<QCheckBox>("tlsToggle")->text(), QStringLiteral("使用 TLS 加密连接"));
    EXPECT_EQ(child<QLineEdit>("nameField")->placeholderText(), QStringLiteral("可选，例如 本地开发库"));
    EXPECT_TRUE(language->languageMenu()->actions()[0]->icon().isNull());
    // The mark has moved to the Chinese entry.
    EXPECT_FALSE(language->languageMenu()->actions()[1]->icon().isNull());
}

TEST_F(ConnectionListViewTest, TellsWhenTheSavedConnectionsCouldNotBeRead)
{
    // The fixture's store gives no notice.
    EXPECT_TRUE(child<QLabel>("localNotice")->isHidden());

    // A separate folder and app, so the broken store does not touch the fixture's files.
    QTemporaryDir folder;
    QFile broken(folder.filePath(QStringLiteral("connections.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Ten bytes of JSON whose array is never closed, so the parser stops at offset 10, the end of
    // the input, as the expected message says.
    broken.write("[{\"id\": 1}");
    broken.close();
    AppState::Services services;
    services.preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("preferences.json")));
    services.store = std::make_unique<ConnectionStore>(broken.fileName());
    services.history = std::make_unique<HistoryStore>(folder.filePath(QStringLiteral("history.sqlite")));
    // The screen is built after the broken store is loaded, so its first draw shows the notice.
    AppState app(std::move(services));
    ConnectionListView screen(&app);
    screen.show();
    auto *notice = screen.findChild<QLabel *>(QStringLiteral("localNotice"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    const QString shownPath = QDir::toNativeSeparators(broken.fileName());
    EXPECT_EQ(notice->text(),
        QStringLiteral("The saved connections could not be read from %1: invalid JSON at offset 10 (unterminated "
                       "array). The file stays as it is until the list is saved; then it is kept under a new name.")
            .arg(shownPath))
        << notice->text().toStdString();
    // Switching the language redraws the notice, including the store's own parse reason.
    app.setLanguage(AppLanguage::Zh);
    // The store's own reason follows the language as well: no English left.
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("无法从 %1 读取已保存的连接：").arg(shownPath)))
        << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(QStringLiteral("JSON 无效"))) << notice->text().toStdString();
    EXPECT_FALSE(notice->text().contains(QStringLiteral("could not"))) << notice->text().toStdString();

    // Saving moves the file aside; the notice then says where it is, once.
    // (Its first line: a keyring that cannot be used here adds its own.)
    const auto firstLine = [notice] { return notice->text().section(QLatin1Char('\n'), 0, 0); };
    app.setLanguage(AppLanguage::En);
    // Saving writes the list, so the unreadable file is moved aside first under a name with an
    // unreadable- suffix.
    screen.save();
    ASSERT_TRUE(waitUntil([&] { return !screen.keychainBusy(); }));
    const QStringList aside = QDir(folder.path()).entryList({ QStringLiteral("connections.json.unreadable-*") });
    // Exactly one file is moved aside.
    ASSERT_EQ(aside.size(), 1);
    const QString keptAs = QDir::toNativeSeparators(folder.filePath(aside.first()));
    EXPECT_EQ(firstLine(),
        QStringLiteral("The saved connections could not be read from %1: invalid JSON at offset 10 (unterminated "
                       "array). The file was kept as %2.")
            .arg(shownPath, keptAs))
        << firstLine().toStdString();
    app.setLanguage(AppLanguage::Zh);
    // A single 无法 shows that after the save the could-not-read sentence is not repeated.
    EXPECT_EQ(firstLine().count(QStringLiteral("无法")), 1) << firstLine().toStdString();
    EXPECT_TRUE(firstLine().endsWith(QStringLiteral("该文件已保留为 %1。").arg(keptAs))) << firstLine().toStdString();
}

TEST_F(ConnectionListViewTest, FlatStyleHidesTheFormBackground)
{
    auto *scroll = view->findChild<QWidget *>(QStringLiteral("formScroll"));
    ASSERT_NE(scroll, nullptr);
    struct Case
    {
        const char *value;
        bool flat;
    };
    // Only the exact text 1 turns the flat style on; true, a leading blank and an unset variable
    // all leave the background filled.
    for (const Case &c :
        { Case { "1", true }, Case { "true", false }, Case { " 1", false }, Case { nullptr, false } }) {
        if (c.value)
            qputenv("TVR_FLAT", c.value);
        else
            qunsetenv("TVR_FLAT");
        // A new view is built for each case, so each reads the variable as set just above.
        ConnectionListView fresh(m_app.get());
        auto *freshScroll = fresh.findChild<QScrollArea *>(QStringLiteral("formScroll"));
        EXPECT_EQ(freshScroll->viewport()->autoFillBackground(), !c.flat) << (c.value ? c.value : "(unset)");
    }
    // Unset again so the variable does not reach later tests.
    qunsetenv("TVR_FLAT");
}

} // namespace

// The form from the keyboard: the name field has the focus when the screen
// opens and after New Connection; Escape drops the edits (back to the saved
// connection, or to an empty form); Return connects only a valid form.
TEST_F(ConnectionListViewTest, FormFocusEscapeAndReturn)
{
    TVR_REQUIRE_KEYRING();
    QLineEdit *name = child<QLineEdit>("nameField");
    // Focus only moves to a widget once the window is active, so the wait below would otherwise
    // never end.
    m_window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }));

    type("nameField", QStringLiteral("Saved"));
    type("userField", QStringLiteral("alice"));
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForKeychain());
    const QUuid saved = view->draft().id;

    // selectSaved picks the saved connection, otherwise New Connection opens a new form;
    // afterEscape is the field text Escape must bring back.
    struct Case
    {
        const char *name;
        bool selectSaved;
        const char *field;
        QString typed;
        QString afterEscape;
    };
    // The host comes back as localhost because the saved connection kept the default host.
    const QList<Case> cases = {
        { "saved connection", true, "hostField", QStringLiteral("typo.example"), QStringLiteral("localhost") },
        { "saved connection's user", true, "userField", QStringLiteral("mallory"), QStringLiteral("alice") },
        { "new form", false, "userField", QStringLiteral("bob"), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selectSaved) {
            view->setSelectedID(saved);
        } else {
            QTest::mouseClick(child<QToolButton>("newConnectionButton"), Qt::LeftButton);
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }));
        }
        // Waits for the password read started by the pick, so Escape acts on a loaded form.
        ASSERT_TRUE(waitForKeychain());
        type(c.field, c.typed);
        QTest::keyClick(child<QLineEdit>(c.field), Qt::Key_Escape);
        ASSERT_TRUE(waitForKeychain());
        // Escape restores the field without changing the selection.
        EXPECT_EQ(child<QLineEdit>(c.field)->text(), c.afterEscape);
        EXPECT_EQ(view->selectedID(), c.selectSaved ? std::optional<QUuid>(saved) : std::nullopt);
    }
    // Escape never saved: the store still holds one connection with its old host.
    ASSERT_EQ(m_app->store().connections().size(), 1);
    EXPECT_EQ(m_app->store().connections().first().host, QStringLiteral("localhost"));

    // Return on the new form without a user name does nothing.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
    // Cleanup of the connection stored at the start.
    m_app->store().remove(saved);
}
