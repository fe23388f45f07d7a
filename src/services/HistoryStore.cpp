/*
 * Records executed SQL in a local SQLite table and searches it, with every SQLite call made on one
 * worker thread. Public calls wrap their work in jobs pushed onto a mutex-guarded queue. run takes
 * the whole queue at once and runs it, inside one transaction when more than one job waited.
 * search blocks its caller on a packaged task's future until the worker has run it, while insert
 * returns at once.
 */
#include "services/HistoryStore.h"

#include "services/AppPaths.h"

#include <QFile>

#include <sqlite3.h>

#include <cmath>
#include <future>
#include <memory>

namespace {
struct StatementDeleter
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    // A failed prepare may still leave a statement pointer, so it is finalized before returning
    // null; a null handle also gives null.
    if (!db || sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// Binds UTF-8 text up to its first zero character; SQLite copies it.
void bindText(sqlite3_stmt *statement, int index, const QByteArray &utf8)
{
    sqlite3_bind_text(statement, index, utf8.constData(), -1, SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *statement, int column)
{
    // SQL NULL comes back as a null pointer and reads as an empty text; the byte count keeps zero
    // characters inside the text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

double secondsNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
} // namespace

const char *HistoryStore::createTableSQL()
{
    return "CREATE TABLE IF NOT EXISTS history (\n"
           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
           "    ts REAL NOT NULL,\n"
           "    connection TEXT NOT NULL,\n"
           "    sql TEXT NOT NULL,\n"
           "    elapsed_ms REAL NOT NULL,\n"
           "    ok INTEGER NOT NULL\n"
           ")";
}

HistoryStore::HistoryStore(const std::optional<QString> &path)
    : m_path(path ? *path : AppPaths::dataFolder() + QStringLiteral("/history.sqlite"))
{
    sqlite3 *db = nullptr;
    // m_db is stored even when opening fails, so the destructor's sqlite3_close releases whatever
    // handle SQLite returned; jobs then fail at prepare and are dropped.
    const int status = sqlite3_open(QFile::encodeName(m_path).constData(), &db);
    m_db = db;
    if (status == SQLITE_OK) {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        // Another running copy of the application may hold the write lock
        // for a moment; wait for it rather than drop the entry.
        sqlite3_busy_timeout(m_db, 2000);
        // A search scans the table newest first; keeping the pages in memory
        // (up to 32 MB) keeps a search of a large history fast after the first.
        sqlite3_exec(m_db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, createTableSQL(), nullptr, nullptr, nullptr);
    }
    // Started last, after m_db is set, because run and every job read it.
    m_worker = std::thread([this] { run(); });
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the flag under the lock keeps the worker from missing the wake between its check
        // and its wait.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join(); // runs every job still queued
    sqlite3_close(m_db);
}

void HistoryStore::insert(const QString &connectionName, const QString &sql, double elapsedMS, bool ok)
{
    // The texts are converted to UTF-8 now and moved into the job, so the caller's strings are not
    // needed once insert returns.
    enqueue([this, connection = connectionName.toUtf8(), text = sql.toUtf8(), elapsedMS, ok] {
        const Statement statement
            = prepare(m_db, "INSERT INTO history (ts, connection, sql, elapsed_ms, ok) VALUES (?,?,?,?,?)");
        if (!statement)
            return;
        sqlite3_bind_double(statement.get(), 1, secondsNow());
        bindText(statement.get(), 2, connection);
        bindText(statement.get(), 3, text);
        sqlite3_bind_double(statement.get(), 4, elapsedMS);
        sqlite3_bind_int(statement.get(), 5, ok ? 1 : 0);
        sqlite3_step(statement.get());
    });
}

QList<HistoryStore::Entry> HistoryStore::search(const QString &text, int limit)
{
    // Held in a shared_ptr because std::function needs a copyable callable and a packaged task can
    // only be moved.
    auto job = std::make_shared<std::packaged_task<QList<Entry>()>>([this, pattern = text.toUtf8(),
                                                                     filtered = !text.isEmpty(), limit] {
        QList<Entry> out;
        const Statement statement = prepare(
            m_db, filtered ? "SELECT id, ts, connection, sql, elapsed_ms, ok FROM history WHERE sql LIKE ? "
                             "ORDER BY id DESC LIMIT ?"
                           : "SELECT id, ts, connection, sql, elapsed_ms, ok FROM history ORDER BY id DESC LIMIT ?");
        if (!statement)
            return out;
        int next = 1;
        if (filtered)
            bindText(statement.get(), next++, "%" + pattern + "%");
        sqlite3_bind_int(statement.get(), next, limit);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            Entry entry;
            entry.id = sqlite3_column_int64(statement.get(), 0);
            const double ts = sqlite3_column_double(statement.get(), 1);
            // A value written elsewhere that is no time reads as the epoch.
            const bool usable = std::isfinite(ts) && std::abs(ts) < 1e14;
            // E.g. a stored 12.3456 rounds to 12346 ms; NaN, infinity or 1e15 give 0.
            entry.timestamp = QDateTime::fromMSecsSinceEpoch(usable ? qint64(std::llround(ts * 1000.0)) : 0, Qt::UTC);
            entry.connectionName = columnText(statement.get(), 2);
            entry.sql = columnText(statement.get(), 3);
            entry.elapsedMS = sqlite3_column_double(statement.get(), 4);
            // Only exactly 1 counts as success; any other stored integer reads as failed.
            entry.ok = sqlite3_column_int64(statement.get(), 5) == 1;
            out << entry;
        }
        return out;
    });
    std::future<QList<Entry>> answer = job->get_future();
    enqueue([job] { (*job)(); });
    // Blocks until the worker has run the job; called from the worker itself it would wait
    // forever.
    return answer.get();
}

void HistoryStore::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void HistoryStore::run()
{
    for (;;) {
        std::deque<std::function<void()>> jobs;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The wait returns on stopping or on a job, so an empty queue here means stopping;
            // jobs still queued at stop run first.
            if (m_jobs.empty())
                return; // stopping, and everything queued has run
            jobs.swap(m_jobs);
        }
        // Jobs that queued up while the last ones ran share one transaction,
        // so a burst of inserts costs one sync to disk, not one each.
        const bool batch = jobs.size() > 1 && m_db;
        if (batch)
            sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (auto &job : jobs)
            job();
        // If COMMIT fails, the open transaction is rolled back and that batch's inserts are lost.
        if (batch && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}
