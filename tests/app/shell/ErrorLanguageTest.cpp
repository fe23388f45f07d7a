/*
 * Drives the connected window into three errors that the application words itself. Each Screen
 * bundles a way to fail, a way to read the shown text, and the expected opening in both languages.
 * Each screen fails under English, then the language goes Zh, En, Zh. After each switch the text
 * must start with the current language's wording, contain none of the other's, and have no " / "
 * pairing them. The connection screen disconnects, so it comes after the two screens that run SQL
 * over the connection.
 */
#include "ConnectedWindowFixture.h"

#include "viewmodels/QueryTabModel.h"
#include "views/tabletab/MessageBanner.h"

#include <QLabel>

#include <functional>

namespace {

using ErrorLanguageTest = ConnectedWindowTest;

} // namespace

// An error the application words itself shows in the interface language
// only, and one already on screen follows a switch of the language both
// ways: in a query tab, in a table tab's SQL bar and on the connection screen.
TEST_F(ErrorLanguageTest, AnErrorOnScreenFollowsTheLanguage)
{
    // The expected text for COPY FROM STDIN is the application's own refusal in both languages,
    // not a message from the server.
    const QString copyIn = QStringLiteral("COPY items FROM STDIN");
    struct Screen
    {
        const char *name;
        std::function<void()> fail;
        std::function<QString()> shownText;
        // Holds the English and Chinese opening; in(language) picks the one for the active
        // language.
        InterfaceText start;
    };
    const Screen screens[] = {
        { "query tab",
            [&] {
                app()->setSelectedTabID(m_queryTab);
                QueryTabModel *query = app()->selectedTab()->queryModel();
                query->setSql(copyIn);
                query->run();
                ASSERT_TRUE(waitUntil([&] { return !query->isRunning() && query->error(); }, 20000));
            },
            [&] {
                const QLabel *label = shown<QLabel>("errorText");
                return label ? label->text() : QString();
            },
            { QStringLiteral("COPY FROM STDIN is not supported here"), QStringLiteral("此处不支持 COPY FROM STDIN") } },
        { "table SQL bar",
            [&] {
                app()->setSelectedTabID(m_tableTab);
                m_table->setSqlText(copyIn);
                m_table->runSQL();
                ASSERT_TRUE(waitUntil([&] { return !m_table->isLoading() && m_table->error(); }, 20000));
            },
            [&] {
                const MessageBanner *banner = shown<MessageBanner>("errorBanner");
                return banner ? banner->text() : QString();
            },
            { QStringLiteral("COPY FROM STDIN is not supported here"), QStringLiteral("此处不支持 COPY FROM STDIN") } },
        { "connection screen",
            [&] {
                app()->disconnect();
                ConnectionConfig config = m_database->config();
                // Appending a NUL to the user name yields the application's own "contains a NUL
                // character" error rather than a server one.
                config.username += QChar(0);
                app()->connect(config, QString());
                ASSERT_TRUE(waitUntil([&] { return app()->connectionError().has_value(); }, 20000));
            },
            [&] {
                const QLabel *label = shown<QLabel>("connectionError");
                return label ? label->text() : QString();
            },
            { QStringLiteral("A connection setting contains a NUL character"),
                QStringLiteral("连接设置包含 NUL 字符") } },
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        // Failing under English makes the first switch to Chinese change an error that is already
        // on screen.
        app()->setLanguage(AppLanguage::En);
        screen.fail();
        for (const AppLanguage language : { AppLanguage::Zh, AppLanguage::En, AppLanguage::Zh }) {
            app()->setLanguage(language);
            const QString text = screen.shownText();
            // The wording of the language not selected, which must be absent from the shown text.
            const QString &other = language == AppLanguage::En ? screen.start.zh : screen.start.en;
            EXPECT_TRUE(text.startsWith(screen.start.in(language))) << text.toStdString();
            EXPECT_FALSE(text.contains(other)) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral(" / "))) << text.toStdString();
        }
    }
}
