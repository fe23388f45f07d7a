// Searches of the query history over 100,000 entries: a filtered search that
// finds its 200 rows among the newest, a filtered search for a rare text (a
// scan of the whole table), and the unfiltered newest-first page; and a search
// while 1,000 inserts wait in the queue behind another program's write lock
// (target: under 20 ms; printed as search_while_1000_queued_ms=<median>, with
// the worst round beside it).

#include "services/stores/HistoryStore.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>
#include <thread>

namespace {
constexpr int entryCount = 100000;

QString statementText(int i)
{
    if (i % 1000 == 0)
        return QStringLiteral("UPDATE rare_table SET flag = true WHERE id = %1").arg(i);
    return QStringLiteral("SELECT id, name, created_at FROM public.customers WHERE region = 'r%1' "
                          "ORDER BY created_at DESC LIMIT 500")
        .arg(i % 97);
}

// One history file with entryCount typical statements, built once. The rows
// are written in one transaction (the store writes one row per transaction,
// which is right for a few statements a second but slow for a fill).
HistoryStore &filledStore()
{
    static QTemporaryDir dir;
    static std::unique_ptr<HistoryStore> store = [] {
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, HistoryStore::createTableSQL(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO history (ts, connection, sql, elapsed_ms, ok) VALUES (?,?,?,?,?)", -1,
                           &insert, nullptr);
        const QByteArray connection = "postgres@localhost:5432/app";
        for (int i = 0; i < entryCount; ++i) {
            const QByteArray sql = statementText(i).toUtf8();
            sqlite3_bind_double(insert, 1, 1.7e9 + i);
            sqlite3_bind_text(insert, 2, connection.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, sql.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, 1.5 + i % 10);
            sqlite3_bind_int(insert, 5, i % 17 != 0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return std::make_unique<HistoryStore>(path);
    }();
    return *store;
}

void searchCommonText(benchmark::State &state)
{
    HistoryStore &store = filledStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(QStringLiteral("customers"), 200));
}

void searchRareText(benchmark::State &state)
{
    HistoryStore &store = filledStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(QStringLiteral("rare_TABLE"), 200));
}

void searchNoMatch(benchmark::State &state)
{
    HistoryStore &store = filledStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(QStringLiteral("no statement holds this"), 200));
}

// Another copy of the application holds the write lock, so the store's writer
// waits (up to its busy timeout) with 1,000 rows queued; each search must
// answer from the file and the queue without waiting for it. (A text found in
// none of the rows scans the whole table instead: see searchNoMatch.)
void searchWhile1000Queued(benchmark::State &state)
{
    HistoryStore &store = filledStore();
    sqlite3 *other = nullptr;
    sqlite3_open(store.filePath().toUtf8().constData(), &other);
    sqlite3_busy_timeout(other, 10000);
    std::vector<double> times;
    for (auto _ : state) {
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 1000; ++i)
            store.insert(QStringLiteral("bench"), statementText(i + 1), 1, true);
        const auto start = std::chrono::steady_clock::now();
        const QList<HistoryStore::Entry> found = store.search(QStringLiteral("customers"), 200);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        // Let the writer take the lock and write the rows before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (found.size() != 200)
            state.SkipWithError("the queued rows were not found");
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    sqlite3_close(other);
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    state.counters["median_ms"] = median;
    state.counters["worst_ms"] = worst;
    std::printf("search_while_1000_queued_ms=%.2f (median of %zu; worst %.2f)\n", median, times.size(), worst);
}

void newestPage(benchmark::State &state)
{
    HistoryStore &store = filledStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(QString(), 200));
}
} // namespace

BENCHMARK(searchCommonText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(searchRareText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(searchNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(newestPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(searchWhile1000Queued)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

BENCHMARK_MAIN();
