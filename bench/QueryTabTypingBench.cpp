// Typing into a large script in the real query tab: the browser (sidebar, tab
// bar and the query tab's screen) in a 1100 x 700 window, holding the editor
// benchmark's multi-statement script at 1 MB and 2 MB. Keys go where the
// window would send them (to the completion list while it is open, which
// hands them on to the editor), and each keystroke is timed from the key
// press to the window having painted its result.
//
// Per size, rounds of six keystrokes at the start of a line in the middle of
// the script: a letter (which asks for completion), Backspace, a digit,
// Backspace, Return, Backspace; then a letter and Backspace at the end of the
// script's widest line. The schema is a small shop database. Then
// completion at 10,000 tables x 20 columns: letters typed in the middle of
// the 2 MB script, each timed with its completion list.
//
// The window carries the Edit menu's commands (EditCommands), as the main
// window does. On a real display (QT_QPA_PLATFORM=xcb) another process of
// this benchmark owns the clipboard, so that whatever asks the clipboard
// waits for its owner as it would on a desktop.
//
// A bare QPlainTextEdit with the same 2 MB text and the same keys runs side by
// side as the reference (Qt's own cost for the edit, layout and paint), so a
// loaded machine shows in both figures. The last lines sum it up:
//   keystroke_1mb_ms=<median> keystroke_2mb_ms=<median> keystroke_worst_ms=<max>
//   completion_2mb_ms=<median> keystroke_2mb_vs_bare=<ratio>
//   widest_line_backspace_2mb_ms=<median>

#include "SampleScript.h"
#include "services/stores/ConnectionStore.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "views/common/EditCommands.h"
#include "views/shell/BrowserView.h"
#include "views/editor/SQLEditorView.h"
#include "views/querytab/QueryTabView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUpRounds = 3;
constexpr int kRounds = 40;

struct Samples
{
    std::vector<double> ms;

    void add(double value) { ms.push_back(value); }
    double median() const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

ColumnInfo column(const QString &name, const char *type = "text")
{
    return ColumnInfo{name, QString::fromLatin1(type)};
}

QList<SchemaGroup> shopSchema()
{
    TableInfo users;
    users.ref = {QStringLiteral("public"), QStringLiteral("users")};
    users.columns = {column(QStringLiteral("id"), "integer"), column(QStringLiteral("user_name")),
                     column(QStringLiteral("email"))};
    TableInfo orders;
    orders.ref = {QStringLiteral("public"), QStringLiteral("orders")};
    orders.columns = {column(QStringLiteral("id"), "integer"), column(QStringLiteral("user_id"), "integer"),
                      column(QStringLiteral("total"), "numeric"), column(QStringLiteral("note"))};
    return {SchemaGroup{QStringLiteral("public"), {users, orders}}};
}

// One key press and release where the window would deliver it, then the
// events it caused, painting included; returns the milliseconds taken.
double timedKey(QWidget *editor, Qt::Key key, char text)
{
    QElapsedTimer clock;
    clock.start();
    QWidget *target = QApplication::activePopupWidget();
    if (!target)
        target = editor;
    if (text)
        QTest::keyClick(target, text);
    else
        QTest::keyClick(target, key);
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The start of a line that begins a SELECT, near the middle of the text.
int middleLineStart(QTextDocument *document)
{
    for (QTextBlock block = document->findBlockByNumber(document->blockCount() / 2); block.isValid();
         block = block.next()) {
        if (block.text().startsWith(QLatin1String("SELECT id")))
            return block.position();
    }
    return 0;
}

// Rounds of letter, Backspace, digit, Backspace, Return, Backspace at the
// start of a middle line; the text is as it was after each round.
void typeRounds(QPlainTextEdit *edit, Samples &all, std::map<std::string, Samples> *byKind)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(middleLineStart(edit->document()));
    edit->setTextCursor(cursor);
    edit->centerCursor();
    QCoreApplication::processEvents();
    const QString before = edit->document()->findBlock(cursor.position()).text();
    struct Key
    {
        const char *kind;
        Qt::Key key;
        char text;
    };
    const Key keys[] = {
        {"letter", Qt::Key_X, 'x'},        {"backspace", Qt::Key_Backspace, 0}, {"digit", Qt::Key_7, '7'},
        {"backspace", Qt::Key_Backspace, 0}, {"return", Qt::Key_Return, 0},    {"backspace", Qt::Key_Backspace, 0},
    };
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        for (const Key &key : keys) {
            const double ms = timedKey(edit, key.key, key.text);
            if (round < kWarmUpRounds)
                continue;
            all.add(ms);
            if (byKind)
                (*byKind)[key.kind].add(ms);
        }
    }
    if (edit->textCursor().block().text() != before)
        std::fprintf(stderr, "warning: the typed keys did not leave the line as it was\n");
}

// A letter typed at the end of the script's first longest line, then
// Backspace: the line is then the widest and shrinks again, which makes
// Qt's plain-text layout look at every line for the new widest one.
void typeOnWidestLine(QPlainTextEdit *edit, Samples &all, std::map<std::string, Samples> &byKind)
{
    QTextBlock widest = edit->document()->firstBlock();
    for (QTextBlock block = widest; block.isValid(); block = block.next()) {
        if (block.length() > widest.length())
            widest = block;
    }
    QTextCursor cursor(widest);
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit->setTextCursor(cursor);
    edit->centerCursor();
    QCoreApplication::processEvents();
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        const double letter = timedKey(edit, Qt::Key_X, 'x');
        const double backspace = timedKey(edit, Qt::Key_Backspace, 0);
        if (round < kWarmUpRounds)
            continue;
        all.add(letter);
        all.add(backspace);
        byKind["widest line: letter"].add(letter);
        byKind["widest line: backspace"].add(backspace);
    }
}

// Letters typed at the start of a middle line, each timed with the
// completion list it brings; Backspace between them, untimed.
void typeCompletions(QPlainTextEdit *edit, Samples &letters, qsizetype &shown)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(middleLineStart(edit->document()));
    edit->setTextCursor(cursor);
    QCoreApplication::processEvents();
    QCompleter *completer = edit->parentWidget()->findChild<QCompleter *>();
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        const double ms = timedKey(edit, Qt::Key_T, 't');
        if (round >= kWarmUpRounds)
            letters.add(ms);
        if (completer)
            shown = completer->completionModel()->rowCount();
        timedKey(edit, Qt::Key_Backspace, 0);
    }
}

// The same keys in the reference editor (a function of its own, so a profile
// can tell the two apart).
[[gnu::noinline]] void typeReferenceRounds(QPlainTextEdit *edit, Samples &all)
{
    typeRounds(edit, all, nullptr);
}

struct Browser
{
    QTemporaryDir folder;
    std::unique_ptr<AppState> app;
    std::unique_ptr<QWidget> window;
    BrowserView *browser = nullptr;

    Browser()
    {
        AppState::Services services;
        services.preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("preferences.json")));
        services.store = std::make_unique<ConnectionStore>(folder.filePath(QStringLiteral("connections.json")));
        services.history = std::make_unique<HistoryStore>(folder.filePath(QStringLiteral("history.sqlite")));
        app = std::make_unique<AppState>(std::move(services));
        window = std::make_unique<QWidget>();
        window->resize(1100, 700);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        browser = new BrowserView(app.get(), window.get());
        layout->addWidget(browser);
        new EditCommands(window.get());
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the window was not exposed; figures include its first paint");
    }

    ~Browser()
    {
        window.reset();
        app.reset();
    }

    // Opens a query tab holding the script; its editor, focused.
    SQLEditorView *openScript(const QString &script)
    {
        app->newQueryTab(script);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        auto *tab = qobject_cast<QueryTabView *>(browser->detail());
        auto *editor = tab ? tab->findChild<SQLEditorView *>(QStringLiteral("queryEditor")) : nullptr;
        if (editor) {
            editor->textEdit()->setFocus();
            QCoreApplication::processEvents();
        }
        return editor;
    }
};

} // namespace

// Owns the clipboard until it is ended.
int holdClipboard(int argc, char **argv)
{
    QApplication application(argc, argv);
    QGuiApplication::clipboard()->setText(QStringLiteral("held by another client"));
    std::puts("holding");
    std::fflush(stdout);
    return application.exec();
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--hold-clipboard")
        return holdClipboard(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says on every popup that it cannot grab the
    // keyboard; the figures are what this prints.
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.startsWith(QLatin1String("This plugin does not support")))
                previous(type, context, message);
        });
    QApplication application(argc, argv);
    const QString loadBefore = loadAverage();
    QProcess owner;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-clipboard")});
        if (!owner.waitForReadyRead(10000))
            std::fputs("warning: no other client holds the clipboard\n", stderr);
        QCoreApplication::processEvents();
    }

    Browser browser;
    std::map<qsizetype, Samples> keystrokes;
    Samples worst;
    double widestBackspace2mb = 0;
    for (qsizetype megabytes : {1, 2}) {
        SQLEditorView *editor = browser.openScript(BenchScript::makeScript(megabytes * 1024 * 1024));
        if (!editor) {
            std::fputs("no query tab editor\n", stderr);
            return 1;
        }
        editor->setSchema(shopSchema());
        std::map<std::string, Samples> byKind;
        typeRounds(editor->textEdit(), keystrokes[megabytes], &byKind);
        typeOnWidestLine(editor->textEdit(), keystrokes[megabytes], byKind);
        for (double ms : keystrokes[megabytes].ms)
            worst.add(ms);
        std::printf("%lld MB (%d lines):", static_cast<long long>(megabytes),
                    editor->textEdit()->document()->blockCount());
        if (megabytes == 2)
            widestBackspace2mb = byKind["widest line: backspace"].median();
        for (const auto &[kind, samples] : byKind)
            std::printf(" %s median %.3f ms worst %.3f ms;", kind.c_str(), samples.median(), samples.worst());
        std::printf("\n");
    }

    // Completion at 10,000 tables in the 2 MB script's tab.
    Samples completion;
    qsizetype shown = 0;
    {
        SQLEditorView *editor = browser.openScript(BenchScript::makeScript(2 * 1024 * 1024));
        editor->setSchema(BenchScript::bigSchema());
        typeCompletions(editor->textEdit(), completion, shown);
        std::printf("completion at 10,000 tables x 20 columns: median %.3f ms worst %.3f ms, %lld shown\n",
                    completion.median(), completion.worst(), static_cast<long long>(shown));
    }

    // The reference: Qt's plain-text editor alone with the same text and keys.
    Samples bare;
    {
        QWidget window;
        window.resize(1100, 700);
        auto *layout = new QVBoxLayout(&window);
        auto *edit = new QPlainTextEdit(&window);
        layout->addWidget(edit);
        edit->setPlainText(BenchScript::makeScript(2 * 1024 * 1024));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the reference window was not exposed");
        edit->setFocus();
        typeReferenceRounds(edit, bare);
        std::printf("bare QPlainTextEdit, 2 MB: median %.3f ms worst %.3f ms\n", bare.median(), bare.worst());
    }

    if (owner.state() != QProcess::NotRunning) {
        owner.terminate();
        owner.waitForFinished(5000);
    }
    std::printf("load average before %s after %s\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("keystroke_1mb_ms=%.3f keystroke_2mb_ms=%.3f keystroke_worst_ms=%.3f completion_2mb_ms=%.3f "
                "keystroke_2mb_vs_bare=%.2f widest_line_backspace_2mb_ms=%.3f\n",
                keystrokes[1].median(), keystrokes[2].median(), worst.worst(), completion.median(),
                bare.median() > 0 ? keystrokes[2].median() / bare.median() : 0.0, widestBackspace2mb);
    return 0;
}
