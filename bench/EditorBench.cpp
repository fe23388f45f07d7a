// SQL editor: colouring a 1 MB and a 2 MB script (about 25,000 and 50,000
// lines) the first time, then one keystroke in the middle, which must stay
// under 2 ms at both sizes since only the edited line (and the lines whose
// starting state changes) is recoloured. Also how many lines a block comment
// opened or closed recolours, and one completion keystroke over a schema of
// 10,000 tables x 20 columns (under 10 ms).

#include "SampleScript.h"
#include "services/sql/AutocompleteEngine.h"
#include "views/editor/SQLHighlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Counts the lines it colours and the time spent colouring them.
class CountingHighlighter : public SQLHighlighter
{
public:
    using SQLHighlighter::SQLHighlighter;
    qint64 blocks = 0;
    qint64 nanoseconds = 0;

protected:
    void highlightBlock(const QString &text) override
    {
        QElapsedTimer timer;
        timer.start();
        ++blocks;
        SQLHighlighter::highlightBlock(text);
        nanoseconds += timer.nsecsElapsed();
    }
};

struct Editor
{
    std::unique_ptr<QPlainTextEdit> edit = std::make_unique<QPlainTextEdit>();
    CountingHighlighter *highlighter = nullptr;
};

Editor &editorFor(qsizetype megabytes)
{
    static std::map<qsizetype, Editor> editors;
    auto it = editors.find(megabytes);
    if (it == editors.end()) {
        it = editors.emplace(megabytes, Editor{}).first;
        it->second.edit->setPlainText(BenchScript::makeScript(megabytes * 1024 * 1024));
        it->second.highlighter = new CountingHighlighter(it->second.edit->document());
        it->second.highlighter->rehighlight();
    }
    return it->second;
}

void BM_FirstColouring(benchmark::State &state)
{
    Editor &editor = editorFor(state.range(0));
    for (auto _ : state)
        editor.highlighter->rehighlight();
    state.counters["lines"] = double(editor.edit->document()->blockCount());
    state.counters["bytes"] = double(editor.edit->document()->characterCount());
}

// Characters typed one by one in the middle of the script, each timed as a
// keystroke (the document edit, the line's layout and its colouring); the
// colouring's own share is counted apart. The typed text is taken away again
// afterwards, untimed.
void BM_Keystroke(benchmark::State &state)
{
    Editor &editor = editorFor(state.range(0));
    QTextDocument *document = editor.edit->document();
    const QTextBlock middle = document->findBlockByNumber(document->blockCount() / 2);
    QTextCursor cursor(document);
    cursor.setPosition(middle.position() + 7);
    const int start = cursor.position();
    const qint64 blocksBefore = editor.highlighter->blocks;
    const qint64 colouringBefore = editor.highlighter->nanoseconds;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        cursor.insertText(QStringLiteral("x"));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (cursor.position() - start >= 40) {
            state.PauseTiming();
            cursor.setPosition(start, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            state.ResumeTiming();
        }
    }
    const double keys = double(state.iterations());
    state.counters["lines_recoloured_per_key"] = double(editor.highlighter->blocks - blocksBefore) / keys;
    state.counters["colouring_us_per_key"] = double(editor.highlighter->nanoseconds - colouringBefore) / keys / 1e3;
    cursor.setPosition(start, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// Backspace on the script's widest line: Qt's plain-text layout then measures
// every line again to find the new widest one, whatever the highlighter does.
void BM_BackspaceOnWidestLine(benchmark::State &state)
{
    Editor &editor = editorFor(state.range(0));
    QTextDocument *document = editor.edit->document();
    const QTextBlock middle = document->findBlockByNumber(document->blockCount() / 2);
    QTextCursor cursor(document);
    cursor.setPosition(middle.position() + 7);
    QElapsedTimer timer;
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("x"));
        timer.start();
        cursor.deletePreviousChar();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// Lines recoloured by an edit: the state runs on only as far as it changes.
void BM_BlockCommentReach(benchmark::State &state)
{
    Editor &editor = editorFor(2);
    QTextDocument *document = editor.edit->document();
    const QString text = document->toPlainText();
    // Inside the first ten-line comment after the middle, on its second line.
    const qsizetype opener = text.indexOf(QStringLiteral("/* a note"), text.size() / 2);
    const int commentLine = document->findBlock(int(opener)).blockNumber();
    auto reach = [&](int line, int column, const QString &typed) {
        QTextCursor cursor(document);
        cursor.setPosition(document->findBlockByNumber(line).position() + column);
        const qint64 before = editor.highlighter->blocks;
        cursor.insertText(typed);
        const qint64 opened = editor.highlighter->blocks - before;
        cursor.setPosition(cursor.position() - int(typed.size()), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return std::pair{double(opened), double(editor.highlighter->blocks - before - opened)};
    };
    std::pair<double, double> close, open, oneLine;
    for (auto _ : state) {
        close = reach(commentLine + 1, 0, QStringLiteral("*/"));
        oneLine = reach(commentLine + 20, 0, QStringLiteral("/* x */"));
        open = reach(commentLine + 20, 0, QStringLiteral("/*"));
    }
    state.counters["close_inside_comment"] = close.first;
    state.counters["reopen_it"] = close.second;
    state.counters["one_line_comment"] = oneLine.first;
    state.counters["open_unclosed_to_end"] = open.first;
    state.counters["lines_after_edit"] = double(document->blockCount() - commentLine - 20);
}

AutocompleteEngine &bigEngine()
{
    static AutocompleteEngine engine = [] {
        AutocompleteEngine e;
        e.setSchema(BenchScript::bigSchema());
        return e;
    }();
    return engine;
}

void BM_CompletionKeystroke(benchmark::State &state)
{
    AutocompleteEngine &engine = bigEngine();
    const QString text = state.range(0) == 0 ? QStringLiteral("SELECT * FROM table_04242 t WHERE ta")
                                             : QStringLiteral("SELECT * FROM table_04242 t WHERE t.col");
    const qsizetype start = text.size() - (state.range(0) == 0 ? 2 : 3);
    engine.completions(text, start, text.size() - start); // the sets, built once per schema
    qsizetype shown = 0;
    for (auto _ : state) {
        QStringList candidates = engine.completions(text, start, text.size() - start);
        if (candidates.size() > 30)
            candidates.resize(30);
        shown = candidates.size();
        benchmark::DoNotOptimize(candidates.constData());
    }
    state.counters["shown"] = double(shown);
}

void BM_CompletionSetsBuild(benchmark::State &state)
{
    const QList<SchemaGroup> schema = bigEngine().schema;
    const QString text = QStringLiteral("SELECT * FROM table_04242 t WHERE ta");
    for (auto _ : state) {
        AutocompleteEngine engine;
        engine.setSchema(schema);
        benchmark::DoNotOptimize(engine.completions(text, text.size() - 2, 2).size());
    }
}

} // namespace

BENCHMARK(BM_FirstColouring)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Keystroke)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_BackspaceOnWidestLine)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_BlockCommentReach)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompletionKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletionSetsBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
