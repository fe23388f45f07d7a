#include "services/stores/HistoryStore.h"

#include "services/stores/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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
    if (!db || sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// Binds the whole UTF-8 text, a zero character included; SQLite copies it.
void bindText(sqlite3_stmt *statement, int index, const QByteArray &utf8)
{
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// What a file that is not a regular one is, in words.
InterfaceText kindOfFile(mode_t mode)
{
    if (S_ISLNK(mode))
        return { QStringLiteral("a symbolic link"), QStringLiteral("符号链接") };
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return { QStringLiteral("a device"), QStringLiteral("设备文件") };
    if (S_ISFIFO(mode))
        return { QStringLiteral("a pipe"), QStringLiteral("管道") };
    if (S_ISSOCK(mode))
        return { QStringLiteral("a socket"), QStringLiteral("套接字") };
    if (S_ISDIR(mode))
        return { QStringLiteral("a folder"), QStringLiteral("文件夹") };
    return { QStringLiteral("a special file"), QStringLiteral("特殊文件") };
}

InterfaceText notRegular(const QString &path, mode_t mode)
{
    const InterfaceText kind = kindOfFile(mode);
    return { QStringLiteral("History is off: %1 is %2, not a regular file. Nothing there was changed.")
                 .arg(path, kind.en),
        QStringLiteral("历史记录已停用：%1 是%2，不是普通文件。未对其做任何改动。").arg(path, kind.zh) };
}

InterfaceText cannotOpen(const QString &path, const QString &reason)
{
    return { QStringLiteral("History is off: %1 could not be opened (%2).").arg(path, reason),
        QStringLiteral("历史记录已停用：无法打开 %1（%2）。").arg(path, reason) };
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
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
    m_openError = open();
    m_worker = std::thread([this] { run(); });
}

std::optional<InterfaceText> HistoryStore::open()
{
    // The folder is taken as it resolves (a home folder may be a link); the
    // file itself, and the files SQLite keeps beside it, must be regular.
    const QFileInfo info(m_path);
    const QString folder = info.absoluteDir().canonicalPath();
    if (folder.isEmpty())
        return cannotOpen(m_path, systemError(ENOENT));
    const QString file = folder + QLatin1Char('/') + info.fileName();
    const QByteArray fileName = QFile::encodeName(file);
    for (const char *suffix : { "", "-wal", "-shm", "-journal" }) {
        struct stat st {};
        const QByteArray name = fileName + suffix;
        if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return notRegular(QFile::decodeName(name), st.st_mode);
    }

    // A new file is made private from the start; an existing one is narrowed
    // through the file itself, never through a link, and only when it is the
    // user's own with no other name (a hard link would narrow that too).
    int fd = ::open(fileName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(fileName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP)
        return notRegular(file, S_IFLNK);
    if (fd >= 0) {
        struct stat st {};
        const bool statted = ::fstat(fd, &st) == 0;
        if (statted && !S_ISREG(st.st_mode)) {
            ::close(fd);
            return notRegular(file, st.st_mode);
        }
        if (statted && st.st_uid == ::geteuid() && st.st_nlink == 1 && (st.st_mode & 0077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
    }

    sqlite3 *db = nullptr;
    // No link as the last name either, should one have been put there since.
    const int status = sqlite3_open_v2(
        fileName.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    m_db = db;
    if (status != SQLITE_OK)
        return cannotOpen(file, QString::fromUtf8(sqlite3_errstr(status)));
    // Another running copy of the application may hold the write lock
    // for a moment; wait for it rather than drop the entry.
    sqlite3_busy_timeout(m_db, 2000);
    // A search scans the table newest first; keeping the pages in memory
    // (up to 32 MB) keeps a search of a large history fast after the first.
    sqlite3_exec(m_db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    // Readers never wait for the writer in WAL mode, so a search never
    // waits for a transaction of inserts (ours or another copy's). The -wal
    // and -shm files take the database's mode.
    sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (sqlite3_exec(m_db, createTableSQL(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return cannotOpen(file, QString::fromUtf8(sqlite3_errmsg(m_db)));

    sqlite3 *reader = nullptr;
    if (sqlite3_open_v2(fileName.constData(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr)
        != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(reader));
        sqlite3_close(reader);
        return cannotOpen(file, reason);
    }
    m_reader = reader;
    sqlite3_busy_timeout(m_reader, 100);
    sqlite3_exec(m_reader, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    sqlite3_exec(m_reader, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    return std::nullopt;
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join(); // writes every row still queued
    sqlite3_close(m_reader);
    sqlite3_close(m_db);
}

void HistoryStore::insert(const QString &connectionName, const QString &sql, double elapsedMS, Outcome outcome)
{
    // Without a file to read, a row could never be found again: drop it now.
    if (!m_reader)
        return;
    auto row = std::make_shared<Queued>();
    row->entry.timestamp = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
    row->entry.connectionName = connectionName;
    row->entry.sql = sql;
    row->entry.elapsedMS = elapsedMS;
    row->entry.ok = outcome == Outcome::Succeeded;
    row->entry.outcomeUnknown = outcome == Outcome::Unknown;
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(row);
        m_jobs.push_back(std::move(row));
    }
    m_wake.notify_one();
}

QList<HistoryStore::Entry> HistoryStore::search(const QString &text, int limit)
{
    if (limit <= 0)
        return {};
    // The queue is taken before the table is read: a row written in between
    // is then either in what the read sees (id at most newestId) or not, and
    // counted once either way.
    std::vector<std::shared_ptr<Queued>> queued;
    {
        std::lock_guard lock(m_mutex);
        queued.assign(m_queued.begin(), m_queued.end());
    }
    qint64 newestId = 0;
    const QList<Entry> written = readWritten(text, limit, &newestId);

    struct State
    {
        bool finished;
        qint64 writtenId;
        qint64 committingId;
    };
    std::vector<State> states;
    states.reserve(queued.size());
    {
        std::lock_guard lock(m_mutex);
        for (const auto &row : queued)
            states.push_back({row->finished, row->writtenId, row->committingId});
    }

    const QByteArray pattern = "%" + text.toUtf8() + "%";
    QList<Entry> pending;
    qint64 lastId = newestId;
    for (size_t i = 0; i < queued.size(); ++i) {
        qint64 id = 0;
        if (!states[i].finished) {
            // The write holds the database's write lock from its first
            // insert to its commit, so no other row can take an id at or
            // above this one meanwhile: a snapshot that reaches it has
            // seen this row's commit.
            if (states[i].committingId > 0 && states[i].committingId <= newestId)
                continue;
            id = ++lastId;
        } else if (states[i].writtenId > newestId) {
            id = states[i].writtenId;
            lastId = std::max(lastId, id);
        } else {
            continue; // lost, or among the rows read
        }
        const Entry &entry = queued[i]->entry;
        if (!text.isEmpty() && sqlite3_strlike(pattern.constData(), entry.sql.toUtf8().constData(), 0) != 0)
            continue;
        pending.prepend(entry);
        pending.first().id = id;
    }

    QList<Entry> out = pending.mid(0, limit);
    out.append(written.mid(0, limit - out.size()));
    return out;
}

QList<HistoryStore::Entry> HistoryStore::readWritten(const QString &text, int limit, qint64 *newestId)
{
    std::lock_guard lock(m_readMutex);
    QList<Entry> out;
    if (!m_reader)
        return out;
    // One read transaction: the newest id and the rows come from one snapshot.
    sqlite3_exec(m_reader, "BEGIN", nullptr, nullptr, nullptr);
    if (const Statement newest = prepare(m_reader, "SELECT max(id) FROM history");
        newest && sqlite3_step(newest.get()) == SQLITE_ROW) {
        *newestId = sqlite3_column_int64(newest.get(), 0);
    }
    const bool filtered = !text.isEmpty();
    const Statement statement = prepare(
        m_reader, filtered ? "SELECT id, ts, connection, sql, elapsed_ms, ok FROM history WHERE sql LIKE ? "
                             "ORDER BY id DESC LIMIT ?"
                           : "SELECT id, ts, connection, sql, elapsed_ms, ok FROM history ORDER BY id DESC LIMIT ?");
    if (statement) {
        int next = 1;
        if (filtered)
            bindText(statement.get(), next++, "%" + text.toUtf8() + "%");
        sqlite3_bind_int(statement.get(), next, limit);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            Entry entry;
            entry.id = sqlite3_column_int64(statement.get(), 0);
            const double ts = sqlite3_column_double(statement.get(), 1);
            // A value written elsewhere that is no time reads as the epoch.
            const bool usable = std::isfinite(ts) && std::abs(ts) < 1e14;
            entry.timestamp = QDateTime::fromMSecsSinceEpoch(usable ? qint64(std::llround(ts * 1000.0)) : 0, Qt::UTC);
            entry.connectionName = columnText(statement.get(), 2);
            entry.sql = columnText(statement.get(), 3);
            entry.elapsedMS = sqlite3_column_double(statement.get(), 4);
            const qint64 outcome = sqlite3_column_int64(statement.get(), 5);
            entry.ok = outcome == qint64(Outcome::Succeeded);
            entry.outcomeUnknown = outcome == qint64(Outcome::Unknown);
            out << entry;
        }
    }
    sqlite3_exec(m_reader, "COMMIT", nullptr, nullptr, nullptr);
    return out;
}

void HistoryStore::run()
{
    for (;;) {
        std::deque<std::shared_ptr<Queued>> rows;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, and everything queued was written
            rows.swap(m_jobs);
        }
        write(rows);
    }
}

void HistoryStore::write(const std::deque<std::shared_ptr<Queued>> &rows)
{
    // Rows that queued up while the last ones were written share one
    // transaction, so a burst costs one sync to disk, not one each.
    std::vector<qint64> ids(rows.size(), 0);
    bool committed = false;
    if (m_db && sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        const Statement statement
            = prepare(m_db, "INSERT INTO history (ts, connection, sql, elapsed_ms, ok) VALUES (?,?,?,?,?)");
        for (size_t i = 0; statement && i < rows.size(); ++i) {
            const Entry &entry = rows[i]->entry;
            sqlite3_reset(statement.get());
            sqlite3_bind_double(statement.get(), 1, double(entry.timestamp.toMSecsSinceEpoch()) / 1000.0);
            bindText(statement.get(), 2, entry.connectionName.toUtf8());
            bindText(statement.get(), 3, entry.sql.toUtf8());
            sqlite3_bind_double(statement.get(), 4, entry.elapsedMS);
            const Outcome outcome = entry.ok ? Outcome::Succeeded
                : entry.outcomeUnknown    ? Outcome::Unknown
                                          : Outcome::Failed;
            sqlite3_bind_int(statement.get(), 5, int(outcome));
            if (sqlite3_step(statement.get()) == SQLITE_DONE)
                ids[i] = sqlite3_last_insert_rowid(m_db);
        }
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < rows.size(); ++i)
                rows[i]->committingId = ids[i];
        }
        committed = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!committed)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->finished = true;
        rows[i]->writtenId = committed ? ids[i] : 0;
    }
    // The worker takes rows from the front in queue order, so these are the
    // first ones still listed.
    m_queued.erase(m_queued.begin(), m_queued.begin() + qsizetype(rows.size()));
}
