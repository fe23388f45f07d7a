/*
 * Checks how AutomationHooks turns environment variables into startup actions. The pure readers
 * (port, connection config, page, table pieces and table lookup) are called with hand-built
 * QProcessEnvironment values. The stateful tests build hooks over a fresh AppState and root widget
 * inside a temporary home. They point the connection at port 1 on the loopback so each attempt
 * fails fast, then poll with waitUntil until the stage is back at Connections before checking what
 * was opened or saved.
 */
#include "app/AutomationHooks.h"
#include "services/stores/ConnectionStore.h"
#include "viewmodels/AppState.h"

#include "ShellTestSupport.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Names are read as Latin-1 and values as UTF-8, so a case can pass non-ASCII bytes such as the
// Arabic-Indic digit through unchanged.
QProcessEnvironment environment(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return env;
}

// Only the reference's schema and name are filled, which is all findTable compares.
TableInfo table(const char *schema, const char *name)
{
    TableInfo info;
    info.ref.schema = QString::fromLatin1(schema);
    info.ref.name = QString::fromLatin1(name);
    return info;
}

} // namespace

TEST(AutomationHooks, PortReading)
{
    // A value is accepted only when it is an optional sign followed by ASCII digits filling the
    // whole string within the qint64 range. Any other value falls back to 5432, including
    // surrounding blanks, hex, non-ASCII digits and overflow. For example, "9223372036854775807"
    // gives the maximum, and one more gives 5432.
    const struct
    {
        const char *value; // null: the variable is absent
        qint64 port;
    } cases[] = {
        {nullptr, 5432}, {"", 5432},       {"6543", 6543},          {"+6543", 6543},
        {"-1", -1},      {"abc", 5432},    {"65 43", 5432},         {" 6543", 5432},
        {"6543x", 5432}, {"0x10", 5432},   {"99999999999999999999", 5432},
        // Blanks and line breaks anywhere are other characters too.
        {"6543\n", 5432}, {"6543 ", 5432}, {"\t6543", 5432}, {"6543\r\n", 5432},
        {"+", 5432}, {"-", 5432}, {"+-1", 5432}, {"\xd9\xa1", 5432}, // U+0661 ARABIC-INDIC DIGIT ONE
        {"007", 7}, {"-0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", 5432}, {"-9223372036854775809", 5432},
    };
    for (const auto &c : cases) {
        // A null value leaves the variable out entirely, unlike the "" case where it is present
        // but empty; both expect 5432.
        const QProcessEnvironment env = c.value ? environment({{"TVR_PORT", c.value}}) : QProcessEnvironment();
        // The raw value goes into the failure message so a failing case names itself.
        EXPECT_EQ(AutomationHooks::port(env), c.port) << (c.value ? c.value : "(absent)");
    }
}

TEST(AutomationHooks, AutoTestConnectionFromTheVariables)
{
    // An empty environment gives every field its default, yet the id is still set to a non-null
    // value.
    const ConnectionConfig defaults = AutomationHooks::autoTestConfig(QProcessEnvironment());
    EXPECT_EQ(defaults.name, QStringLiteral("AutoTest"));
    EXPECT_EQ(defaults.host, QStringLiteral("localhost"));
    EXPECT_EQ(defaults.port, 5432);
    EXPECT_EQ(defaults.database, QStringLiteral("postgres"));
    EXPECT_EQ(defaults.username, QStringLiteral("postgres"));
    EXPECT_FALSE(defaults.useTLS);
    EXPECT_FALSE(defaults.id.isNull());

    // Present but empty values are taken as they are.
    const ConnectionConfig given = AutomationHooks::autoTestConfig(
        environment({{"TVR_HOST", "db.example"}, {"TVR_PORT", "7000"}, {"TVR_DB", ""}, {"TVR_USER", "alice"}}));
    EXPECT_EQ(given.host, QStringLiteral("db.example"));
    EXPECT_EQ(given.port, 7000);
    EXPECT_EQ(given.database, QString());
    EXPECT_EQ(given.username, QStringLiteral("alice"));
    // Two calls give different ids, so each config gets a fresh id.
    EXPECT_NE(given.id, defaults.id);

    EXPECT_EQ(AutomationHooks::autoTestConfig(environment({{"TVR_NAME", "Sample shop database"}})).name,
        QStringLiteral("Sample shop database"));
}

TEST(AutomationHooks, PageAndTablePieces)
{
    // The page name is matched case-sensitively: "DDL" falls back to Data, just as an absent
    // variable does.
    EXPECT_EQ(AutomationHooks::page(QProcessEnvironment()), TablePage::Data);
    EXPECT_EQ(AutomationHooks::page(environment({{"TVR_PAGE", "ddl"}})), TablePage::Ddl);
    EXPECT_EQ(AutomationHooks::page(environment({{"TVR_PAGE", "indexes"}})), TablePage::Indexes);
    EXPECT_EQ(AutomationHooks::page(environment({{"TVR_PAGE", "DDL"}})), TablePage::Data);

    // Splits on commas and drops empty pieces but keeps blanks inside a piece, so "a, b," gives
    // "a" and " b".
    EXPECT_EQ(AutomationHooks::tablePieces(QStringLiteral("a,,b")), QStringList({"a", "b"}));
    EXPECT_EQ(AutomationHooks::tablePieces(QStringLiteral("a, b,")), QStringList({"a", " b"}));
    EXPECT_TRUE(AutomationHooks::tablePieces(QStringLiteral(",,")).isEmpty());
}

TEST(AutomationHooks, FindsTheFirstTableInSchemaOrder)
{
    // "users" exists in both schemas; alpha is listed first, so its table must win over public's.
    SchemaGroup first{QStringLiteral("alpha"), {table("alpha", "orders"), table("alpha", "users")}};
    SchemaGroup second{QStringLiteral("public"), {table("public", "users")}};
    const QList<SchemaGroup> schema{first, second};

    const std::optional<TableInfo> users = AutomationHooks::findTable(schema, QStringLiteral("users"));
    ASSERT_TRUE(users);
    EXPECT_EQ(users->ref.schema, QStringLiteral("alpha"));
    EXPECT_FALSE(AutomationHooks::findTable(schema, QStringLiteral(" users")));
    EXPECT_FALSE(AutomationHooks::findTable(schema, QStringLiteral("Users")));
}

// TearDown releases the widget, then the app, then the temporary home, in reverse order of SetUp.
class AutomationHooksState : public TemporaryHome
{
protected:
    void SetUp() override
    {
        TemporaryHome::SetUp();
        m_app = std::make_unique<AppState>();
        m_root = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        m_root.reset();
        m_app.reset();
        TemporaryHome::TearDown();
    }

    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QWidget> m_root;
};

TEST_F(AutomationHooksState, OnlyExactlyOneStartsTheConnection)
{
    auto *hooks = new AutomationHooks(m_app.get(), m_root.get(), {});
    // Only the exact value "1" starts a connection. "true", "01", empty and " 1" each leave the
    // stage at Connections, even with TVR_SQL and TVR_OPEN_TABLE set.
    for (const char *value : {"true", "01", "", " 1"}) {
        EXPECT_FALSE(hooks->autoConnectIfRequested(
            environment({{"TVR_AUTOCONNECT", value}, {"TVR_SQL", "select 1"}, {"TVR_OPEN_TABLE", "t"}})))
            << value;
        EXPECT_FALSE(hooks->didAutoConnect());
        EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
    }
    // Without TVR_AUTOCONNECT, TVR_SQL alone starts nothing.
    EXPECT_FALSE(hooks->autoConnectIfRequested(environment({{"TVR_SQL", "select 1"}})));
    EXPECT_EQ(m_app->stage(), AppState::Stage::Connections);
}

TEST_F(AutomationHooksState, ConnectsOncePerRootViewAndOpensSettingsAfterASecond)
{
    int settingsOpened = 0;
    auto *hooks = new AutomationHooks(m_app.get(), m_root.get(), [&] { ++settingsOpened; });
    // Port 1 on the loopback refuses at once: the attempt fails quickly.
    const QProcessEnvironment env = environment(
        {{"TVR_AUTOCONNECT", "1"}, {"TVR_HOST", "127.0.0.1"}, {"TVR_PORT", "1"}, {"TVR_OPEN_SETTINGS", "1"}});
    QElapsedTimer clock;
    clock.start();
    // Showing the root view starts the connection at once. A second request on the same hooks then
    // returns false, so a hooks object connects only once.
    hooks->rootViewShown(env);
    EXPECT_TRUE(hooks->didAutoConnect());
    EXPECT_EQ(m_app->stage(), AppState::Stage::Connecting);
    EXPECT_FALSE(hooks->autoConnectIfRequested(env));

    // Opened once, and not before its second has passed.
    qint64 openedAfter = -1;
    // The clock is read at the first poll that sees the callback, and the check below needs that
    // reading to be at least 1000 ms after rootViewShown.
    EXPECT_TRUE(waitUntil([&] {
        if (settingsOpened > 0 && openedAfter < 0)
            openedAfter = clock.elapsed();
        return settingsOpened > 0;
    }, 5000));
    EXPECT_GE(openedAfter, 1000);
    EXPECT_EQ(settingsOpened, 1);
    // The refused attempt returns the app to Connections with an error recorded.
    EXPECT_TRUE(waitUntil([&] { return m_app->stage() == AppState::Stage::Connections; }, 10000));
    EXPECT_TRUE(m_app->connectionError().has_value());
}

// TVR_SAVE_CONNECTION=1 keeps the automatic connection in the saved list
// under its name, whatever the attempt gives; without it nothing is saved.
TEST_F(AutomationHooksState, SavesTheConnectionOnlyWhenAsked)
{
    const QProcessEnvironment plain = environment(
        {{"TVR_AUTOCONNECT", "1"}, {"TVR_HOST", "127.0.0.1"}, {"TVR_PORT", "1"}, {"TVR_NAME", "Sample shop database"}});
    auto *hooks = new AutomationHooks(m_app.get(), m_root.get(), {});
    // Without TVR_SAVE_CONNECTION the failed attempt leaves the store empty.
    ASSERT_TRUE(hooks->autoConnectIfRequested(plain));
    ASSERT_TRUE(waitUntil([&] { return m_app->stage() == AppState::Stage::Connections; }, 10000));
    EXPECT_TRUE(m_app->store().connections().isEmpty());

    QProcessEnvironment saving = plain;
    saving.insert(QStringLiteral("TVR_SAVE_CONNECTION"), QStringLiteral("1"));
    // A new hooks object is needed because the first has already connected once.
    auto *again = new AutomationHooks(m_app.get(), m_root.get(), {});
    ASSERT_TRUE(again->autoConnectIfRequested(saving));
    ASSERT_TRUE(waitUntil([&] { return m_app->stage() == AppState::Stage::Connections; }, 10000));
    // Even though the attempt failed, exactly one entry is saved, with the name and port taken
    // from the variables.
    ASSERT_EQ(m_app->store().connections().size(), 1);
    EXPECT_EQ(m_app->store().connections().first().name, QStringLiteral("Sample shop database"));
    EXPECT_EQ(m_app->store().connections().first().port, 1);
}
