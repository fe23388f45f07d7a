/*
 * Checks that an update found at a local HTTP server shows up in two places: as a notice button in
 * the connection list and as a link button in the sidebar. It also checks that clicking either one
 * opens the download address. SetUp points the app at that server through environment variables.
 * It routes https addresses to UpdateLinkCatcher instead of the desktop, so each address the code
 * opens is recorded rather than launched. findUpdate starts a check and waits for the app state to
 * report the result. The last test does not use the fixture: it hands UpdateLink::open a set of
 * addresses and checks both the return value and which addresses reached the handler.
 */
#include "MainWindowFixture.h"

#include "support/LocalHttpServer.h"

#include "views/shell/ConnectionListView.h"
#include "views/shell/SidebarView.h"
#include "views/shell/UpdateLink.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QToolButton>

using namespace mainwindow_test;

// Stands in for the desktop's web browser.
class UpdateLinkCatcher : public QObject
{
    Q_OBJECT
public:
    // Every address handed to open, in order; the tests compare the whole list, so a second or
    // unexpected open also fails them.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name "open" given in setUrlHandler, with the QUrl as its
    // one argument, so it must stay a slot with this name and signature.
    void open(const QUrl &url) { opened << url; }
};

namespace {

// The text a tooltip shows, spaces normalised.
QString shownText(const QString &toolTip)
{
    // fromHtml reads the tooltip as rich text, so entities are decoded and tags become formatting;
    // toPlainText then gives what the user reads. For example, an escaped "&lt;b&gt;" comes back
    // as "<b>". No-break spaces become plain ones so the expected strings can use ordinary spaces.
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText().replace(QChar(0xA0), QLatin1Char(' '));
}

class UpdateNoticeTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Removed so a value set outside the test cannot change whether the check runs.
        qunsetenv("TVR_SKIP_UPDATE_CHECK");
        // Below the server's 9.9.9, so the served version is the newer one.
        qputenv("TVR_CURRENT_VERSION", "0.1");
        qputenv("TVR_UPDATE_URL", server.url().toString().toLocal8Bit());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    }
    void TearDown() override
    {
        // Unregistered before the base teardown, so no handler is left pointing at the catcher
        // once the fixture's members are destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        qunsetenv("TVR_UPDATE_URL");
        qunsetenv("TVR_CURRENT_VERSION");
        MainWindowTest::TearDown();
    }

    bool findUpdate()
    {
        QSignalSpy found(m_app.get(), &AppState::availableUpdateChanged);
        m_app->checkForUpdates(true);
        // Waits up to 10 s for the change signal; true only if the signal came and an update is
        // actually held, not just cleared.
        return found.wait(10000) && m_app->availableUpdate().has_value();
    }

    // The notes hold markup and an ampersand, and the url holds an ampersand in its query, so
    // escaping is checked in both the tooltip and the opened address.
    LocalHttpServer server {
        R"({"version":"9.9.9","url":"https://example.com/get?a=1&b=2","notes":"<b>bold</b> & more"})"
    };
    UpdateLinkCatcher browser;
};

TEST_F(UpdateNoticeTest, ConnectionListShowsTheNoticeAndOpensTheLink)
{
    auto *view = show(new ConnectionListView(m_app.get()));
    auto *notice = view->findChild<QPushButton *>(QStringLiteral("updateNotice"));
    EXPECT_TRUE(notice->isHidden());
    ASSERT_TRUE(findUpdate());
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QStringLiteral("Update available: v9.9.9"));
    // The notes are the server's text: shown as written, never as markup.
    EXPECT_EQ(shownText(notice->toolTip()), QStringLiteral("<b>bold</b> & more"));

    QTest::mouseClick(notice, Qt::LeftButton);
    EXPECT_EQ(browser.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.com/get?a=1&b=2")) });

    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(notice->text(), QStringLiteral("新版本可用：v9.9.9"));
}

TEST_F(UpdateNoticeTest, SidebarShowsTheUpdateLink)
{
    auto *sidebar = show(new SidebarView(m_app.get()));
    EXPECT_TRUE(sidebar->updateButton()->isHidden());
    ASSERT_TRUE(findUpdate());
    EXPECT_FALSE(sidebar->updateButton()->isHidden());
    EXPECT_EQ(
        shownText(sidebar->updateButton()->toolTip()), QStringLiteral("Update available: v9.9.9 — click to download"));
    QTest::mouseClick(sidebar->updateButton(), Qt::LeftButton);
    EXPECT_EQ(browser.opened.size(), 1);
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(shownText(sidebar->updateButton()->toolTip()), QStringLiteral("新版本可用：v9.9.9 — 点击下载"));
}

// The address comes from the network: only a well-formed https address with
// a host reaches the desktop.
TEST(UpdateLinkTest, OnlyASecureWebAddressIsHandedToTheDesktop)
{
    // Handlers for four schemes, so any address that got past UpdateLink::open is recorded,
    // whatever its scheme, and shows up in the final list check as well as in the return value.
    UpdateLinkCatcher desktop;
    const QStringList schemes{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file"),
                              QStringLiteral("tavrune")};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    struct Case
    {
        const char *address;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/get?a=1&b=2", true}, {"HTTPS://example.com/x", true},
        {"http://example.com/", false},            {"file:///etc/passwd", false},
        {"tavrune://open", false},                 {"https:///no-host", false},
        {"https://exa mple.com/", false},          {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateLink::open(QString::fromUtf8(c.address)), c.opened) << c.address;
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    // Only the two https cases with a host arrive; the upper-case scheme is expected back as
    // lower-case https.
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/get?a=1&b=2")),
                                          QUrl(QStringLiteral("https://example.com/x"))}));
}

} // namespace

#include "UpdateNoticeTest.moc"
