// Reading a view as a table tab reads it, on the server named by
// TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER (start one with
// scripts/pg-cluster.sh), for a view over 1,000,000 and over 10,000,000 rows
// (TVR_BENCH_VIEW_ROWS, a comma-separated list, sets other sizes):
// - its first page (TablePageReader, a new reading each time) against
//   `SELECT * FROM v LIMIT 500` timed by psql's \timing in one psql session,
//   side by side in the same run; the first reading of all is shown apart
//   (it may wait for a reading session to be opened);
// - the pages deep in the view (the ten down to page 1,000, and to page
//   10,000 of the larger view) against the first ten fetched after the first
//   page (medians);
// - the bytes of temporary files the server wrote for the first pages
//   (pg_stat_database.temp_bytes, read after the readings' sessions ended),
//   beside those of a cursor declared WITH HOLD outside a transaction, as
//   views were read before;
// - the first page of a table with a key, alone and while a view's page
//   takes its time in another tab.
// The last lines sum it up:
//   view_<rows>: first_page_over_psql_limit=<ratio> deep_page_over_first=<ratio> temp_bytes=<n> hold_temp_bytes=<n>
//   keyed_first_page_while_view_reads_over_alone=<ratio>

#include "BenchSupport.h"
#include "services/db/DatabaseService.h"
#include "services/db/ReadingSessions.h"
#include "services/db/TablePageReader.h"
#include "services/sql/SQLBuilder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr qint64 kPageSize = 500;
constexpr int kRepeats = 15;

DatabaseService *g_service = nullptr;

QueryResult run(const QString &sql)
{
    return TestTask::run(g_service->execute(sql));
}

using BenchSupport::median;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TableRef relation(const QString &name) { return TableRef{QStringLiteral("public"), name}; }

TablePager::Request requestFor(const TableRef &table, const QStringList &pk = {},
                               TableKind kind = TableKind::Table)
{
    return TablePager::Request{table, {}, std::nullopt, pk, {}, kPageSize, {}, kind};
}

// Reads the first page with a new reading, as a table tab opening; its wall
// time. The reading ends with the reader.
double firstPage(const TablePager::Request &request)
{
    TablePageReader reader;
    const LoadedRows none;
    const auto start = std::chrono::steady_clock::now();
    const QueryResult page = TestTask::run(reader.next(*g_service, request, none));
    const double seconds = secondsSince(start);
    if (page.rows.rowCount() != kPageSize)
        std::fprintf(stderr, "a first page held %lld rows\n", static_cast<long long>(page.rows.rowCount()));
    return seconds;
}

// The times psql's \timing gives a statement run `count` times in one
// session, the first (a cold backend) left out.
std::vector<double> psqlTimes(const QString &sql, int count)
{
    QStringList args{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("\\timing on")};
    for (int i = 0; i < count + 1; ++i)
        args << QStringLiteral("-c") << sql;
    QProcess psql;
    psql.start(QString::fromStdString(BenchSupport::psqlPath()), args);
    psql.waitForFinished(-1);
    std::vector<double> out;
    static const QRegularExpression time(QStringLiteral("^Time: ([0-9.]+) ms"), QRegularExpression::MultilineOption);
    auto matches = time.globalMatch(QString::fromUtf8(psql.readAllStandardOutput()));
    bool first = true;
    while (matches.hasNext()) {
        const double ms = matches.next().captured(1).toDouble();
        if (!first)
            out.push_back(ms / 1000.0);
        first = false;
    }
    return out;
}

// The sessions of the database besides the service's own; only those doing
// something (running, or inside a transaction) when busyOnly.
int otherSessions(bool busyOnly)
{
    return run(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                              "AND pid <> pg_backend_pid()")
               + (busyOnly ? QStringLiteral(" AND state <> 'idle'") : QString()))
        .rows.value(0, 0)
        .value_or(QString())
        .toInt();
}

// Waits until the reading sessions are as the readings left them: those
// kept ready for the next readings (handing a session back runs after its
// reading's end), idle on the server (the reading's transaction over).
void letReadingsSettle()
{
    if (!BenchSupport::waitFor(
            [] { return g_service->readingSessions().openCount() <= 2 && otherSessions(true) == 0; }, 20000))
        std::fputs("the reading sessions did not settle\n", stderr);
}

qint64 tempBytes()
{
    run(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
    return run(QStringLiteral("SELECT temp_bytes FROM pg_stat_database WHERE datname = current_database()"))
        .rows.value(0, 0)
        .value_or(QString())
        .toLongLong();
}

// The statistics of sessions that ended are in once the server has taken
// them in: the service's own sessions are opened again, so theirs are too. A
// server process hands its statistics over as it exits, before it leaves
// pg_stat_activity (PostgreSQL 15 and later): once no other session of the
// database is listed, they are in.
qint64 tempBytesAfterSessionsEnd(const ConnectionConfig &config)
{
    g_service->disconnect();
    TestTask::run(g_service->connect(config, QString()));
    if (!BenchSupport::waitFor([] { return otherSessions(false) == 0; }, 20000))
        std::fputs("the ended sessions are still listed\n", stderr);
    return tempBytes();
}

struct ViewFigures
{
    qint64 rows = 0;
    double psqlLimit = 0;
    double coldFirstPage = 0;
    double firstPage = 0;
    int deepPage = 0;
    double deepPageTime = 0;
    double firstFetch = 0;
    qint64 readingTempBytes = 0;
    double holdFirstPage = 0;
    qint64 holdTempBytes = 0;
};

ViewFigures measureView(qint64 rows, const ConnectionConfig &config)
{
    ViewFigures out;
    out.rows = rows;
    const QString base = QStringLiteral("tvr_bench_view_base_%1").arg(rows);
    const QString view = QStringLiteral("tvr_bench_view_%1").arg(rows);
    std::fprintf(stderr, "creating %s (%lld rows)...\n", qPrintable(base), static_cast<long long>(rows));
    run(QStringLiteral("DROP VIEW IF EXISTS public.%1").arg(view));
    run(QStringLiteral("DROP TABLE IF EXISTS public.%1").arg(base));
    run(QStringLiteral("CREATE TABLE public.%1 AS SELECT g AS x, md5(g::text) AS t FROM generate_series(1, %2) g")
            .arg(base)
            .arg(rows));
    run(QStringLiteral("ANALYZE public.%1").arg(base));
    run(QStringLiteral("CREATE VIEW public.%1 AS SELECT x, t, length(t) + x % 7 AS m FROM public.%2").arg(view, base));

    const TablePager::Request request = requestFor(relation(view), {}, TableKind::View);
    const qint64 tempBefore = tempBytesAfterSessionsEnd(config);
    out.coldFirstPage = firstPage(request);
    letReadingsSettle();
    std::vector<double> firsts;
    for (int i = 0; i < kRepeats; ++i) {
        firsts.push_back(firstPage(request));
        letReadingsSettle();
    }
    out.firstPage = median(firsts);
    out.psqlLimit = median(psqlTimes(QStringLiteral("SELECT * FROM public.%1 LIMIT 500").arg(view), kRepeats));

    // One reading down to a deep page: the pages fetched first (2 to 11)
    // against the ten down to the deep one.
    out.deepPage = rows >= 10000000 ? 10000 : 1000;
    {
        TablePageReader reader;
        LoadedRows loaded;
        std::vector<double> early;
        std::vector<double> deep;
        for (int p = 1; p <= out.deepPage; ++p) {
            const auto start = std::chrono::steady_clock::now();
            QueryResult page = TestTask::run(reader.next(*g_service, request, loaded));
            const double seconds = secondsSince(start);
            if (p >= 2 && p <= 11)
                early.push_back(seconds);
            if (p > out.deepPage - 10)
                deep.push_back(seconds);
            loaded.append(std::move(page));
        }
        out.firstFetch = median(early);
        out.deepPageTime = median(deep);
    }
    letReadingsSettle();
    out.readingTempBytes = tempBytesAfterSessionsEnd(config) - tempBefore;

    // As views were read before: a cursor WITH HOLD declared outside a
    // transaction, which the server fills with the whole view at once.
    const qint64 holdBefore = tempBytes();
    const auto start = std::chrono::steady_clock::now();
    run(QStringLiteral("DECLARE tvr_bench_hold NO SCROLL CURSOR WITH HOLD FOR SELECT * FROM public.%1").arg(view));
    run(QStringLiteral("FETCH FORWARD 500 FROM tvr_bench_hold"));
    out.holdFirstPage = secondsSince(start);
    run(QStringLiteral("CLOSE tvr_bench_hold"));
    out.holdTempBytes = tempBytesAfterSessionsEnd(config) - holdBefore;

    run(QStringLiteral("DROP VIEW public.%1").arg(view));
    run(QStringLiteral("DROP TABLE public.%1").arg(base));
    return out;
}

// A keyed table's first page, alone and while a view's page is read in
// another tab.
std::pair<double, double> keyedBesideAView()
{
    run(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_view_keyed"));
    run(QStringLiteral("CREATE TABLE public.tvr_bench_view_keyed AS SELECT g AS id, md5(g::text) AS t "
                       "FROM generate_series(1, 100000) g"));
    run(QStringLiteral("ALTER TABLE public.tvr_bench_view_keyed ADD PRIMARY KEY (id)"));
    // Each row after the first page sleeps (a volatile call in the select
    // list runs for every row).
    run(QStringLiteral("CREATE OR REPLACE VIEW public.tvr_bench_view_slow AS SELECT g AS x, "
                       "CASE WHEN g > 500 THEN pg_sleep(0.01)::text END AS s FROM generate_series(1, 100000) g"));
    const TablePager::Request keyed = requestFor(relation(QStringLiteral("tvr_bench_view_keyed")),
                                                 QStringList{QStringLiteral("id")});
    std::vector<double> alone;
    for (int i = 0; i < kRepeats; ++i)
        alone.push_back(firstPage(keyed));

    // The slow view's second page takes some 5 s: the keyed pages are read
    // meanwhile.
    TablePageReader viewReader;
    LoadedRows viewRows;
    const TablePager::Request slow = requestFor(relation(QStringLiteral("tvr_bench_view_slow")), {}, TableKind::View);
    viewRows.append(TestTask::run(viewReader.next(*g_service, slow, viewRows)));
    auto secondPage = viewReader.next(*g_service, slow, viewRows);
    bool viewDone = false;
    // Named: the coroutine refers to the closure, which must outlive it.
    auto watcher = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(secondPage);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the view's page: %s\n", qPrintable(DatabaseService::readableMessage(e)));
        }
        viewDone = true;
    };
    auto watch = watcher();
    // The keyed pages are read while the view's page is on the server.
    if (!BenchSupport::waitFor(
            [] {
                return run(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                          "AND pid <> pg_backend_pid() AND starts_with(query, 'FETCH')"))
                           .rows.value(0, 0)
                       == QStringLiteral("1");
            },
            20000))
        std::fputs("the view's page did not start\n", stderr);
    std::vector<double> during;
    for (int i = 0; i < kRepeats && !viewDone; ++i)
        during.push_back(firstPage(keyed));
    if (viewDone)
        std::fputs("the view's page ended before the keyed pages were read\n", stderr);
    viewReader.release();
    if (!BenchSupport::waitFor([&] { return viewDone; }, 20000))
        std::fputs("the view's page did not end after its reading was released\n", stderr);
    run(QStringLiteral("DROP VIEW public.tvr_bench_view_slow"));
    run(QStringLiteral("DROP TABLE public.tvr_bench_view_keyed"));
    return {median(alone), median(during)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;
    const ConnectionConfig config = BenchSupport::serverConfig();
    BenchSupport::pointPsqlAt(config);
    DatabaseService service;
    g_service = &service;
    try {
        TestTask::run(service.connect(config, QString()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(DatabaseService::readableMessage(e)));
        return 1;
    }

    std::vector<qint64> sizes{1000000, 10000000};
    if (const QString given = qEnvironmentVariable("TVR_BENCH_VIEW_ROWS"); !given.isEmpty()) {
        sizes.clear();
        for (const QString &part : given.split(QLatin1Char(','), Qt::SkipEmptyParts))
            sizes.push_back(part.toLongLong());
    }

    std::vector<ViewFigures> figures;
    std::pair<double, double> keyed;
    try {
        for (qint64 rows : sizes)
            figures.push_back(measureView(rows, config));
        keyed = keyedBesideAView();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(DatabaseService::readableMessage(e)));
        return 1;
    }
    service.disconnect();

    for (const ViewFigures &f : figures) {
        std::printf("view_%lld: psql_limit_500_ms=%.3f first_page_ms=%.3f (first of all %.3f) "
                    "pages_2_to_11_ms=%.3f pages_to_%d_ms=%.3f hold_first_page_ms=%.1f\n",
                    static_cast<long long>(f.rows), f.psqlLimit * 1e3, f.firstPage * 1e3, f.coldFirstPage * 1e3,
                    f.firstFetch * 1e3, f.deepPage, f.deepPageTime * 1e3, f.holdFirstPage * 1e3);
    }
    std::printf("keyed_first_page_ms: alone=%.3f while_view_reads=%.3f\n", keyed.first * 1e3, keyed.second * 1e3);
    for (const ViewFigures &f : figures) {
        std::printf("view_%lld: first_page_over_psql_limit=%.2f deep_page_over_first=%.2f temp_bytes=%lld "
                    "hold_temp_bytes=%lld\n",
                    static_cast<long long>(f.rows), f.psqlLimit > 0 ? f.firstPage / f.psqlLimit : 0.0,
                    f.firstFetch > 0 ? f.deepPageTime / f.firstFetch : 0.0,
                    static_cast<long long>(f.readingTempBytes), static_cast<long long>(f.holdTempBytes));
    }
    std::printf("keyed_first_page_while_view_reads_over_alone=%.2f\n",
                keyed.first > 0 ? keyed.second / keyed.first : 0.0);
    return 0;
}
