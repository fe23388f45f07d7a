/*
 * Widget tests for the settings window. Each test points the XDG config and data folders at a
 * temporary home, builds an AppState and a SettingsView with open(), then checks sliders, labels,
 * language buttons and the update row by object name. Writes are confirmed by reading
 * preferences.json back through a fresh Preferences object. Update checks are sent to a
 * LocalHttpServer through the TVR_UPDATE_URL and TVR_CURRENT_VERSION variables. One plain test
 * checks GeneralSettingsView::pointText on its own.
 */
#include "services/stores/AppPaths.h"
#include "services/stores/PreferenceKeys.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "views/settings/GeneralSettingsView.h"
#include "views/settings/SettingsView.h"

#include "support/LocalHttpServer.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A fresh home for every test: preferences, saved connections and history
// live in a temporary folder; no update check leaves the machine.
class SettingsViewTest : public ::testing::Test
{
protected:
    // The environment is set before open() builds the AppState, so the state created in each test
    // sees only this home.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        // This clears update variables left from outside the test, so they cannot steer the check.
        qunsetenv("TVR_SKIP_UPDATE_CHECK");
        qunsetenv("TVR_CURRENT_VERSION");
        qunsetenv("TVR_UPDATE_URL");
    }

    void TearDown() override
    {
        // The view is destroyed before the state because it was given a raw pointer to the
        // AppState.
        m_view.reset();
        m_app.reset();
        qunsetenv("TVR_UPDATE_URL");
        qunsetenv("TVR_CURRENT_VERSION");
    }

    // Tests read this file through a new Preferences object to see what actually reached disk.
    QString preferencesPath() const { return AppPaths::configFolder() + QStringLiteral("/preferences.json"); }

    // Building the state and the view here, not in SetUp, lets a test prepare files or variables
    // first. processEvents lets the first show and layout finish.
    void open()
    {
        m_app = std::make_unique<AppState>();
        m_view = std::make_unique<SettingsView>(m_app.get());
        m_view->show();
        QCoreApplication::processEvents();
    }

    template<typename T>
    T *child(const char *name) const
    {
        T *found = m_view->findChild<T *>(QString::fromLatin1(name));
        // A missing child fails the test, but nullptr is still returned, so callers assert before
        // using the pointer.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Returns the text only when a visible label shows exactly that string, and an empty string
    // otherwise.
    QString labelText(const QString &text) const
    {
        for (QLabel *label : m_view->findChildren<QLabel *>()) {
            if (label->text() == text && label->isVisible())
                return text;
        }
        return {};
    }

    // Declared first, so it is destroyed last, after the view and the state that use files inside
    // it.
    QTemporaryDir m_home;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<SettingsView> m_view;
};

// Stands in for the desktop's web browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Keeps each URL handed to the open slot, in order.
    QList<QUrl> opened;
public Q_SLOTS:
    // The name must match the "open" member passed to QDesktopServices::setUrlHandler.
    void open(const QUrl &url) { opened << url; }
};

TEST_F(SettingsViewTest, SlidersWriteThePreferencesAndResizeThePreview)
{
    open();
    auto *grid = child<QSlider>("gridFontSlider");
    auto *editor = child<QSlider>("editorFontSlider");
    auto *preview = child<QLabel>("fontPreview");
    ASSERT_TRUE(grid && editor && preview);
    // In a fresh home the grid slider runs from 10 to 16 and starts at 12, and the editor slider
    // runs from 11 to 18 and starts at 13.
    EXPECT_EQ(grid->minimum(), 10);
    EXPECT_EQ(grid->maximum(), 16);
    EXPECT_EQ(editor->minimum(), 11);
    EXPECT_EQ(editor->maximum(), 18);
    EXPECT_EQ(grid->value(), 12);
    EXPECT_EQ(child<QLabel>("gridFontValue")->text(), QStringLiteral("12 pt"));
    EXPECT_EQ(child<QLabel>("editorFontValue")->text(), QStringLiteral("13 pt"));

    // One step with the keyboard, as a user would.
    grid->setFocus();
    // One Right step moves 12 to 13, and the new value is on disk at once.
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(m_app->gridFontSize(), 13);
    EXPECT_EQ(child<QLabel>("gridFontValue")->text(), QStringLiteral("13 pt"));
    EXPECT_EQ(Preferences(preferencesPath()).number(PreferenceKeys::gridFontSize), 13);

    // End jumps to the maximum, 18. The preview's pixel size follows that number.
    QTest::keyClick(editor, Qt::Key_End);
    EXPECT_EQ(m_app->editorFontSize(), 18);
    EXPECT_EQ(child<QLabel>("editorFontValue")->text(), QStringLiteral("18 pt"));
    EXPECT_EQ(preview->font().pixelSize(), 18);
    EXPECT_EQ(Preferences(preferencesPath()).number(PreferenceKeys::editorFontSize), 18);

    // A change made elsewhere shows here at once.
    m_app->setGridFontSize(15);
    EXPECT_EQ(grid->value(), 15);
    EXPECT_EQ(child<QLabel>("gridFontValue")->text(), QStringLiteral("15 pt"));
}

TEST_F(SettingsViewTest, StoredFractionShowsWholePointsWithoutBeingRewritten)
{
    // The config folder must exist before a preferences file can be written into it.
    ASSERT_TRUE(AppPaths::ensurePrivateFolder(AppPaths::configFolder()));
    Preferences(preferencesPath()).setNumber(PreferenceKeys::gridFontSize, 12.7);
    QFile file(preferencesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are saved so the test can prove that opening the view leaves the file untouched.
    const QByteArray before = file.readAll();
    file.close();

    open();
    // 12.7 shows as 12, not rounded up to 13.
    EXPECT_EQ(child<QLabel>("gridFontValue")->text(), QStringLiteral("12 pt"));
    EXPECT_EQ(child<QSlider>("gridFontSlider")->value(), 12);
    // The state keeps the stored fraction even though the slider shows 12.
    EXPECT_DOUBLE_EQ(m_app->gridFontSize(), 12.7);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is byte-for-byte the same, so placing the slider at 12 wrote nothing back.
    EXPECT_EQ(file.readAll(), before);
}

TEST(GeneralSettingsViewPointText, DropsTheFraction)
{
    // Fractions are dropped: 16.999 gives "16 pt" and -0.5 gives "0 pt". NaN, infinity and 1e20
    // give a dash.
    const struct
    {
        double size;
        const char *text;
    } cases[] = {
        {12.0, "12 pt"},
        {12.7, "12 pt"},
        {16.999, "16 pt"},
        {-0.5, "0 pt"},
        {std::nan(""), "– pt"},
        {std::numeric_limits<double>::infinity(), "– pt"},
        {1e20, "– pt"},
    };
    // Printing c.size names the case that failed.
    for (const auto &c : cases)
        EXPECT_EQ(GeneralSettingsView::pointText(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST_F(SettingsViewTest, LanguageSwitchRedrawsEveryTextAtOnce)
{
    open();
    auto *tabs = m_view->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(m_view->windowTitle(), QStringLiteral("Settings"));
    EXPECT_FALSE(labelText(QStringLiteral("Table font size")).isEmpty());
    EXPECT_EQ(child<QPushButton>("checkForUpdates")->text(), QStringLiteral("Check for Updates"));

    auto *chinese = child<QPushButton>("language-zh");
    auto *english = child<QPushButton>("language-en");
    ASSERT_TRUE(chinese && english);
    EXPECT_TRUE(english->isChecked());
    // A single click switches the whole view to Chinese with no reopening.
    QTest::mouseClick(chinese, Qt::LeftButton);

    EXPECT_EQ(m_app->language(), AppLanguage::Zh);
    EXPECT_TRUE(chinese->isChecked());
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("通用"));
    EXPECT_EQ(m_view->windowTitle(), QStringLiteral("设置"));
    // Each label must be visible with its Chinese text.
    for (const char *text : {"界面语言", "表格字体大小", "SQL 编辑器字体大小"})
        EXPECT_FALSE(labelText(QString::fromUtf8(text)).isEmpty()) << text;
    EXPECT_EQ(child<QPushButton>("checkForUpdates")->text(), QStringLiteral("检查更新"));
    // The options name their own language whatever the interface language.
    EXPECT_EQ(chinese->text(), QStringLiteral("中文"));
    EXPECT_EQ(english->text(), QStringLiteral("English"));

    // A switch made elsewhere (a language menu of the main window) shows too.
    m_app->setLanguage(AppLanguage::En);
    EXPECT_TRUE(english->isChecked());
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
}

TEST_F(SettingsViewTest, VersionAndUpdateRowFollowTheCheck)
{
    // The current version 0.1 is below the served 9.9.9, so the check finds an update.
    qputenv("TVR_CURRENT_VERSION", "0.1");
    // The server answers every request with this fixed JSON body.
    LocalHttpServer server(R"({"version":"9.9.9","url":"https://example.com/get","notes":"<b>new</b>"})");
    qputenv("TVR_UPDATE_URL", server.url().toString().toLocal8Bit());
    open();

    // The shown version is the product's own, not the compared one.
    EXPECT_EQ(child<QLabel>("versionText")->text(), QStringLiteral("Tavrune v1.2.0"));
    auto *check = child<QPushButton>("checkForUpdates");
    auto *download = child<QPushButton>("downloadUpdate");
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(download->isVisible());

    // The spy exists before the click, so the signal cannot be missed. It waits up to 10 s.
    QSignalSpy found(m_app.get(), &AppState::availableUpdateChanged);
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(found.wait(10000));
    EXPECT_TRUE(download->isVisible());
    EXPECT_FALSE(check->isVisible());
    EXPECT_FALSE(child<QLabel>("updateMessage")->isVisible());
    EXPECT_EQ(download->text(), QStringLiteral("Download v9.9.9"));

    UrlCatcher browser;
    // https URLs go to the catcher's open slot, and the handler is removed right after the click
    // so later tests are not affected.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QTest::mouseClick(download, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The URL opened is exactly the url field of the JSON.
    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.com/get"))}));

    m_app->setLanguage(AppLanguage::Zh);
    // The download button is retranslated and keeps the found version.
    EXPECT_EQ(download->text(), QStringLiteral("下载 v9.9.9"));
}

TEST_F(SettingsViewTest, FailedCheckShowsItsMessageInTheLanguageItWasSetIn)
{
    // The body cannot be parsed as JSON, so the check fails.
    LocalHttpServer server("not json");
    qputenv("TVR_UPDATE_URL", server.url().toString().toLocal8Bit());
    open();

    auto *message = child<QLabel>("updateMessage");
    EXPECT_FALSE(message->isVisible());
    QSignalSpy changed(m_app.get(), &AppState::updateCheckMessageChanged);
    QTest::mouseClick(child<QPushButton>("checkForUpdates"), Qt::LeftButton);
    // The loop waits through each change signal until the message reads "Check failed". A wait
    // that times out ends the loop, and the checks below then fail.
    while (m_app->updateCheckMessage() != QStringLiteral("Check failed") && changed.wait(10000)) {
    }
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("Check failed"));
    // With plain text format, any markup in the message shows as literal characters.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);

    m_app->setLanguage(AppLanguage::Zh);
    // The message keeps the language it was set in, while the check button remains available to
    // try again.
    EXPECT_EQ(message->text(), QStringLiteral("Check failed"));
    EXPECT_TRUE(child<QPushButton>("checkForUpdates")->isVisible());
}

} // namespace

#include "SettingsViewTest.moc"
