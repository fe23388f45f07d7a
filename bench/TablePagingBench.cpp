// Paging a 1,000,000-row table with a key, on the server named by
// TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER (start one with
// scripts/pg-cluster.sh):
// - the query of page 2,000 (a seek from the last loaded row) against the
//   query of page 1, with the LIMIT/OFFSET query of page 2,000 beside it;
// - appending page 2,000 to loaded rows holding 999,500 rows against the
//   first append, page 2 (the step a table tab runs for every page it
//   receives; page 1 replaces the rows instead).
// Then the same 1,000,000 rows read to the end page by page as a table tab
// reads them (TablePageReader, each page appended to the loaded rows), from
// the keyed table, a copy of it without a key, and a view over it: page 1,
// page 2,000 and the whole read, each against the keyed table's; and, sorted
// by a column of 100 repeated values, page 1 and page 2 of each. The key-less
// copy's page 2,000 is also timed as one query: LIMIT/OFFSET (as it was read
// before) and its window of blocks with a range scan on tuple ids.
// The last lines sum it up:
//   page2000_over_page1=<ratio> offset_page2000_over_page1=<ratio> append2000_over_append1=<ratio>
//   <relation>_over_keyed: page1=<ratio> page2000=<ratio> to_end=<ratio> sorted_page1=<ratio> sorted_page2=<ratio>

#include "BenchSupport.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "services/db/TablePageReader.h"
#include "services/db/TablePager.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

const TableRef kTable{QStringLiteral("public"), QStringLiteral("tvr_bench_paging")};
const TableRef kKeyless{QStringLiteral("public"), QStringLiteral("tvr_bench_paging_nokey")};
const TableRef kView{QStringLiteral("public"), QStringLiteral("tvr_bench_paging_view")};
constexpr qint64 kPageSize = 500;
constexpr qint64 kRows = 1000000;
constexpr int kPages = int(kRows / kPageSize);

DatabaseService *g_service = nullptr;
QStringList g_columns;
QString g_page1SQL;
QString g_seekSQL;
QString g_offsetSQL;
std::vector<double> g_page1;
std::vector<double> g_seek;
std::vector<double> g_offset;
std::vector<double> g_firstAppend;
std::vector<double> g_lastAppend;

QueryResult run(const QString &sql)
{
    return TestTask::run(g_service->execute(sql));
}

using BenchSupport::median;

void timeQuery(benchmark::State &state, const QString &sql, std::vector<double> &samples)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QueryResult result = run(sql);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
        if (result.rows.rowCount() != kPageSize)
            state.SkipWithError("a page did not hold 500 rows");
    }
}

void BM_Page1(benchmark::State &state)
{
    timeQuery(state, g_page1SQL, g_page1);
}

void BM_Page2000Seek(benchmark::State &state)
{
    timeQuery(state, g_seekSQL, g_seek);
}

void BM_Page2000Offset(benchmark::State &state)
{
    timeQuery(state, g_offsetSQL, g_offset);
}

// Builds loaded rows page by page up to the full table from one real page,
// timing the first append and the append of page 2,000.
void BM_AppendPages(benchmark::State &state)
{
    const QueryResult page = run(g_page1SQL);
    for (auto _ : state) {
        LoadedRows rows;
        double first = 0;
        double last = 0;
        for (int p = 1; p <= kPages; ++p) {
            QueryResult copy = page;
            const auto start = std::chrono::steady_clock::now();
            rows.append(std::move(copy));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Page 1 replaces the rows (a move); page 2 is the first append.
            if (p == 2)
                first = seconds;
            if (p == kPages)
                last = seconds;
        }
        state.SetIterationTime(last);
        g_firstAppend.push_back(first);
        g_lastAppend.push_back(last);
        state.counters["rows"] = double(rows.rowCount());
    }
}

// Per relation: the times of page 1, page 2,000 and the whole read of each
// read to the end, and of page 1 and 2 of each sorted read.
struct ReadTimes
{
    std::vector<double> page1;
    std::vector<double> page2000;
    std::vector<double> toEnd;
    std::vector<double> sortedPage1;
    std::vector<double> sortedPage2;
};
std::map<QString, ReadTimes> g_reads;
QStringList g_relationOrder;
std::vector<double> g_keylessOffset;
// Page 2,000 of the key-less copy as one window of blocks, read with a range
// scan on tuple ids.
QString g_rangedWindowSQL;
std::vector<double> g_rangedWindow;

TablePager::Request requestFor(const TableRef &table, const QStringList &pk, std::optional<SortState> sort)
{
    return TablePager::Request{table, {}, std::move(sort), pk, g_columns, kPageSize};
}

// Reads one page as the table tab does and appends it; its wall time.
double readPage(TablePageReader &reader, const TablePager::Request &request, LoadedRows &rows)
{
    const auto start = std::chrono::steady_clock::now();
    QueryResult page = TestTask::run(reader.next(*g_service, request, rows));
    rows.append(std::move(page));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void readToEnd(benchmark::State &state, const QString &name, const TableRef &table, const QStringList &pk)
{
    ReadTimes &times = g_reads[name];
    for (auto _ : state) {
        TablePageReader reader;
        LoadedRows rows;
        const TablePager::Request request = requestFor(table, pk, std::nullopt);
        double total = 0;
        for (int p = 1;; ++p) {
            const qsizetype before = rows.rowCount();
            const double seconds = readPage(reader, request, rows);
            total += seconds;
            if (p == 1)
                times.page1.push_back(seconds);
            if (p == kPages)
                times.page2000.push_back(seconds);
            if (rows.rowCount() - before < kPageSize)
                break;
        }
        state.SetIterationTime(total);
        times.toEnd.push_back(total);
        if (rows.rowCount() != kRows)
            state.SkipWithError("the read did not give every row");
    }
}

void readSorted(benchmark::State &state, const QString &name, const TableRef &table, const QStringList &pk)
{
    ReadTimes &times = g_reads[name];
    for (auto _ : state) {
        TablePageReader reader;
        LoadedRows rows;
        const TablePager::Request request = requestFor(table, pk, SortState{QStringLiteral("grp"), true});
        const double first = readPage(reader, request, rows);
        const double second = readPage(reader, request, rows);
        state.SetIterationTime(first + second);
        times.sortedPage1.push_back(first);
        times.sortedPage2.push_back(second);
        if (rows.rowCount() != 2 * kPageSize)
            state.SkipWithError("two pages did not hold 1,000 rows");
    }
}

void BM_RangedWindow(benchmark::State &state)
{
    timeQuery(state, g_rangedWindowSQL, g_rangedWindow);
}

void BM_KeylessOffset(benchmark::State &state)
{
    timeQuery(state, SQLBuilder::select(kKeyless, {}, std::nullopt, kPageSize, kRows - kPageSize), g_keylessOffset);
}

double ratio(const std::vector<double> &a, const std::vector<double> &b)
{
    return median(b) > 0 ? median(a) / median(b) : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;

    DatabaseService service;
    try {
        TestTask::run(service.connect(BenchSupport::serverConfig(), QString()));
        g_service = &service;
        run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_paging CASCADE"));
        run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_paging_nokey CASCADE"));
        run(QStringLiteral("CREATE TABLE public.tvr_bench_paging (id int PRIMARY KEY, name text, at timestamptz, "
                           "grp int)"));
        run(QStringLiteral("INSERT INTO public.tvr_bench_paging SELECT g, md5(g::text), "
                           "'2024-01-01'::timestamptz + g * interval '1.000123 s', g % 100 "
                           "FROM generate_series(1, %1) g")
                .arg(kRows));
        run(QStringLiteral("ANALYZE public.tvr_bench_paging"));
        run(QStringLiteral("CREATE TABLE public.tvr_bench_paging_nokey AS SELECT * FROM public.tvr_bench_paging"));
        run(QStringLiteral("VACUUM ANALYZE public.tvr_bench_paging_nokey"));
        run(QStringLiteral("CREATE VIEW public.tvr_bench_paging_view AS SELECT * FROM public.tvr_bench_paging"));

        const QStringList pk{QStringLiteral("id")};
        g_page1SQL = SQLBuilder::selectPage(kTable, {}, std::nullopt, pk, kPageSize, 0);
        g_offsetSQL = SQLBuilder::selectPage(kTable, {}, std::nullopt, pk, kPageSize, kRows - kPageSize);
        // The page after row 999,500, as a table tab holding 1,999 pages asks for it.
        QueryResult lastLoaded = run(QStringLiteral("SELECT * FROM public.tvr_bench_paging WHERE id = %1")
                                         .arg(kRows - kPageSize));
        g_columns = lastLoaded.columns;
        LoadedRows loaded;
        loaded.assign(std::move(lastLoaded));
        const TablePager::Request request{kTable, {}, std::nullopt, pk, g_columns, kPageSize};
        if (!TablePager::canSeek(request, loaded)) {
            std::fputs("the key cannot be sought\n", stderr);
            return 1;
        }
        g_seekSQL = TablePager::nextPageSQL(request, loaded);

        // The window after row 999,500 of the key-less copy, twice as wide as
        // its rows per block say a page needs.
        const QueryResult place = run(QStringLiteral(
            "SELECT t.ctid, ceil(2.0 * %1 * c.relpages / c.reltuples) FROM public.tvr_bench_paging_nokey t, pg_class c "
            "WHERE t.id = %2 AND c.oid = 'public.tvr_bench_paging_nokey'::regclass")
                                          .arg(kPageSize)
                                          .arg(kRows - kPageSize));
        SQLBuilder::TidWindow window;
        window.after = SQLBuilder::TidPosition{place.rows.value(0, 0).value_or(QString()), std::nullopt};
        window.beforeBlock = window.after->block() + place.rows.value(0, 1).value_or(QString()).toLongLong();
        g_rangedWindowSQL = SQLBuilder::selectTidWindow(kKeyless, {}, window, kPageSize);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(DatabaseService::readableMessage(e)));
        return 1;
    }

    benchmark::RegisterBenchmark("page_1", BM_Page1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
    benchmark::RegisterBenchmark("page_2000_seek", BM_Page2000Seek)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    benchmark::RegisterBenchmark("page_2000_offset", BM_Page2000Offset)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("append_page_2000", BM_AppendPages)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("keyless_page_2000_ranged_window", BM_RangedWindow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    benchmark::RegisterBenchmark("keyless_page_2000_offset", BM_KeylessOffset)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    const QStringList pk{QStringLiteral("id")};
    const struct
    {
        QString name;
        TableRef table;
        QStringList pk;
    } relations[] = {{QStringLiteral("keyed"), kTable, pk},
                     {QStringLiteral("keyless"), kKeyless, {}},
                     {QStringLiteral("view"), kView, {}}};
    for (const auto &relation : relations) {
        g_relationOrder.append(relation.name);
        const auto toEnd = [relation](benchmark::State &state) {
            readToEnd(state, relation.name, relation.table, relation.pk);
        };
        const auto sorted = [relation](benchmark::State &state) {
            readSorted(state, relation.name, relation.table, relation.pk);
        };
        benchmark::RegisterBenchmark(("read_to_end_" + relation.name).toStdString().c_str(), toEnd)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("sorted_pages_1_2_" + relation.name).toStdString().c_str(), sorted)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    try {
        run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_paging CASCADE"));
        run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_paging_nokey"));
    } catch (...) {
    }
    service.disconnect();

    const double page1 = median(g_page1);
    std::printf("page1_ms=%.3f page2000_seek_ms=%.3f page2000_offset_ms=%.3f first_append_us=%.1f "
                "append2000_us=%.1f\n",
                page1 * 1e3, median(g_seek) * 1e3, median(g_offset) * 1e3, median(g_firstAppend) * 1e6,
                median(g_lastAppend) * 1e6);
    std::printf("page2000_over_page1=%.2f offset_page2000_over_page1=%.2f append2000_over_append1=%.2f\n",
                page1 > 0 ? median(g_seek) / page1 : 0.0, page1 > 0 ? median(g_offset) / page1 : 0.0,
                median(g_firstAppend) > 0 ? median(g_lastAppend) / median(g_firstAppend) : 0.0);

    std::printf("keyless page 2000: offset_ms=%.3f ranged_window_ms=%.3f\n", median(g_keylessOffset) * 1e3,
                median(g_rangedWindow) * 1e3);
    for (const QString &name : g_relationOrder) {
        const ReadTimes &t = g_reads[name];
        std::printf("%s: page1_ms=%.3f page2000_ms=%.3f to_end_ms=%.1f sorted_page1_ms=%.3f sorted_page2_ms=%.3f\n",
                    qPrintable(name), median(t.page1) * 1e3, median(t.page2000) * 1e3, median(t.toEnd) * 1e3,
                    median(t.sortedPage1) * 1e3, median(t.sortedPage2) * 1e3);
    }
    const ReadTimes &keyed = g_reads[QStringLiteral("keyed")];
    for (const QString &name : g_relationOrder) {
        if (name == QStringLiteral("keyed"))
            continue;
        const ReadTimes &t = g_reads[name];
        std::printf("%s_over_keyed: page1=%.3f page2000=%.3f to_end=%.3f sorted_page1=%.3f sorted_page2=%.3f\n",
                    qPrintable(name), ratio(t.page1, keyed.page1), ratio(t.page2000, keyed.page2000),
                    ratio(t.toEnd, keyed.toEnd), ratio(t.sortedPage1, keyed.sortedPage1),
                    ratio(t.sortedPage2, keyed.sortedPage2));
    }
    return 0;
}
