#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

// The local query history: one SQLite file ("history.sqlite" in the data
// folder unless a path is given) with one table, `history`.
//
// The store owns one worker thread and the one SQLite handle, used only by
// that worker after construction. insert() queues a job and returns at once;
// search() queues a job and waits for it, so it sees every insert queued
// before it. Destroying the store runs every queued job, then closes the file.
// Failures are dropped silently: a failed insert is lost, a failed search
// answers with the rows read so far (or none).
class HistoryStore
{
public:
    struct Entry
    {
        qint64 id = 0;
        QDateTime timestamp;
        QString connectionName;
        QString sql;
        double elapsedMS = 0;
        bool ok = false;

        bool operator==(const Entry &other) const = default;
    };

    // Opens the default file (creating the data folder) when no path is given;
    // a given path is used unchanged. Creates the table when missing.
    explicit HistoryStore(const std::optional<QString> &path = std::nullopt);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    QString filePath() const { return m_path; }

    // Queues one row; its time is taken when the row is written.
    void insert(const QString &connectionName, const QString &sql, double elapsedMS, bool ok);
    void record(const QString &connectionName, const QString &sql, double elapsedMS, bool ok)
    {
        insert(connectionName, sql, elapsedMS, ok);
    }

    // The newest rows first (highest id), at most limit of them. A non-empty
    // text keeps the rows whose SQL is LIKE "%text%" (not escaped: "%" and "_"
    // are wildcards; ASCII letters match either case).
    QList<Entry> search(const QString &text, int limit);

    // The statement that creates the table, as run.
    static const char *createTableSQL();

private:
    void enqueue(std::function<void()> job);
    void run();

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};
