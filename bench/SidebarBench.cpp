// The sidebar over a database of many tables, on the test server
// (TVR_TEST_PGHOST, TVR_TEST_PGPORT, TVR_TEST_PGUSER; start one with
// scripts/pg-cluster.sh). Two databases, of 1,000 and 10,000 tables (one in
// ten in a second schema, one in twenty-five a view), are made once and kept
// for later runs. For each, an application state connected to it:
// - show: a new sidebar (230 x 800, as in the window) over the loaded tree
//   until it is painted, and the heap it holds then;
// - refresh: from the moment the application state publishes a reloaded tree
//   (the catalogue's answer) until the shown sidebar is painted again;
// - filter (10,000 only): one keystroke in the search field (typing "order_001"
//   and erasing it again) until the list is painted.
// The last lines sum it up (medians; wall times stretch on a loaded machine,
// the GUI thread's CPU times much less, so the growth ratio is taken from
// those):
//   load_average=<1, 5, 15 minutes> sidebar_1k_cpu_ms=... sidebar_10k_cpu_ms=... sidebar_filter_10k_cpu_ms=...
//   sidebar_1k_ms=... sidebar_10k_ms=... sidebar_10k_refresh_ms=... sidebar_kb_per_table=... sidebar_10k_over_1k=...
//   sidebar_filter_10k_ms=<median> sidebar_filter_10k_worst_ms=... sidebar_filter_10k_worst_cpu_ms=...

#include "BenchSupport.h"
#include "services/stores/ConnectionStore.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"
#include "services/stores/Preferences.h"
#include "viewmodels/AppState.h"
#include "views/shell/SidebarView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Size
{
    int tables = 0;
    QString database;
    QTemporaryDir folder;
    std::unique_ptr<AppState> app;
    std::vector<double> showMs, showCpuMs, heapKb, refreshMs;
};

std::vector<double> g_filterMs, g_filterCpuMs;

// CPU time of the calling (GUI) thread: beside the wall time, a figure that
// other work on a loaded machine does not stretch.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

using BenchSupport::median;

ConnectionConfig configFor(const QString &database)
{
    ConnectionConfig config = BenchSupport::serverConfig();
    config.database = database;
    return config;
}

// Makes the database of n tables unless a run before left it in place.
bool prepareDatabase(const Size &size)
{
    try {
        DatabaseService admin;
        TestTask::run(admin.connect(configFor(QStringLiteral("postgres")), QString()));
        const QueryResult found = TestTask::run(admin.execute(
            QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(size.database)));
        if (found.rows.rowCount() > 0) {
            DatabaseService probe;
            TestTask::run(probe.connect(configFor(size.database), QString()));
            const QueryResult count = TestTask::run(probe.execute(QStringLiteral(
                "SELECT count(*) FROM information_schema.tables WHERE table_schema IN ('public', 'archive')")));
            probe.disconnect();
            if (count.serverText(0, 0).value_or(QString()).toInt() == size.tables)
                return true;
            TestTask::run(
                admin.execute(QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(size.database)));
        }
        TestTask::run(admin.execute(QStringLiteral("CREATE DATABASE \"%1\"").arg(size.database)));
        admin.disconnect();

        DatabaseService fill;
        TestTask::run(fill.connect(configFor(size.database), QString()));
        TestTask::run(fill.execute(QStringLiteral("CREATE SCHEMA archive")));
        std::fprintf(stderr, "making %d tables in %s…\n", size.tables, qPrintable(size.database));
        // In batches: one transaction holds a lock per table made.
        for (int from = 1; from <= size.tables; from += 500) {
            const int to = std::min(size.tables, from + 499);
            TestTask::run(fill.execute(QStringLiteral(
                "DO $$ DECLARE words text[] := ARRAY['customer', 'order', 'invoice', 'shipment', 'product', "
                "'payment', 'audit_log', 'event']; schema text; name text; BEGIN "
                "FOR i IN %1..%2 LOOP "
                "  schema := CASE WHEN i % 10 = 0 THEN 'archive' ELSE 'public' END; "
                "  name := words[1 + i % 8] || '_' || lpad(i::text, 5, '0'); "
                "  IF i % 25 = 0 THEN "
                "    EXECUTE format('CREATE VIEW %I.%I AS SELECT 1 AS id, ''x''::text AS name', schema, name); "
                "  ELSE "
                "    EXECUTE format('CREATE TABLE %I.%I (id bigint, name text, status text, amount numeric, "
                "      created_at timestamptz, note text)', schema, name); "
                "  END IF; "
                "END LOOP; END $$")
                                                   .arg(from)
                                                   .arg(to)));
        }
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "could not make %s: %s\n", qPrintable(size.database),
            qPrintable(DatabaseService::readableMessage(e)));
        return false;
    }
}

bool connectApp(Size &size)
{
    AppState::Services services;
    services.preferences = std::make_unique<Preferences>(size.folder.filePath(QStringLiteral("prefs.json")));
    services.store = std::make_unique<ConnectionStore>(size.folder.filePath(QStringLiteral("connections.json")));
    services.history = std::make_unique<HistoryStore>(size.folder.filePath(QStringLiteral("history.sqlite")));
    size.app = std::make_unique<AppState>(std::move(services));
    size.app->connect(configFor(size.database), QString());
    BenchSupport::waitFor(
        [&] { return size.app->stage() == AppState::Stage::Browsing && !size.app->schemaLoading(); }, 120000);
    qsizetype count = 0;
    for (const SchemaGroup &group : size.app->schema())
        count += group.tables.size();
    if (count != size.tables)
        std::fprintf(stderr, "%s holds %lld tables, not %d\n", qPrintable(size.database), (long long)count, size.tables);
    return count == size.tables;
}

// The sidebar as the browser holds it: in a column 230 px wide.
struct Shown
{
    std::unique_ptr<QWidget> host;
    SidebarView *sidebar = nullptr;
};

Shown showSidebar(AppState *app)
{
    Shown shown;
    shown.host = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(shown.host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    shown.sidebar = new SidebarView(app, shown.host.get());
    layout->addWidget(shown.sidebar);
    shown.host->resize(230, 800);
    shown.host->show();
    return shown;
}

QImage &target()
{
    static QImage image(230, 800, QImage::Format_ARGB32_Premultiplied);
    return image;
}

void paint(QWidget *widget)
{
    widget->render(&target());
}

void BM_Show(benchmark::State &state, Size *size)
{
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = heapInUse();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        Shown shown = showSidebar(size->app.get());
        paint(shown.host.get());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        size->showCpuMs.push_back(threadCpuMs() - cpuStart);
        const size_t after = heapInUse();
        state.SetIterationTime(ms / 1000);
        size->showMs.push_back(ms);
        size->heapKb.push_back(after > before ? double(after - before) / 1024.0 : 0.0);
        shown.host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_Refresh(benchmark::State &state, Size *size)
{
    Shown shown;
    QElapsedTimer clock;
    for (auto _ : state) {
        state.PauseTiming();
        shown.host.reset();
        // The clock's handler first, then the sidebar's: the clock starts
        // when the state publishes the new tree.
        const QMetaObject::Connection started
            = QObject::connect(size->app.get(), &AppState::schemaChanged, [&clock] { clock.start(); });
        shown = showSidebar(size->app.get());
        paint(shown.host.get());
        state.ResumeTiming();
        size->app->refreshSchema();
        BenchSupport::waitFor([&] { return !size->app->schemaLoading(); }, 60000, 0);
        paint(shown.host.get());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(started);
        state.SetIterationTime(ms / 1000);
        size->refreshMs.push_back(ms);
    }
}

void BM_FilterKeystroke(benchmark::State &state, Size *size)
{
    Shown shown = showSidebar(size->app.get());
    paint(shown.host.get());
    QLineEdit *field = shown.sidebar->searchField();
    const QString typed = QStringLiteral("order_001");
    int step = 0;
    for (auto _ : state) {
        // Type the word, then erase it, one key at a time.
        const int at = step % (2 * int(typed.size()));
        ++step;
        const bool typing = at < typed.size();
        QKeyEvent press(QEvent::KeyPress, typing ? 0 : int(Qt::Key_Backspace), Qt::NoModifier,
            typing ? QString(typed[at]) : QString());
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        QApplication::sendEvent(field, &press);
        paint(shown.host.get());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        g_filterCpuMs.push_back(threadCpuMs() - cpuStart);
        state.SetIterationTime(ms / 1000);
        g_filterMs.push_back(ms);
    }
    // For a look at what was painted: TVR_SIDEBAR_BENCH_PNG names a file.
    if (const QString path = qEnvironmentVariable("TVR_SIDEBAR_BENCH_PNG"); !path.isEmpty()) {
        shown.sidebar->setSearchText(QStringLiteral("order_001"));
        paint(shown.host.get());
        target().save(path);
    }
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TVR_SKIP_UPDATE_CHECK", "1");
    QApplication application(argc, argv);
    if (!BenchSupport::serverNamed())
        return 1;

    Size small, large;
    small.tables = 1000;
    small.database = QStringLiteral("tvr_bench_sidebar_1000");
    large.tables = 10000;
    large.database = QStringLiteral("tvr_bench_sidebar_10000");
    for (Size *size : { &small, &large })
        if (!prepareDatabase(*size) || !connectApp(*size))
            return 1;
    {
        // Process-wide caches (fonts, style, icons) are not the sidebar's.
        Shown warm = showSidebar(small.app.get());
        paint(warm.host.get());
    }

    benchmark::RegisterBenchmark("sidebar_show_1k", BM_Show, &small)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(9);
    benchmark::RegisterBenchmark("sidebar_show_10k", BM_Show, &large)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(9);
    benchmark::RegisterBenchmark("sidebar_refresh_10k", BM_Refresh, &large)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("sidebar_filter_keystroke_10k", BM_FilterKeystroke, &large)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(54);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ms1k = median(small.showMs);
    const double ms10k = median(large.showMs);
    const double cpu1k = median(small.showCpuMs);
    const double cpu10k = median(large.showCpuMs);
    std::printf("sidebar_1k_kb_per_table=%.3f sidebar_1k_heap_kb=%.0f sidebar_10k_heap_kb=%.0f\n",
        median(small.heapKb) / small.tables, median(small.heapKb), median(large.heapKb));
    std::printf("load_average=%s sidebar_1k_cpu_ms=%.2f sidebar_10k_cpu_ms=%.2f sidebar_filter_10k_cpu_ms=%.2f\n",
        qPrintable(loadAverage()), cpu1k, cpu10k, median(g_filterCpuMs));
    std::printf("sidebar_1k_ms=%.2f sidebar_10k_ms=%.2f sidebar_10k_refresh_ms=%.2f sidebar_kb_per_table=%.3f "
                "sidebar_10k_over_1k=%.2f\n",
        ms1k, ms10k, median(large.refreshMs), median(large.heapKb) / large.tables, cpu1k > 0 ? cpu10k / cpu1k : 0.0);
    std::printf("sidebar_filter_10k_ms=%.2f sidebar_filter_10k_worst_ms=%.2f sidebar_filter_10k_worst_cpu_ms=%.2f\n",
        median(g_filterMs), g_filterMs.empty() ? 0.0 : *std::max_element(g_filterMs.begin(), g_filterMs.end()),
        g_filterCpuMs.empty() ? 0.0 : *std::max_element(g_filterCpuMs.begin(), g_filterCpuMs.end()));

    for (Size *size : { &small, &large }) {
        size->app->disconnect();
        size->app.reset();
    }
    return 0;
}
