#include "services/db/PgConnection.h"

#include "services/db/PgErrors.h"

#include <libpq-fe.h>

#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

struct PgConnection::Worker
{
    Worker() { wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~Worker()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::atomic<bool> closing{false};
    // Set by the session around the libpq calls that poll cannot interrupt.
    std::atomic<bool> blocking{false};
    // Guarded by mutex: the running job (when one runs), and the cancel
    // handle of the session as of the last finished job.
    std::optional<Job> running;
    std::shared_ptr<pg_cancel> cancel;
    std::function<void()> onQueueChange;
    // The server process id of the open session (0: none known).
    std::atomic<qint32> pid{0};
    int wakeFd = -1;
    const std::shared_ptr<CancelGate> gate = std::make_shared<CancelGate>();
};

PgConnection::PgConnection()
    : m_worker(std::make_shared<Worker>())
{
    m_thread = std::thread(&PgConnection::threadMain, m_worker);
}

PgConnection::~PgConnection() { close(); }

void PgConnection::enqueue(Job job)
{
    {
        std::lock_guard lock(m_worker->mutex);
        if (!m_worker->closing.load()) {
            m_worker->queue.push_back(std::move(job));
            m_worker->wake.notify_one();
            if (m_worker->onQueueChange)
                m_worker->onQueueChange();
            return;
        }
    }
    job.run(nullptr);
}

void PgConnection::SessionState::publish(UserSessionSnapshot given)
{
    std::function<void(const UserSessionSnapshot &)> notify;
    {
        std::lock_guard lock(mutex);
        given.serial = snapshot.serial + 1;
        snapshot = given;
        notify = listener;
    }
    if (notify)
        notify(given);
}

UserSessionSnapshot PgConnection::userSnapshot() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->snapshot;
}

void PgConnection::setSnapshotListener(std::function<void(const UserSessionSnapshot &)> listener)
{
    std::lock_guard lock(m_state->mutex);
    m_state->listener = std::move(listener);
}

bool PgConnection::isIdle() const
{
    std::lock_guard lock(m_worker->mutex);
    return m_worker->queue.empty() && !m_worker->running;
}

std::optional<qint32> PgConnection::backendPid() const
{
    const qint32 pid = m_worker->pid.load();
    return pid > 0 ? std::optional<qint32>(pid) : std::nullopt;
}

void PgConnection::close()
{
    Worker &worker = *m_worker;
    std::shared_ptr<pg_cancel> interrupted;
    {
        std::lock_guard lock(worker.mutex);
        if (!worker.closing.exchange(true) && worker.running)
            interrupted = worker.cancel;
        worker.wake.notify_one();
    }
    worker.gate->wake();
    if (interrupted) {
        // The cancel request opens its own short connection and, in this
        // libpq, has no connect timeout: nothing may wait for it (not the
        // caller, not the end of the application).
        try {
            std::thread([interrupted] {
                char error[256];
                PQcancel(interrupted.get(), error, int(sizeof error));
            }).detach();
        } catch (const std::system_error &) {
            // No thread to spare: the statement goes on running on the server
            // until its session ends.
        }
    }
    if (worker.wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(worker.wakeFd, &one, sizeof one);
    }
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
        return;
    // closing is set before blocking is read, and the session sets blocking
    // before it reads closing (both sequentially consistent): either the
    // worker sees closing and never enters the call, or we see it inside.
    if (!worker.blocking.load()) {
        m_thread.join();
        return;
    }
    std::deque<Job> abandoned;
    std::optional<Job> current;
    {
        std::lock_guard lock(worker.mutex);
        abandoned.swap(worker.queue);
        current = worker.running;
    }
    if (current)
        current->abandon(PgErrors::closed());
    for (Job &job : abandoned)
        job.abandon(PgErrors::closed());
    m_thread.detach();
}

void PgConnection::stop(StatementOwner owner)
{
    if (owner == 0)
        return;
    Worker &worker = *m_worker;
    std::deque<Job> stopped;
    {
        // Under the queue's lock: a job the worker has taken is already
        // known to the gate as running (jobStarted() is called under it too).
        std::lock_guard lock(worker.mutex);
        for (auto it = worker.queue.begin(); it != worker.queue.end();) {
            if (it->owner == owner) {
                stopped.push_back(std::move(*it));
                it = worker.queue.erase(it);
            } else {
                ++it;
            }
        }
        if (worker.gate->stop(owner, worker.cancel) && worker.running)
            worker.running->progress->stopAsked.store(true);
    }
    for (Job &job : stopped)
        job.abandon(PgErrors::stopped());
}

void PgConnection::stopRunning()
{
    Worker &worker = *m_worker;
    std::lock_guard lock(worker.mutex);
    if (worker.gate->stop(0, worker.cancel, true) && worker.running)
        worker.running->progress->stopAsked.store(true);
}

std::optional<WorkLabel> PgConnection::waitingBehind(StatementOwner owner) const
{
    if (owner == 0)
        return std::nullopt;
    std::lock_guard lock(m_worker->mutex);
    const std::optional<Job> &running = m_worker->running;
    if (!running || running->owner == owner || running->progress->ended.load())
        return std::nullopt;
    for (const Job &job : m_worker->queue) {
        if (job.owner == owner)
            return running->label;
    }
    return std::nullopt;
}

void PgConnection::setQueueListener(std::function<void()> listener)
{
    std::lock_guard lock(m_worker->mutex);
    m_worker->onQueueChange = std::move(listener);
}

void PgConnection::threadMain(const std::shared_ptr<Worker> &shared)
{
    // The thread's own hold: the state outlives a detached PgConnection.
    const std::shared_ptr<Worker> hold = shared;
    Worker &worker = *hold;
    PgSession session(worker.closing, worker.wakeFd, worker.blocking, *worker.gate);
    session.setBackendListener([&worker](std::shared_ptr<pg_cancel> cancel, qint32 pid) {
        std::lock_guard lock(worker.mutex);
        worker.cancel = std::move(cancel);
        worker.pid.store(pid);
    });
    for (;;) {
        std::function<void(PgSession *)> run;
        {
            std::unique_lock lock(worker.mutex);
            worker.wake.wait(lock, [&] { return worker.closing.load() || !worker.queue.empty(); });
            if (worker.closing.load())
                break;
            worker.running = std::move(worker.queue.front());
            worker.queue.pop_front();
            run = worker.running->run;
            worker.gate->jobStarted(worker.running->owner);
            // Under the lock: close() sets closing under it too, so nothing
            // is told once the connection's owner has closed it.
            if (worker.onQueueChange)
                worker.onQueueChange();
        }
        run(&session);
        worker.gate->jobEnded();
        {
            std::lock_guard lock(worker.mutex);
            worker.running.reset();
            worker.cancel = session.cancelHandle();
        }
    }
    session.finish();
    std::deque<Job> abandoned;
    {
        std::lock_guard lock(worker.mutex);
        abandoned.swap(worker.queue);
    }
    for (Job &job : abandoned)
        job.run(nullptr);
}

void PgConnection::cancelBackend(PgConnectSettings settings, qint32 pid)
{
    // A cancel must not hang on a server that does not answer: the lookup
    // has its deadline here, and the blocking connect honours connect_timeout.
    if (settings.resolveHost(std::chrono::steady_clock::now() + PgConnectSettings::connectTimeout())
        != HostLookup::Status::Resolved)
        return;
    const auto keys = settings.keywords();
    const auto values = settings.values();
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn)
        return;
    PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray sql = "SELECT pg_cancel_backend(" + QByteArray::number(pid) + ")";
        PQclear(PQexec(conn, sql.constData()));
    }
    PQfinish(conn);
}


QFuture<void> PgConnection::cancelBackendDetached(PgConnectSettings settings, qint32 pid)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    try {
        std::thread([promise, settings = std::move(settings), pid] {
            cancelBackend(settings, pid);
            promise->finish();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the cancel is dropped, as any failed cancel.
        promise->finish();
    }
    return future;
}
