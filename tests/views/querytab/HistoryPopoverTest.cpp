#include "services/stores/ConnectionStore.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "views/querytab/HistoryPopover.h"
#include "views/querytab/HistoryRowDelegate.h"
#include "services/text/BidiText.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

// Each test gets its own temporary folder, so history never leaks between tests.
class HistoryPopoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An invalid temporary folder would leave every store path pointing nowhere, so the test
        // stops at once.
        ASSERT_TRUE(m_folder.isValid());
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(m_folder.filePath(QStringLiteral("preferences.json")));
        services.store = std::make_unique<ConnectionStore>(m_folder.filePath(QStringLiteral("connections.json")));
        services.history = std::make_unique<HistoryStore>(m_folder.filePath(QStringLiteral("history.sqlite")));
        // AppState takes ownership of all three stores; the query tab model is built on the raw
        // AppState pointer and must not outlive it.
        m_app = std::make_unique<AppState>(std::move(services));
        m_model = std::make_shared<QueryTabModel>(m_app.get());
    }

    // Every recorded entry belongs to the connection named "prod", which later shows up as the
    // tail of a row's detail text.
    void record(const QString &sql, bool ok = true) { m_app->history().insert(QStringLiteral("prod"), sql, 1, ok); }

    // Shows a fresh popover, as the query tab's History button does.
    HistoryPopover &open()
    {
        // Assigning a new popover destroys the one from the previous call, so every popover
        // reference taken earlier is no longer valid.
        m_popover = std::make_unique<HistoryPopover>(m_app.get(), m_model.get());
        m_popover->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_popover.get()));
        return *m_popover;
    }

    // The whole SQL of the listed rows, in order.
    QStringList listed() const
    {
        QStringList out;
        // The rows are read from the SqlRole data, which holds the whole statement rather than the
        // shortened preview a row draws.
        for (int i = 0; i < m_popover->list()->count(); ++i)
            out << m_popover->list()->item(i)->data(HistoryRowDelegate::SqlRole).toString();
        return out;
    }

    void type(const QString &text)
    {
        // Select-all first makes the new text replace the old search. For an empty text, Backspace
        // deletes the selection, leaving the field blank so every row lists again.
        m_popover->searchField()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(m_popover->searchField(), Qt::Key_Backspace);
        else
            QTest::keyClicks(m_popover->searchField(), text);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<AppState> m_app;
    std::shared_ptr<QueryTabModel> m_model;
    std::unique_ptr<HistoryPopover> m_popover;
};

TEST_F(HistoryPopoverTest, AnEmptyHistoryOrNoMatchShowsTheEmptyText)
{
    HistoryPopover &popover = open();
    EXPECT_TRUE(popover.emptyLabel()->isVisible());
    EXPECT_FALSE(popover.list()->isVisible());
    EXPECT_EQ(popover.emptyLabel()->text(), QStringLiteral("No history yet"));
    EXPECT_EQ(popover.searchField()->placeholderText(), QStringLiteral("Search history"));
    // The popover opens at a fixed size of 420 by 360.
    EXPECT_EQ(popover.size(), QSize(420, 360));

    // The entry is recorded after the popover opened; typing reruns the search, which is when it
    // appears.
    record(QStringLiteral("SELECT 1"));
    type(QStringLiteral("SELECT"));
    EXPECT_TRUE(popover.list()->isVisible());
    type(QStringLiteral("nothing like it"));
    EXPECT_TRUE(popover.emptyLabel()->isVisible());

    // Changing the language updates an already open popover in place, with no need to reopen it.
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(popover.emptyLabel()->text(), QStringLiteral("暂无历史记录"));
    EXPECT_EQ(popover.searchField()->placeholderText(), QStringLiteral("搜索历史 SQL"));
}

// A history file that was refused leaves the history off: the empty list
// says why, in the interface language, and nothing is listed.
TEST_F(HistoryPopoverTest, HistoryThatIsOffSaysWhy)
{
    // A link (never followed) where the file would be.
    const QString link = m_folder.filePath(QStringLiteral("link.sqlite"));
    // The link points to a path inside the folder that does not exist. The store must refuse it
    // because it is a link, not because its target is bad.
    ASSERT_EQ(::symlink(QFile::encodeName(m_folder.filePath(QStringLiteral("elsewhere"))).constData(),
                  QFile::encodeName(link).constData()),
        0);
    AppState::Services services;
    services.preferences = std::make_unique<Preferences>(m_folder.filePath(QStringLiteral("preferences.json")));
    services.store = std::make_unique<ConnectionStore>(m_folder.filePath(QStringLiteral("connections.json")));
    services.history = std::make_unique<HistoryStore>(link);
    // The old model goes first, because it holds a pointer to the AppState that the next line
    // replaces.
    m_model.reset();
    m_app = std::make_unique<AppState>(std::move(services));
    m_model = std::make_shared<QueryTabModel>(m_app.get());
    // Recording into history that is off must store nothing, so the list stays empty below.
    record(QStringLiteral("SELECT 1"));

    HistoryPopover &popover = open();
    EXPECT_TRUE(popover.emptyLabel()->isVisible());
    EXPECT_EQ(popover.list()->count(), 0);
    // Named as it resolves: the folder's own links are followed.
    const QString named = QDir(m_folder.path()).canonicalPath() + QStringLiteral("/link.sqlite");
    EXPECT_EQ(popover.emptyLabel()->text(),
        QStringLiteral("History is off: %1 is a symbolic link, not a regular file. Nothing there was changed.")
            .arg(named));
    m_app->setLanguage(AppLanguage::Zh);
    EXPECT_EQ(popover.emptyLabel()->text(),
        QStringLiteral("历史记录已停用：%1 是符号链接，不是普通文件。未对其做任何改动。").arg(named));
    // The link's target was never created, so no write went through the link.
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("elsewhere"))));
}

TEST_F(HistoryPopoverTest, TheSearchIsALikePatternOfTheTextAsTyped)
{
    const QString abc = QStringLiteral("SELECT abc FROM t"), underscore = QStringLiteral("select a_c"),
                  percent = QStringLiteral("UPDATE t SET done = '100%'"), broken = QStringLiteral("SELECT\nabc"),
                  selected = QStringLiteral("SELECTED");
    for (const QString &sql : {abc, underscore, percent, broken, selected})
        record(sql);
    open();
    // Rows list newest first: SELECTED was recorded last, so it comes first, and abc was recorded
    // first, so it comes last.
    EXPECT_EQ(listed(), (QStringList{selected, broken, percent, underscore, abc}));

    const struct
    {
        QString text;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("a_c"), {broken, underscore, abc}},   // "_" is any one character
        {QStringLiteral("%"), {selected, broken, percent, underscore, abc}},
        {QStringLiteral("0%'"), {percent}},
        {QStringLiteral("select "), {underscore, abc}},        // the trailing blank counts
        {QStringLiteral("Select"), {selected, broken, underscore, abc}},
        {QString(), {selected, broken, percent, underscore, abc}},
    };
    for (const auto &c : cases) {
        type(c.text);
        EXPECT_EQ(listed(), c.expected) << c.text.toStdString();
    }
}

TEST_F(HistoryPopoverTest, ListsTheNewest200)
{
    // Odd-numbered statements are recorded as failed, so the newest, number 249, must carry OkRole
    // false.
    for (int i = 0; i < 250; ++i)
        record(QStringLiteral("SELECT %1").arg(i), i % 2 == 0);
    HistoryPopover &popover = open();
    ASSERT_EQ(popover.list()->count(), 200);
    EXPECT_EQ(listed().first(), QStringLiteral("SELECT 249"));
    // 250 entries minus the newest 200 leaves numbers 0 to 49 out, so the oldest row listed is 50.
    EXPECT_EQ(listed().last(), QStringLiteral("SELECT 50"));
    EXPECT_FALSE(popover.list()->item(0)->data(HistoryRowDelegate::OkRole).toBool());
    EXPECT_TRUE(popover.list()->item(0)->data(HistoryRowDelegate::DetailRole).toString().endsWith(QStringLiteral(" · prod")));
}

TEST_F(HistoryPopoverTest, AClickHandsOverTheWholeStatementAndCloses)
{
    const QString sql = QStringLiteral("UPDATE t\nSET a = 1\nWHERE id = 2;\nCOMMIT");
    // The multi-line statement is recorded before SELECT 1, so it sits at row 1, below the newer
    // entry.
    record(sql);
    record(QStringLiteral("SELECT 1"));
    HistoryPopover &popover = open();
    QSignalSpy chosen(&popover, &HistoryPopover::entryChosen);
    QListWidgetItem *item = popover.list()->item(1);
    // The preview keeps only the first two lines, but the chosen signal must still carry all four.
    EXPECT_EQ(item->data(HistoryRowDelegate::PreviewRole).toString(), QStringLiteral("UPDATE t\nSET a = 1"));

    QTest::mouseClick(popover.list()->viewport(), Qt::LeftButton, {}, popover.list()->visualItemRect(item).center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), sql);
    EXPECT_FALSE(popover.isVisible());
}

// The keyboard reaches every entry from the search field: Up and Down move the
// highlight (stopping at either end), Return takes the highlighted entry, or
// the first one when none is highlighted; Return in the list itself too.
TEST_F(HistoryPopoverTest, ArrowsAndReturnPickAnEntryFromTheKeyboard)
{
    // Recorded in reverse, so the rows read first, second, third from the top.
    record(QStringLiteral("SELECT 'third'"));
    record(QStringLiteral("SELECT 'second'"));
    record(QStringLiteral("SELECT 'first'"));
    struct Case
    {
        const char *name;
        QList<Qt::Key> keys;
        QString chosen;
    };
    const QList<Case> cases = {
        { "return alone", { Qt::Key_Return }, QStringLiteral("SELECT 'first'") },
        { "down", { Qt::Key_Down, Qt::Key_Return }, QStringLiteral("SELECT 'first'") },
        { "down down", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter }, QStringLiteral("SELECT 'second'") },
        { "past the end", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return },
            QStringLiteral("SELECT 'third'") },
        { "back up", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return },
            QStringLiteral("SELECT 'first'") },
        { "up from none", { Qt::Key_Up, Qt::Key_Return }, QStringLiteral("SELECT 'third'") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh popover, so no highlight is left over from the case before.
        HistoryPopover &popover = open();
        QSignalSpy chosen(&popover, &HistoryPopover::entryChosen);
        ASSERT_TRUE(popover.searchField()->hasFocus());
        for (Qt::Key key : c.keys) {
            // Keys are sent only until an entry is chosen, since choosing closes the popover.
            if (chosen.isEmpty())
                QTest::keyClick(popover.searchField(), key);
        }
        ASSERT_EQ(chosen.count(), 1);
        EXPECT_EQ(chosen.at(0).at(0).toString(), c.chosen);
        EXPECT_FALSE(popover.isVisible());
    }

    // The arrows move what the list shows as highlighted, and typing still
    // goes into the search field.
    HistoryPopover &popover = open();
    QTest::keyClick(popover.searchField(), Qt::Key_Down);
    QTest::keyClick(popover.searchField(), Qt::Key_Down);
    // Two presses of Down from no highlight land on the second row, while the keyboard focus stays
    // in the search field.
    EXPECT_EQ(popover.list()->selectedItems(), QList<QListWidgetItem *>({ popover.list()->item(1) }));
    EXPECT_TRUE(popover.searchField()->hasFocus());
    QTest::keyClicks(popover.searchField(), QStringLiteral("third"));
    // Typing after the arrows still filters, and only the third statement matches "third".
    ASSERT_EQ(popover.list()->count(), 1);

    // With the focus in the list, Return takes its current entry.
    QSignalSpy chosen(&popover, &HistoryPopover::entryChosen);
    popover.list()->setFocus();
    popover.list()->setCurrentRow(0);
    QTest::keyClick(popover.list(), Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("SELECT 'third'"));

    // With nothing listed, Return takes nothing.
    HistoryPopover &empty = open();
    QSignalSpy none(&empty, &HistoryPopover::entryChosen);
    QTest::keyClicks(empty.searchField(), QStringLiteral("no such statement"));
    // With an empty list, Down has nothing to highlight, so the Return after it has nothing to
    // take; no signal fires and the popover stays open.
    QTest::keyClick(empty.searchField(), Qt::Key_Down);
    QTest::keyClick(empty.searchField(), Qt::Key_Return);
    EXPECT_EQ(none.count(), 0);
    EXPECT_TRUE(empty.isVisible());
}

} // namespace

// A statement whose name holds a right-to-left override is listed with the
// override shown as a visible character, in its tooltip too; choosing it
// hands back the statement as it ran.
TEST_F(HistoryPopoverTest, DirectionControlsAreShownNotApplied)
{
    // Both quoted names hold a right-to-left override, so a single-line preview carries two of
    // them.
    const QString sql = QStringLiteral("ALTER TABLE \"public\".\"tab\u202E005\" DROP COLUMN \"col\u202Ex\"");
    record(sql);
    HistoryPopover &popover = open();
    ASSERT_EQ(popover.list()->count(), 1);
    QListWidgetItem *item = popover.list()->item(0);
    EXPECT_EQ(item->data(HistoryRowDelegate::SqlRole).toString(), sql);
    const QString line = item->data(HistoryRowDelegate::PreviewRole).toString();
    const QString shown = HistoryRowDelegate::shownLine(line, QFontMetrics(QFont()), 2000);
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    EXPECT_EQ(shown.count(BidiText::controlSubstitute(QChar(0x202E))), 2);
    EXPECT_FALSE(item->toolTip().contains(QChar(0x202E)));
    QSignalSpy chosen(&popover, &HistoryPopover::entryChosen);
    // Return in the search field with nothing highlighted takes the first row, here the only one.
    QTest::keyClick(popover.searchField(), Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toString(), sql);
}
