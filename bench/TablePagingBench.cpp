// Paging a 1,000,000-row table with a key, on the server named by
// TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER (start one with
// scripts/pg-cluster.sh):
// - the query of page 2,000 (a seek from the last loaded row) against the
//   query of page 1, with the LIMIT/OFFSET query of page 2,000 beside it;
// - appending page 2,000 to loaded rows holding 999,500 rows against the
//   first append, page 2 (the step a table tab runs for every page it
//   receives; page 1 replaces the rows instead).
// The last line sums it up:
//   page2000_over_page1=<ratio> offset_page2000_over_page1=<ratio> append2000_over_append1=<ratio>

#include "BenchSupport.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "viewmodels/TablePager.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const TableRef kTable{QStringLiteral("public"), QStringLiteral("tvr_bench_paging")};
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
        run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_paging"));
        run(QStringLiteral("CREATE TABLE public.tvr_bench_paging (id int PRIMARY KEY, name text, at timestamptz)"));
        run(QStringLiteral("INSERT INTO public.tvr_bench_paging SELECT g, md5(g::text), "
                           "'2024-01-01'::timestamptz + g * interval '1.000123 s' FROM generate_series(1, %1) g")
                .arg(kRows));
        run(QStringLiteral("ANALYZE public.tvr_bench_paging"));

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    try {
        run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_paging"));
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
    return 0;
}
