#include "services/db/CancelGate.h"

#include <libpq-fe.h>

#include <system_error>
#include <thread>

void CancelGate::jobStarted(StatementOwner owner)
{
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_owner = owner;
    m_inStatement = false;
    m_stopRequested = false;
}

void CancelGate::jobEnded()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_owner = 0;
    m_inStatement = false;
    m_stopRequested = false;
}

bool CancelGate::beginStatement()
{
    std::lock_guard lock(m_mutex);
    if (m_stopRequested)
        return false;
    m_inStatement = true;
    return true;
}

void CancelGate::endStatement()
{
    std::lock_guard lock(m_mutex);
    m_inStatement = false;
}

void CancelGate::awaitSettled(const std::atomic<bool> &closing)
{
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [&] { return m_requestsInFlight == 0 || closing.load(); });
}

void CancelGate::wake()
{
    std::lock_guard lock(m_mutex);
    m_settled.notify_all();
}

void CancelGate::requestSettled()
{
    std::lock_guard lock(m_mutex);
    --m_requestsInFlight;
    m_settled.notify_all();
}

bool CancelGate::stop(StatementOwner owner, const std::shared_ptr<pg_cancel> &cancel, bool anyOwner)
{
    std::lock_guard lock(m_mutex);
    if (!m_running || (!anyOwner && (owner == 0 || m_owner != owner)))
        return false;
    m_stopRequested = true;
    if (!m_inStatement || !cancel)
        return true;
    // Once per statement: a second Stop finds the request on its way.
    m_inStatement = false;
    ++m_requestsInFlight;
    // The request opens a short connection of its own; nothing waits for it
    // but the worker's next statement.
    const std::shared_ptr<CancelGate> self = shared_from_this();
    try {
        std::thread([self, cancel] {
            char error[256];
            PQcancel(cancel.get(), error, int(sizeof error));
            self->requestSettled();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the statement runs on, and nothing waits.
        --m_requestsInFlight;
    }
    return true;
}
