// What keeping generated reads independent of the user's session settings
// costs a table tab's page, on the server named by TVR_TEST_PGHOST,
// TVR_TEST_PGPORT, TVR_TEST_PGUSER (start one with scripts/pg-cluster.sh).
// One page of 500 rows (a seek into a 1,000,000-row table, as page 2,000 is
// read), timed as a table tab reads it:
// - settled: the settings are known and serve as they are (every page after
//   the first while nobody runs anything in a query tab);
// - after a user statement: the first page after a query tab ran something
//   (the settings are read once);
// - user SET: the user set extra_float_digits = 0 (the page runs in a
//   transaction block of its own with its own values);
// - user transaction: the same inside the user's open transaction (values
//   set for the page and put back).
// The last line sums it up as ratios against the settled page:
//   after_user_statement=<r> user_set=<r> user_transaction=<r>

#include "BenchSupport.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "services/db/TablePager.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const TableRef kTable{QStringLiteral("public"), QStringLiteral("tvr_bench_guard")};
constexpr qint64 kRows = 1000000;
constexpr int kSamples = 40;


// Times the page read kSamples times, each after before().
double timePage(DatabaseService &db, const QString &page, const std::function<void()> &before)
{
    std::vector<double> samples;
    for (int i = 0; i < kSamples; ++i) {
        before();
        const auto start = std::chrono::steady_clock::now();
        TestTask::run(db.execute(page, SqlOrigin::Generated));
        samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return BenchSupport::median(samples) * 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;
    DatabaseService db;
    auto user = [&db](const QString &sql) { TestTask::run(db.execute(sql, SqlOrigin::User)); };
    double settled = 0, afterUser = 0, userSet = 0, userTransaction = 0;
    try {
        TestTask::run(db.connect(BenchSupport::serverConfig(), QString()));
        user(QStringLiteral("DROP TABLE IF EXISTS public.tvr_bench_guard"));
        user(QStringLiteral("CREATE TABLE public.tvr_bench_guard (id int PRIMARY KEY, name text, x float8, "
                            "at timestamptz)"));
        user(QStringLiteral("INSERT INTO public.tvr_bench_guard SELECT g, md5(g::text), g / 7.0, "
                            "'2024-01-01'::timestamptz + g * interval '1.000123 s' FROM generate_series(1, %1) g")
                 .arg(kRows));
        user(QStringLiteral("ANALYZE public.tvr_bench_guard"));
        QueryResult last = TestTask::run(
            db.execute(QStringLiteral("SELECT * FROM public.tvr_bench_guard WHERE id = 999500"), SqlOrigin::Generated));
        const QStringList columns = last.columns;
        LoadedRows loaded;
        loaded.assign(std::move(last));
        const QString page =
            TablePager::nextPageSQL({kTable, {}, std::nullopt, {QStringLiteral("id")}, columns, 500}, loaded);

        settled = timePage(db, page, [] {});
        afterUser = timePage(db, page, [&] { user(QStringLiteral("SELECT 1")); });
        user(QStringLiteral("SET extra_float_digits = 0"));
        userSet = timePage(db, page, [] {});
        user(QStringLiteral("BEGIN"));
        user(QStringLiteral("SET LOCAL DateStyle = 'SQL, DMY'"));
        userTransaction = timePage(db, page, [] {});
        user(QStringLiteral("ROLLBACK"));
        user(QStringLiteral("DROP TABLE public.tvr_bench_guard"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(DatabaseService::readableMessage(e)));
        return 1;
    }
    db.disconnect();
    std::printf("settled_ms=%.3f after_user_statement_ms=%.3f user_set_ms=%.3f user_transaction_ms=%.3f\n", settled,
                afterUser, userSet, userTransaction);
    std::printf("after_user_statement=%.2f user_set=%.2f user_transaction=%.2f\n", afterUser / settled,
                userSet / settled, userTransaction / settled);
    return 0;
}
