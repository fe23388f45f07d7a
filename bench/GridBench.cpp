// The result grid over a 1,000,000 x 5 result held in memory: how long until
// the model is ready and the first screenful is painted (offscreen), how much
// heap the grid adds beside the result, and how long a jump to the last row
// takes to repaint. Prints one summary line after the benchmark table:
// grid_show_ms=... grid_extra_mb=... result_mb=... last_row_paint_ms=...

#include "views/grid/DataGridView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qsizetype rowCount = 1'000'000;

// Cells shaped like a users table: id, name, e-mail, timestamp, amount
// (one NULL in ten).
const ResultRows &result()
{
    static const ResultRows rows = [] {
        ResultRows r(5);
        r.reserve(rowCount, rowCount * 72);
        for (qsizetype i = 0; i < rowCount; ++i) {
            const QByteArray n = QByteArray::number(i + 1);
            r.appendCell(n);
            r.appendCell("user " + n);
            r.appendCell("user" + n + "@example.com");
            r.appendCell(
                "2024-03-" + QByteArray::number(10 + i % 18) + " 12:" + QByteArray::number(10 + i % 50) + ":00+00");
            if (i % 10 == 0)
                r.appendNull();
            else
                r.appendCell(QByteArray::number(double(i % 100000) / 100, 'f', 2));
        }
        return r;
    }();
    return rows;
}

DataGridInputs inputsFor(const ResultRows &rows)
{
    DataGridInputs in;
    in.columns = { QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("created_at"),
        QStringLiteral("amount") };
    in.rowCount = rows.rowCount();
    in.value = [&rows](qsizetype r, int c) { return rows.value(r, c); };
    in.editable = true;
    return in;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double toMB(size_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

struct Figures
{
    std::vector<double> showMs, extraMb, lastRowMs;
};
Figures figures;

void paint(DataGridView &grid, QImage &target)
{
    grid.render(&target);
}

void BM_GridShowAndJump(benchmark::State &state)
{
    const ResultRows &rows = result();
    QImage target(1000, 700, QImage::Format_ARGB32_Premultiplied);
    {
        // Process-wide caches (fonts, style, glyphs) are not the grid's.
        DataGridView warm;
        warm.setInputs(inputsFor(rows));
        warm.resize(target.size());
        warm.show();
        paint(warm, target);
    }
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = heapInUse();
        QElapsedTimer clock;
        clock.start();
        auto grid = std::make_unique<DataGridView>();
        grid->setInputs(inputsFor(rows));
        grid->resize(target.size());
        grid->show();
        paint(*grid, target);
        const double showMs = double(clock.nsecsElapsed()) / 1e6;
        const size_t after = heapInUse();

        clock.restart();
        grid->tableView()->scrollToBottom();
        paint(*grid, target);
        const double lastRowMs = double(clock.nsecsElapsed()) / 1e6;

        // For a look at what was painted: TVR_GRID_BENCH_PNG names a file.
        if (const QString path = qEnvironmentVariable("TVR_GRID_BENCH_PNG"); !path.isEmpty())
            target.save(path);
        figures.showMs.push_back(showMs);
        figures.extraMb.push_back(toMB(after > before ? after - before : 0));
        figures.lastRowMs.push_back(lastRowMs);
        state.SetIterationTime(showMs / 1000);
        grid.reset();
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

BENCHMARK(BM_GridShowAndJump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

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
    std::printf("grid_show_ms=%.2f grid_extra_mb=%.2f result_mb=%.2f last_row_paint_ms=%.2f\n", median(figures.showMs),
        median(figures.extraMb), toMB(result().byteSize()), median(figures.lastRowMs));
    return 0;
}
