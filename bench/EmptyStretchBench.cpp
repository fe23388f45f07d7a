// The first page of a table without a key whose first 700,000 of 1,000,000
// rows were deleted and vacuumed away, as a table tab reads it unsorted
// (windows of blocks in tuple-id order), against the first page of the same
// rows in a table without that empty stretch, on the server named by
// TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER (start one with
// scripts/pg-cluster.sh). The last line sums it up:
//   first_page_after_empty_stretch_over_dense=<ratio>

#include "BenchSupport.h"
#include "services/db/DatabaseService.h"
#include "services/db/TablePageReader.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

DatabaseService *g_service = nullptr;

QueryResult run(const QString &sql)
{
    return TestTask::run(g_service->execute(sql));
}

using BenchSupport::median;

// The median wall time of a new reading's first page, and its rows.
double firstPage(const QString &table, qsizetype *rows)
{
    const TablePager::Request request{TableRef{QStringLiteral("public"), table}, {}, std::nullopt, {}, {}, 500};
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        TablePageReader reader;
        const LoadedRows none;
        const auto start = std::chrono::steady_clock::now();
        const QueryResult page = TestTask::run(reader.next(*g_service, request, none));
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        *rows = page.rows.rowCount();
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;
    DatabaseService service;
    g_service = &service;
    double stretched = 0;
    double dense = 0;
    qsizetype stretchedRows = 0;
    qsizetype denseRows = 0;
    try {
        TestTask::run(service.connect(BenchSupport::serverConfig(), QString()));
        run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_stretch, public.tvr_bench_dense"));
        run(QStringLiteral("CREATE TABLE public.tvr_bench_stretch AS SELECT g AS x, md5(g::text) AS t "
                           "FROM generate_series(1, 1000000) g"));
        run(QStringLiteral("DELETE FROM public.tvr_bench_stretch WHERE x <= 700000"));
        run(QStringLiteral("VACUUM ANALYZE public.tvr_bench_stretch"));
        run(QStringLiteral("CREATE TABLE public.tvr_bench_dense AS SELECT * FROM public.tvr_bench_stretch"));
        run(QStringLiteral("ANALYZE public.tvr_bench_dense"));
        stretched = firstPage(QStringLiteral("tvr_bench_stretch"), &stretchedRows);
        dense = firstPage(QStringLiteral("tvr_bench_dense"), &denseRows);
        run(QStringLiteral("DROP TABLE public.tvr_bench_stretch, public.tvr_bench_dense"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(DatabaseService::readableMessage(e)));
        return 1;
    }
    service.disconnect();
    std::printf("first_page_ms: after_empty_stretch=%.3f (%lld rows) dense=%.3f (%lld rows)\n", stretched * 1e3,
                static_cast<long long>(stretchedRows), dense * 1e3, static_cast<long long>(denseRows));
    std::printf("first_page_after_empty_stretch_over_dense=%.2f\n", dense > 0 ? stretched / dense : 0.0);
    return 0;
}
