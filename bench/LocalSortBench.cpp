// Local sort of a custom result's column: one million mixed cells (integers,
// decimals, texts with and without non-ASCII letters, NULLs). The time per
// cell should grow only with log n between 500k and 1M rows (n log n overall);
// benchmark reports the fitted complexity.

#include "services/text/LocalSort.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace {

// A one-column result of n cells, the same for a given n on every run.
ResultRows makeColumn(qsizetype n)
{
    static const char *const words[] = {"apple", "Banana", "cherry", "Zürich", "東京", "a10", "a9", "Ωmega", "delta"};
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<long long> integer(-1000000, 1000000);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::uniform_int_distribution<size_t> word(0, std::size(words) - 1);

    ResultRows rows(1);
    rows.reserve(n, n * 10);
    for (qsizetype i = 0; i < n; ++i) {
        QByteArray cell;
        switch (kind(random)) {
        case 0: // 10% NULL
            rows.appendNull();
            continue;
        case 1:
        case 2:
        case 3: // 30% integers
            cell = QByteArray::number(integer(random));
            break;
        case 4:
        case 5: // 20% decimals
            cell = QByteArray::number(real(random), 'g', 12);
            break;
        default: // 40% texts
            cell = QByteArray(words[word(random)]) + '-' + QByteArray::number(integer(random));
            break;
        }
        rows.appendCell(cell);
    }
    return rows;
}

const ResultRows &column(qsizetype n)
{
    static std::map<qsizetype, ResultRows> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, makeColumn(n)).first;
    return it->second;
}

void BM_LocalSortOrder(benchmark::State &state)
{
    const ResultRows &rows = column(state.range(0));
    const bool ascending = state.range(1) != 0;
    for (auto _ : state) {
        std::vector<qsizetype> order = LocalSort::order(rows, 0, ascending);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Repeated runs with their median, as page faults and other processes make
// single runs of a few hundred milliseconds noisy.
BENCHMARK(BM_LocalSortOrder)
    ->ArgsProduct({{500000, 1000000}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_LocalSortOrder)
    ->ArgsProduct({{500000, 1000000}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
