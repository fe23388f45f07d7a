// A file export of 1,000,000 loaded rows shaped like the sample table `big`
// (an integer, a 32-letter hex text, a timestamptz), CSV and JSON, held in
// memory, written to a file in a temporary folder.
//
// Side by side in alternating runs, so that both see the same machine load:
// - blocking: the export as it ran before, on the window's thread: every
//   cell asked for one by one as a text and stored again, the whole text
//   made, then written. The window waits for all of it; its parts are timed.
// - menu: ExportMenu's command in an offscreen window: the rows taken as a
//   value, the text made and written on the export's own thread. Timed: the
//   longest the event loop went without running a 5 ms timer, and the wall
//   time until the export ended.
// Prints one summary line per format after the benchmark table (medians):
//   export_<fmt>_1m: blocking_ms=<n> (collect=<n> make=<n> write=<n>)
//   menu_wall_ms=<n> menu_longest_gap_ms=<n> gap_vs_blocking=<r>
//   wall_vs_blocking=<r>

#include "models/ExactText.h"
#include "services/text/Exporter.h"
#include "views/common/ExportMenu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qsizetype kRows = 1'000'000;

const ResultRows &loaded()
{
    static const ResultRows rows = [] {
        ResultRows r(3);
        r.reserve(kRows, kRows * 70);
        for (qsizetype i = 0; i < kRows; ++i) {
            r.appendCell(QByteArray::number(i + 1));
            r.appendCell(QByteArray::number(quint64(i + 1) * 2654435761u, 16).rightJustified(32, '0'));
            r.appendCell("2024-05-01 12:" + QByteArray::number(10 + i % 50) + ":56." + QByteArray::number(100000 + i % 900000)
                + "+00");
        }
        return r;
    }();
    return rows;
}

ExportSource source()
{
    ExportSource s;
    s.columns = { QStringLiteral("id"), QStringLiteral("t"), QStringLiteral("ts") };
    s.typeOids = { 23, 25, 1184 };
    s.rowCount = [] { return loaded().rowCount(); };
    s.rows = [] { return Exporter::Rows(loaded()); };
    s.fileBaseName = QStringLiteral("big");
    return s;
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures
{
    std::vector<double> collect, make, write, blocking, menuWall, menuGap;
};
Figures g_figures[2];

// The export as it ran on the window's thread before: each cell asked for as
// a text through the source's callback and stored again, the whole text
// made, then written whole.
void blockingExport(Exporter::Format format, const QString &path, Figures &figures)
{
    const ResultRows &rows = loaded();
    const std::function<OptionalText(qsizetype, int)> exportValue
        = [&rows](qsizetype row, int column) { return rows.exactText(row, column); };
    const std::function<bool(qsizetype, int)> isServerText = [](qsizetype, int) { return true; };
    QElapsedTimer clock;
    clock.start();
    ResultRows collected(rows.columnCount());
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        for (int c = 0; c < rows.columnCount(); ++c) {
            const OptionalText value = exportValue(r, c);
            if (value)
                collected.appendCell(ExactText::toBytes(*value));
            else
                collected.appendNull();
            benchmark::DoNotOptimize(isServerText(r, c));
        }
    const double collect = msSince(clock);
    clock.restart();
    Exporter::Forms forms;
    forms.columnKinds = { ValueRenderer::Kind::AsSent, ValueRenderer::Kind::AsSent, ValueRenderer::Kind::TimestampTz };
    const QStringList columns = source().columns;
    const QByteArray text = format == Exporter::Format::Csv ? Exporter::csvUtf8(columns, collected, forms)
                                                            : Exporter::jsonUtf8(columns, collected, forms);
    const double make = msSince(clock);
    clock.restart();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        std::fputs("the blocking export could not write its file\n", stderr);
    const double write = msSince(clock);
    figures.collect.push_back(collect);
    figures.make.push_back(make);
    figures.write.push_back(write);
    figures.blocking.push_back(collect + make + write);
}

// ExportMenu's command, in a shown window, until the export has ended.
void menuExport(Exporter::Format format, const QString &path, Figures &figures)
{
    ExportJobs jobs;
    QWidget window;
    auto *menu = new ExportMenu(&jobs, &window);
    menu->setSource(source);
    menu->chooseFile = [&path](const QString &) { return path; };
    window.show();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticks.start();
    bool ended = false;
    QObject::connect(menu, &ExportMenu::exportEnded, [&ended] { ended = true; });
    (format == Exporter::Format::Csv ? menu->csvAction() : menu->jsonAction())->trigger();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double wall = msSince(clock);
    figures.menuWall.push_back(wall);
    figures.menuGap.push_back(double(std::max(longest, clock.elapsed() - last)));
}

void BM_Export(benchmark::State &state)
{
    const auto format = state.range(0) == 0 ? Exporter::Format::Csv : Exporter::Format::Json;
    Figures &figures = g_figures[state.range(0)];
    QTemporaryDir folder;
    const QString path = folder.filePath(format == Exporter::Format::Csv ? QStringLiteral("big.csv")
                                                                         : QStringLiteral("big.json"));
    loaded();
    for (auto _ : state) {
        blockingExport(format, path, figures);
        menuExport(format, path, figures);
        state.SetIterationTime(figures.menuWall.back() / 1000);
    }
}

} // namespace

BENCHMARK(BM_Export)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char *names[] = { "csv", "json" };
    for (int f = 0; f < 2; ++f) {
        const Figures &x = g_figures[f];
        if (x.blocking.empty())
            continue;
        const double blocking = median(x.blocking);
        std::printf("export_%s_1m: blocking_ms=%.0f (collect=%.0f make=%.0f write=%.0f) menu_wall_ms=%.0f "
                    "menu_longest_gap_ms=%.0f gap_vs_blocking=%.3f wall_vs_blocking=%.2f\n",
            names[f], blocking, median(x.collect), median(x.make), median(x.write), median(x.menuWall),
            median(x.menuGap), median(x.menuGap) / blocking, median(x.menuWall) / blocking);
    }
    return 0;
}
