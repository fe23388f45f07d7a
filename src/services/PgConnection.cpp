/*
 * Runs one libpq session on its own thread, taking jobs from a FIFO guarded by m_mutex and handing
 * each the session, or null once closing has begun. close sets the flag, wakes both the queue wait
 * and the eventfd, cancels a running statement in the background, and joins the thread.
 */
#include "services/PgConnection.h"

#include <libpq-fe.h>

#include <QThreadPool>

#include <sys/eventfd.h>
#include <unistd.h>

PgConnection::PgConnection()
{
    // A failed eventfd leaves -1, and close and the destructor then skip it.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { threadMain(); });
}

PgConnection::~PgConnection()
{
    close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void PgConnection::enqueue(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_closing.load()) {
            m_queue.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    // A job arriving after close is failed at once on the caller's thread, outside the lock.
    job(nullptr);
}

void PgConnection::close()
{
    std::shared_ptr<pg_cancel> interrupted;
    {
        std::lock_guard lock(m_mutex);
        // exchange lets only the first close send a cancel, and only while a job runs; m_cancel is
        // the handle saved after the previous job.
        if (!m_closing.exchange(true) && m_running)
            interrupted = m_cancel;
        m_wake.notify_one();
    }
    if (interrupted) {
        // The cancel request opens its own short connection; it must not hold
        // up the caller, and it needs nothing of this object.
        QThreadPool::globalInstance()->start([interrupted] {
            char error[256];
            PQcancel(interrupted.get(), error, int(sizeof error));
        });
    }
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        // Writing 1 makes the eventfd readable, which the session, given this descriptor, can
        // notice during a wait; the result is ignored.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
    // Not joined from the worker itself, which would wait on its own end.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void PgConnection::threadMain()
{
    PgSession session(m_closing, m_wakeFd);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing.load() || !m_queue.empty(); });
            // Closing takes precedence over queued jobs; they are failed after the session
            // finishes.
            if (m_closing.load())
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_running = true;
        }
        job(&session);
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            m_cancel = session.cancelHandle();
        }
    }
    session.finish();
    std::deque<Job> abandoned;
    {
        std::lock_guard lock(m_mutex);
        abandoned.swap(m_queue);
    }
    for (Job &job : abandoned)
        job(nullptr);
}

void PgConnection::cancelBackend(PgConnectSettings settings, qint32 pid)
{
    // A cancel must not hang on a server that does not answer.
    settings.set("connect_timeout", "10");
    const auto keys = settings.keywords();
    const auto values = settings.values();
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn)
        return;
    // Server notices on this short connection are discarded.
    PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray sql = "SELECT pg_cancel_backend(" + QByteArray::number(pid) + ")";
        PQclear(PQexec(conn, sql.constData()));
    }
    PQfinish(conn);
}

