/*
 * Widget tests for the query tab: each builds a QueryTabView over a QueryTabModel in the fixture's
 * window, drives it with QTest clicks and keys, and checks child widgets found by object name and
 * the model's state. Most tests need a PostgreSQL server. They connect with connectAndShow, run
 * SQL with typeAndRun, and wait with waitUntil, because runs finish asynchronously and the view
 * only changes once the model reports the outcome. The result pane's Area value tells which
 * outcome is on show, and the export menu's chooseFile hook replaces the file dialog. The last
 * test drives a ResultSwitcher on its own, outside the fixture.
 */
#include "QueryTabFixture.h"

#include "views/shell/BrowserView.h"
#include "support/ExportRun.h"
#include "views/common/ExportMenu.h"
#include "views/grid/DataGridView.h"
#include "views/style/ElidedLabel.h"
#include "views/querytab/HistoryPopover.h"
#include "views/querytab/ResultSwitcher.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>

using namespace querytab_test;

namespace {

// Adds two lookups to the fixture: the result segment buttons and the status line's text.
class QueryTabViewTest : public QueryTabTest
{
protected:
    QList<QAbstractButton *> segments() const
    {
        // Searches the whole view for buttons named resultSegment, fresh on each call. The list is
        // empty when the switcher shows its compact list form, which the thousand-result test
        // relies on.
        return m_view->findChildren<QAbstractButton *>(QStringLiteral("resultSegment"));
    }
    // Reads the label named statusText. On a tab that has never run, it is an empty string.
    QString status() const { return text("statusText"); }
};

} // namespace

TEST_F(QueryTabViewTest, ANewTabShowsRunAndTheHintOnly)
{
    // No server needed: the tab has not run anything.
    m_model = std::make_shared<QueryTabModel>(m_app.get());
    // The model has never connected, so the view shows its state before any run.
    m_view = show(new QueryTabView(m_app.get(), m_model));

    EXPECT_TRUE(shown("runButton"));
    EXPECT_FALSE(shown("stopButton"));
    EXPECT_FALSE(shown("runSpinner"));
    EXPECT_FALSE(shown("exportMenu"));
    EXPECT_FALSE(shown("errorRow"));
    EXPECT_FALSE(shown("resultSwitcher"));
    EXPECT_EQ(status(), QString());
    // Hint is the pane's area before any run. The stop test shows that it also stays Hint while a
    // run is in progress.
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Hint);
    EXPECT_TRUE(shown("emptyHint"));
    EXPECT_EQ(text("emptyHintText"), QStringLiteral("Ctrl+Enter runs all statements (or only the selection)"));
    EXPECT_EQ(child<QToolButton>("runButton")->text(), QStringLiteral("Run"));
    EXPECT_EQ(child<QToolButton>("runButton")->toolTip(), QStringLiteral("Run SQL (Ctrl+Enter)"));

    // Neither pane can be squeezed below its least height.
    EXPECT_GE(child("editorPane")->minimumHeight(), 140);
    // Asking the splitter for 10 px gives each pane no less than its minimum height: 140 px for
    // the editor and 120 px for the result pane.
    EXPECT_GE(pane()->minimumHeight(), 120);
    auto *split = child<QSplitter>("querySplit");
    split->setSizes({ 10, 2000 });
    EXPECT_GE(split->sizes().at(0), 140);
    split->setSizes({ 2000, 10 });
    EXPECT_GE(split->sizes().at(1), 120);

    // Nothing to run: the click changes nothing.
    QTest::mouseClick(child<QToolButton>("runButton"), Qt::LeftButton);
    // The editor is empty, so the click starts no run.
    EXPECT_FALSE(m_model->isRunning());
}

TEST_F(QueryTabViewTest, TheHintIsReadableAtTheWindowsLeastSizesInBothLanguages)
{
    // The hint as the window shows it: a query tab in the browser beside the
    // sidebar, at the window's least size (800 x 500) and a little above it.
    m_app->newQueryTab();
    auto *browser = show(new BrowserView(m_app.get()));
    // Two window sizes, each in two languages, give four measurements of the same label.
    for (const QSize size : { QSize(800, 500), QSize(960, 560) }) {
        m_window->resize(size);
        QCoreApplication::processEvents();
        for (const AppLanguage language : { AppLanguage::En, AppLanguage::Zh }) {
            m_app->setLanguage(language);
            // The short wait lets the relayout that follows the language change finish before the
            // label is measured.
            QTest::qWait(20);
            auto *hint = browser->findChild<QLabel *>(QStringLiteral("emptyHintText"));
            ASSERT_TRUE(hint);
            ASSERT_TRUE(hint->isVisible());
            ASSERT_EQ(m_window->size(), size);
            const QRect room = hint->contentsRect();
            // boundingRect with word wrap gives the rectangle that the wrapped text needs inside
            // the label's contents. If the contents do not contain that rectangle, part of the
            // hint is clipped. The message reports both sizes.
            const QRect needed = QFontMetrics(hint->font()).boundingRect(
                room, int(hint->alignment()) | Qt::TextWordWrap, hint->text());
            EXPECT_TRUE(room.contains(needed))
                << size.width() << "x" << size.height() << " " << hint->text().toStdString() << ": needs "
                << needed.width() << "x" << needed.height() << " at " << needed.y() << ", has " << room.width()
                << "x" << room.height();
        }
    }
}

TEST_F(QueryTabViewTest, TwoResultsShowTheSwitcherAndFollowTheChosenSegment)
{
    // From here on, tests run SQL against a PostgreSQL server, and TVR_REQUIRE_PG guards each one.
    TVR_REQUIRE_PG();
    connectAndShow();
    // Two statements give two results. The last one, #2, is selected after the run, so the second
    // segment is checked.
    typeAndRun(QStringLiteral("select 1 as first_col;\nselect 'b' as second_col, 2 as n"));

    ASSERT_EQ(segments().size(), 2);
    EXPECT_EQ(segments()[0]->text(), QStringLiteral("#1"));
    EXPECT_EQ(segments()[1]->text(), QStringLiteral("#2"));
    EXPECT_TRUE(segments()[1]->isChecked());
    EXPECT_TRUE(shown("resultSwitcher"));
    auto *statement = child<ElidedLabel>("statementText");
    EXPECT_EQ(statement->fullText(), QStringLiteral("select 'b' as second_col, 2 as n"));
    EXPECT_TRUE(statement->toolTip().contains(QStringLiteral("second_col")));
    // The status reads "#selected/count · rows · " with more text after it, so only its start is
    // compared.
    EXPECT_TRUE(status().startsWith(QStringLiteral("#2/2 · 1 row · "))) << status().toStdString();
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Grid);
    EXPECT_TRUE(shown("exportMenu"));

    // Clicking segment #1 sets the model's selectedResultIndex to 0. The statement label and the
    // status then follow the model.
    QTest::mouseClick(segments()[0], Qt::LeftButton);
    EXPECT_EQ(m_model->selectedResultIndex(), 0);
    EXPECT_TRUE(segments()[0]->isChecked());
    EXPECT_EQ(statement->fullText(), QStringLiteral("select 1 as first_col"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("#1/2 · 1 row · "))) << status().toStdString();

    // The export menu exports the result on show, asked at the command.
    auto *exportMenu = child<ExportMenu>("exportMenu");
    const QString path = m_folder.filePath(QStringLiteral("out.csv"));
    QString proposed;
    // The hook replaces the save dialog: it records the name the menu proposes and answers with a
    // path in the test folder.
    exportMenu->chooseFile = [&](const QString &name) {
        proposed = name;
        return path;
    };
    // runExport triggers the CSV action, and the export must report success before the file is
    // read.
    ASSERT_TRUE(test_support::runExport(exportMenu, exportMenu->csvAction()));
    EXPECT_EQ(proposed, QStringLiteral("query_result.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file starts with first_col, so the export wrote the selected result #1, not the last
    // result that ran.
    EXPECT_TRUE(file.readAll().startsWith("first_col"));

    // A write that fails is told, not passed over.
    exportMenu->chooseFile = [&](const QString &) { return m_folder.filePath(QStringLiteral("missing/out.csv")); };
    ASSERT_TRUE(test_support::runExport(exportMenu, exportMenu->csvAction()));
    auto *failure = m_view->findChild<QMessageBox *>(QStringLiteral("exportFailure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_FALSE(failure->text().isEmpty());
}

// The tab hands the menu its result's column types: the file holds the
// grid's forms (with every digit of a timestamp), INSERT text the server's.
TEST_F(QueryTabViewTest, ExportsWriteTheGridsFormsToFilesAndTheServersTextAsInsert)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    // One value each of bool, timestamptz with microseconds, a float8 with a whole value, and a
    // null int.
    typeAndRun(QStringLiteral(
        "select true as flag, timestamptz '2024-03-05 14:07:09.250123+00' as at, 1::float8 as f, null::int as n"));
    auto *exportMenu = child<ExportMenu>("exportMenu");
    exportMenu->chooseFile = [&](const QString &name) { return m_folder.filePath(name); };
    ASSERT_TRUE(test_support::runExport(exportMenu, exportMenu->csvAction()));
    QFile file(m_folder.filePath(QStringLiteral("query_result.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The grid's forms in CSV: true, an ISO timestamp in UTC with all six fraction digits and Z,
    // 1.0 for the float, and an empty field for null.
    EXPECT_EQ(file.readAll(), QByteArray("flag,at,f,n\ntrue,2024-03-05T14:07:09.250123Z,1.0,\n"));

    // The INSERT export goes to the clipboard in the server's text forms: 't' for true, '1' for
    // the float, and NULL unquoted. Column names are double-quoted.
    ASSERT_TRUE(test_support::runExport(exportMenu, exportMenu->insertAction()));
    const QString inserts = QGuiApplication::clipboard()->text();
    // The timestamp is compared only up to its date, since the server renders timestamptz in its
    // session time zone.
    EXPECT_TRUE(inserts.startsWith(QStringLiteral("INSERT INTO my_table (\"flag\", \"at\", \"f\", \"n\") VALUES ('t', "
                                                  "'2024-03-05 ")))
        << inserts.toStdString();
    EXPECT_TRUE(inserts.endsWith(QStringLiteral("', '1', NULL);"))) << inserts.toStdString();
}

TEST_F(QueryTabViewTest, OutcomesOfRunsWithoutRowsOrWithFailures)
{
    TVR_REQUIRE_PG();
    // The setup SQL gives table t one row with id 1.
    connectAndShow(QStringLiteral("CREATE TABLE t (id int); INSERT INTO t VALUES (1)"));

    // A statement without rows.
    typeAndRun(QStringLiteral("update t set id = 2"));
    // An UPDATE returns no rows, so the pane shows StatementExecuted, with no switcher and no
    // export.
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::StatementExecuted);
    EXPECT_EQ(text("statementExecutedText"), QStringLiteral("OK — statement executed"));
    EXPECT_FALSE(shown("resultSwitcher"));
    EXPECT_FALSE(shown("exportMenu"));
    EXPECT_FALSE(shown("errorRow"));

    // A query that finds no rows still describes its columns: they head an
    // empty grid, with "0 rows" and the export menu, like any result.
    typeAndRun(QStringLiteral("select id, id * 2 as twice from t where false"));
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Grid);
    QTableView *table = child<DataGridView>("resultGrid")->tableView();
    ASSERT_EQ(table->model()->columnCount(), 2);
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("twice"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("0 rows"))) << status().toStdString();
    EXPECT_TRUE(shown("exportMenu"));

    // The second of three fails: its error above the first result, no switcher.
    typeAndRun(QStringLiteral("select id from t; select * from missing_table; select 3"));
    EXPECT_TRUE(shown("errorRow"));
    EXPECT_TRUE(text("errorText").startsWith(QStringLiteral("relation \"missing_table\" does not exist")));
    // The error text ends with an arrow line that names the statement that failed.
    EXPECT_TRUE(text("errorText").endsWith(QStringLiteral("\n→ select * from missing_table")));
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Grid);
    EXPECT_FALSE(shown("resultSwitcher"));
    EXPECT_EQ(status(), QStringLiteral("Failed"));
    auto *area = pane()->findChild<QStackedWidget *>();
    ASSERT_TRUE(area);
    // The error row's bottom edge lies at or above the stacked result area's top edge, so the row
    // sits above the result.
    EXPECT_LE(child("errorRow")->geometry().bottom(), area->geometry().top());

    // The only statement fails: the error and nothing else.
    typeAndRun(QStringLiteral("select * from missing_table"));
    EXPECT_TRUE(shown("errorRow"));
    // Nothing means neither a grid nor the hint: the lone error is all that shows.
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Nothing);
    EXPECT_FALSE(shown("emptyHint"));
    EXPECT_FALSE(shown("exportMenu"));

    // A later success takes the error row away.
    typeAndRun(QStringLiteral("select 1"));
    EXPECT_FALSE(shown("errorRow"));
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Grid);
}

TEST_F(QueryTabViewTest, CtrlReturnRunsOnlyTheSelection)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    // The two statements are on separate lines, and the selection will cover only the second.
    const QString sql = QStringLiteral("select 1 as a;\nselect 2 as b");
    QPlainTextEdit *edit = editor()->textEdit();
    edit->setPlainText(sql);
    // Setting the editor's text updates the model's SQL synchronously.
    EXPECT_EQ(m_model->sql(), sql);
    QTextCursor cursor = edit->textCursor();
    // The anchor goes at "select 2" and the position at the end, so the selection is "select 2 as
    // b".
    cursor.setPosition(int(sql.indexOf(QStringLiteral("select 2"))));
    cursor.setPosition(int(sql.size()), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    edit->setFocus();

    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    // The wait requires a finished run that produced results, not just an idle model.
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning() && !m_model->results().isEmpty(); }));
    ASSERT_EQ(m_model->results().size(), 1);
    // The single column b shows that only the selected statement ran.
    EXPECT_EQ(m_model->currentResult()->columns, QStringList{ QStringLiteral("b") });
    EXPECT_FALSE(shown("resultSwitcher"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("1 row · "))) << status().toStdString();
}

// A click on Run while the completion list is open runs: the list closes
// and the click goes on to the button.
TEST_F(QueryTabViewTest, RunClickedWithTheCompletionListOpenRuns)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    // The window is made active and waited for before typing, so keyboard focus and the completion
    // popup belong to it.
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QPlainTextEdit *edit = editor()->textEdit();
    edit->setPlainText(QStringLiteral("select 1 as a "));
    edit->moveCursor(QTextCursor::End);
    edit->setFocus();
    // Typing "f" after "select 1 as a " makes the completer offer FROM.
    QTest::keyClicks(edit, QStringLiteral("f"));
    auto *completer = editor()->findChild<QCompleter *>();
    ASSERT_TRUE(completer->popup()->isVisible()) << "FROM is offered";

    auto *run = child<QToolButton>("runButton");
    const QPoint at = run->mapTo(m_window.get(), run->rect().center());
    // Press and release go to the window handle at the button's window coordinates, not to the
    // button itself. This way they pass through the window while the popup is open, as a real
    // click would.
    QTest::mousePress(m_window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning() && (m_model->error() || !m_model->results().isEmpty()); }));
    EXPECT_FALSE(completer->popup()->isVisible());
    // The statement as typed ran: "f" is not a column alias the server takes.
    ASSERT_TRUE(m_model->error().has_value());
    // The server's message quotes "select 1 as a f", so the completion was not accepted into the
    // text before the run.
    EXPECT_TRUE(m_model->error()->en.contains(QStringLiteral("select 1 as a f"))) << m_model->error()->en.toStdString();
}

TEST_F(QueryTabViewTest, StopShowsTheServersCancelMessage)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    // pg_sleep(30) keeps the statement on the server long enough to cancel it.
    editor()->textEdit()->setPlainText(QStringLiteral("select pg_sleep(30)"));
    QTest::mouseClick(child<QToolButton>("runButton"), Qt::LeftButton);
    EXPECT_TRUE(shown("stopButton"));
    EXPECT_FALSE(shown("runButton"));
    EXPECT_TRUE(shown("runSpinner"));
    EXPECT_EQ(status(), QStringLiteral("Running…"));
    // The pane keeps showing the hint while the statement runs.
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Hint);
    // Let the statement reach the server before cancelling it.
    ASSERT_TRUE(waitUntil([this] {
        // This polls the scratch database's pg_stat_activity until exactly one active backend is
        // running this exact text.
        return m_database->scalar(QStringLiteral("select count(*) from pg_stat_activity where query = "
                                                 "'select pg_sleep(30)' and state = 'active'"))
            == QStringLiteral("1");
    }));

    // The clock measures from the stop click to the end of the run. Anything under 10 s, far short
    // of the 30 s sleep, shows that the cancel ended it.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(child<QToolButton>("stopButton"), Qt::LeftButton);
    // Stop changes nothing at once; the run ends through its failure.
    EXPECT_TRUE(shown("stopButton"));
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }, 10000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(shown("runButton"));
    EXPECT_FALSE(shown("runSpinner"));
    EXPECT_TRUE(shown("errorRow"));
    // Our sentence first, then the server's words.
    EXPECT_TRUE(text("errorText").startsWith(QStringLiteral("You stopped the statement.\n")))
        << text("errorText").toStdString();
    EXPECT_TRUE(text("errorText").contains(QStringLiteral("canceling statement due to user request")))
        << text("errorText").toStdString();
    // The cancelled run produced no result, so only the error shows.
    EXPECT_EQ(pane()->area(), QueryResultPane::Area::Nothing);
}

// Picking a history entry replaces the editor's text as one edit: Ctrl+Z
// brings back what the user had written, Ctrl+Shift+Z the entry again, and
// the model follows the editor each time.
TEST_F(QueryTabViewTest, PickingAHistoryEntryIsOneStepForUndo)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    // Running records "SELECT 'recorded'" in the history.
    typeAndRun(QStringLiteral("SELECT 'recorded'"));
    QPlainTextEdit *text = editor()->textEdit();
    text->setFocus();
    // Select-all followed by typing replaces the text through keystrokes, so each step lands on
    // the editor's undo stack.
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("SELECT 'mine'"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("-- more"));
    const QString mine = QStringLiteral("SELECT 'mine'\n-- more");
    ASSERT_EQ(editor()->text(), mine);

    QTest::mouseClick(child<QToolButton>("historyButton"), Qt::LeftButton);
    auto *popover = m_view->findChild<HistoryPopover *>();
    ASSERT_TRUE(popover);
    // The history list may fill after the popover opens, so the test waits for at least one entry.
    ASSERT_TRUE(waitUntil([&] { return popover->list()->count() > 0; }));
    QListWidgetItem *item = popover->list()->item(0);
    // The click lands at the centre of the first entry's rectangle in the list viewport. Only one
    // statement has run, so that entry is 'recorded'.
    QTest::mouseClick(popover->list()->viewport(), Qt::LeftButton, {}, popover->list()->visualItemRect(item).center());
    EXPECT_EQ(editor()->text(), QStringLiteral("SELECT 'recorded'"));
    EXPECT_EQ(m_model->sql(), QStringLiteral("SELECT 'recorded'"));
    // Focus must be back in the editor for the Ctrl+Z and Ctrl+Shift+Z below to reach it.
    ASSERT_EQ(QApplication::focusWidget(), text);

    // A single undo brings back all of the typed text, so the pick was one undo step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor()->text(), mine);
    EXPECT_EQ(m_model->sql(), mine);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_model->sql(), QStringLiteral("SELECT 'recorded'"));
}

// What the editor holds is what the server gets: a no-break space and a line
// separator pasted into literals arrive as they are; Shift+Return breaks the
// line as Return does.
TEST_F(QueryTabViewTest, PastedSpecialCharactersReachTheServerUnchanged)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    QPlainTextEdit *text = editor()->textEdit();
    text->setFocus();
    // insertPlainText puts the no-break space in without keystrokes, as a paste would.
    text->insertPlainText(QStringLiteral("SELECT 'a\u00a0b' AS v,"));
    // The expected text shows that Shift+Return must put a plain "\n" into the model's SQL.
    QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
    text->insertPlainText(QStringLiteral("'c\u2028d\te' AS w"));
    // The line separator and the tab inside the second literal are kept as typed.
    EXPECT_EQ(m_model->sql(), QStringLiteral("SELECT 'a\u00a0b' AS v,\n'c\u2028d\te' AS w"));
    QTest::mouseClick(child<QToolButton>("runButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !m_model->isRunning(); }));
    ASSERT_FALSE(m_model->error().has_value()) << m_model->error()->en.toStdString();
    ASSERT_EQ(m_model->results().size(), 1);
    const QueryResult &result = m_model->results().first().result;
    // The two cells must come back with exactly the pasted characters.
    EXPECT_EQ(result.rows.value(0, 0), OptionalText(QStringLiteral("a\u00a0b")));
    EXPECT_EQ(result.rows.value(0, 1), OptionalText(QStringLiteral("c\u2028d\te")));
}

// A run of a thousand statements offers its results as a list between a
// previous and a next button instead of a thousand sliver buttons; the arrow
// keys step through it, at the usual size and at the smallest.
TEST_F(QueryTabViewTest, AThousandResultsKeepTheSwitcherUsable)
{
    TVR_REQUIRE_PG();
    connectAndShow();
    QStringList statements;
    // The statements are "SELECT 1 AS n" through "SELECT 1000 AS n", joined with ";\n".
    for (int i = 1; i <= 1000; ++i)
        statements << QStringLiteral("SELECT %1 AS n").arg(i);
    typeAndRun(statements.join(QStringLiteral(";\n")));
    ASSERT_EQ(m_model->results().size(), 1000);
    // A thousand results use the compact form, so no segment buttons exist.
    EXPECT_TRUE(segments().isEmpty());
    auto *switcher = child<ResultSwitcher>("resultSwitcher");
    EXPECT_TRUE(switcher->isCompact());
    auto *picker = child<QComboBox>("resultPicker");
    // At both sizes the picker must be visible and no narrower than its size hint. Its geometry,
    // shifted by its parent's position, must lie inside the switcher.
    for (const QSize size : { QSize(1000, 640), QSize(800, 500) }) {
        SCOPED_TRACE(size.width());
        m_window->resize(size);
        QCoreApplication::processEvents();
        ASSERT_TRUE(picker->isVisible());
        EXPECT_GE(picker->width(), picker->sizeHint().width());
        EXPECT_TRUE(switcher->rect().contains(picker->geometry().translated(picker->parentWidget()->pos())));
    }
    // The last result is selected after the run.
    EXPECT_EQ(picker->currentText(), QStringLiteral("#1000"));

    picker->setFocus();
    // Labels count from 1 and indexes from 0: Up from #1000 selects #999, which is index 998.
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(m_model->selectedResultIndex(), 998);
    EXPECT_TRUE(status().startsWith(QStringLiteral("#999/1000"))) << status().toStdString();
    // Home jumps to the first result, index 0.
    QTest::keyClick(picker, Qt::Key_Home);
    EXPECT_EQ(m_model->selectedResultIndex(), 0);
    EXPECT_EQ(picker->currentText(), QStringLiteral("#1"));
    // Next steps to index 1, and the cell, the statement label and the model all agree on "SELECT
    // 2 AS n".
    QTest::mouseClick(child<QToolButton>("nextResult"), Qt::LeftButton);
    EXPECT_EQ(m_model->selectedResultIndex(), 1);
    EXPECT_EQ(m_model->results().at(1).result.rows.value(0, 0), OptionalText(QStringLiteral("2")));
    EXPECT_EQ(child<ElidedLabel>("statementText")->fullText(), QStringLiteral("SELECT 2 AS n"));
    QTest::mouseClick(child<QToolButton>("previousResult"), Qt::LeftButton);
    EXPECT_EQ(m_model->selectedResultIndex(), 0);
    // At the first result, the previous button is disabled.
    EXPECT_FALSE(child<QToolButton>("previousResult")->isEnabled());
}

// Segments while they fit beside a little of the statement's text, the list
// once they do not; the window's width decides, both ways.
TEST(ResultSwitcherTest, SegmentsGiveWayToTheListWhenTheyDoNotFit)
{
    // A bare switcher with no fixture, shown as its own window and waited for until exposed.
    ResultSwitcher switcher;
    switcher.resize(1200, 40);
    switcher.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&switcher));
    // As the checks show, the arguments are 20 results, the selected index 3, and the statement
    // text.
    switcher.setResults(20, 3, QStringLiteral("SELECT 4"));
    EXPECT_FALSE(switcher.isCompact());
    EXPECT_EQ(switcher.findChildren<QAbstractButton *>(QStringLiteral("resultSegment")).size(), 20);
    // At 400 px the 20 segments no longer fit, so the switcher turns compact and keeps index 3
    // selected.
    switcher.resize(400, 40);
    QCoreApplication::processEvents();
    EXPECT_TRUE(switcher.isCompact());
    EXPECT_EQ(switcher.findChild<QComboBox *>(QStringLiteral("resultPicker"))->currentIndex(), 3);
    switcher.resize(1200, 40);
    QCoreApplication::processEvents();
    EXPECT_FALSE(switcher.isCompact());
    // The switcher's minimum width hint allows it to shrink to 400 px, where it can then go
    // compact.
    EXPECT_LE(switcher.minimumSizeHint().width(), 400);
}
