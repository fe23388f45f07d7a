#pragma once

#include "models/AppSettings.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

// The local query history: one SQLite file ("history.sqlite" in the data
// folder unless a path is given) with one table, `history`, in WAL mode.
//
// The store owns one worker thread and the writing SQLite handle, used only by
// that worker after construction. insert() queues a row and returns at once;
// a burst of queued rows is written in one transaction. search() never waits
// behind that queue: it reads on the calling thread through a second handle
// (WAL readers never wait for the writer) and adds the rows still queued, so
// it sees every insert queued before it, each exactly once. A queued row not
// yet written carries a provisional id, above every written one, in queue
// order. Searches from several threads take turns on the reading handle.
// Destroying the store writes every queued row, then closes the file.
// Failures are dropped silently: a row that cannot be written is lost, a
// failed search answers with the rows read so far (or none).
//
// The file is used only when it is a regular file (or missing: then it is
// created 0600, and its write-ahead log and shared-memory files take that
// mode). A path that is a symbolic link, a device, a pipe, a socket or a
// folder, or whose -wal, -shm or -journal file is one, is refused: nothing
// there is opened, created or changed, history is off for the session and
// openError() says why. The mode of an existing file is narrowed to 0600
// only through the file itself, never through a link, and only for a file
// of the user's own with a single name.
class HistoryStore
{
public:
    // How a recorded statement ended, as the ok column holds it. 1 is the one
    // success: a reader that takes anything else for a failure (as every
    // earlier version did) shows an unknown outcome as failed, never as done.
    enum class Outcome { Failed = 0, Succeeded = 1, Unknown = 2 };

    struct Entry
    {
        qint64 id = 0;
        QDateTime timestamp;
        QString connectionName;
        QString sql;
        double elapsedMS = 0;
        // True exactly for Outcome::Succeeded.
        bool ok = false;
        // A COMMIT cut off before its answer (ok is false): the server may
        // have committed or not.
        bool outcomeUnknown = false;

        bool operator==(const Entry &other) const = default;
    };

    // Opens the default file (creating the data folder) when no path is given;
    // a given path is used unchanged. Creates the table when missing.
    explicit HistoryStore(const std::optional<QString> &path = std::nullopt);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    QString filePath() const { return m_path; }
    // Why the history is off for this session (the file was refused or could
    // not be opened); none when it is in use.
    const std::optional<InterfaceText> &openError() const { return m_openError; }

    // Queues one row, timed now. The SQL is kept whole, U+0000 included.
    void insert(const QString &connectionName, const QString &sql, double elapsedMS, Outcome outcome);
    void insert(const QString &connectionName, const QString &sql, double elapsedMS, bool ok)
    {
        insert(connectionName, sql, elapsedMS, ok ? Outcome::Succeeded : Outcome::Failed);
    }
    void record(const QString &connectionName, const QString &sql, double elapsedMS, Outcome outcome)
    {
        insert(connectionName, sql, elapsedMS, outcome);
    }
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
    // One queued row; shared with searches that took it while it was queued.
    struct Queued
    {
        Entry entry;
        // Set by the worker under m_mutex once its transaction ended.
        bool finished = false;
        qint64 writtenId = 0; // 0 when the row could not be written
        // The id the row was inserted under, set under m_mutex just before
        // its transaction commits: a search whose snapshot already reaches
        // this id sees the row in the table and must not count it again.
        qint64 committingId = 0;
    };

    void run();
    void write(const std::deque<std::shared_ptr<Queued>> &rows);
    QList<Entry> readWritten(const QString &text, int limit, qint64 *newestId);

    // Opens the file, or says why not.
    std::optional<InterfaceText> open();

    QString m_path;
    std::optional<InterfaceText> m_openError;
    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Rows handed to insert() whose transaction has not ended, in queue order;
    // m_jobs holds those the worker has not taken yet.
    std::deque<std::shared_ptr<Queued>> m_queued;
    std::deque<std::shared_ptr<Queued>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;

    std::mutex m_readMutex;
    // Null when the file could not be opened or the table not created.
    sqlite3 *m_reader = nullptr;
};
