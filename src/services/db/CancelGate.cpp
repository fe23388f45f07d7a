#include "services/db/CancelGate.h"

#include <libpq-fe.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// The wait before a request is sent again, doubling up to the last.
constexpr std::chrono::milliseconds kFirstResend{100};
constexpr std::chrono::milliseconds kLongestResend{1000};
} // namespace

CancelGate::CancelGate()
    : m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CancelGate::~CancelGate()
{
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

void CancelGate::signal()
{
    if (m_eventFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_eventFd, &one, sizeof one);
}

void CancelGate::drain()
{
    if (m_eventFd < 0)
        return;
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_eventFd, &value, sizeof value);
}

void CancelGate::jobStarted(StatementOwner owner)
{
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_owner = owner;
    m_inStatement = false;
    m_stopRequested = false;
    m_pastCommitPoint = false;
    m_cancelling = false;
    m_resendAt.reset();
}

void CancelGate::jobEnded()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_owner = 0;
    m_inStatement = false;
    m_stopRequested = false;
    m_pastCommitPoint = false;
    m_cancelling = false;
    m_resendAt.reset();
}

bool CancelGate::beginStatement()
{
    std::lock_guard lock(m_mutex);
    if (m_stopRequested)
        return false;
    m_inStatement = true;
    m_cancelling = false;
    return true;
}

void CancelGate::endStatement()
{
    std::lock_guard lock(m_mutex);
    m_inStatement = false;
    m_cancelling = false;
    m_resendAt.reset();
    if (m_requestsInFlight == 0)
        m_stopDeadline.reset();
}

bool CancelGate::passCommitPoint()
{
    std::lock_guard lock(m_mutex);
    if (m_stopRequested)
        return false;
    m_pastCommitPoint = true;
    return true;
}

bool CancelGate::stopRequested()
{
    std::lock_guard lock(m_mutex);
    return m_stopRequested;
}

bool CancelGate::awaitSettled(const std::atomic<bool> &closing)
{
    std::unique_lock lock(m_mutex);
    auto settled = [&] { return m_requestsInFlight == 0 || closing.load(); };
    // Every request is sent under a stop's deadline; should one be on its
    // way without it, it is given the bound from now.
    const Clock::time_point deadline = m_stopDeadline.value_or(Clock::now() + stopBound);
    if (!m_settled.wait_until(lock, deadline, settled))
        return false;
    if (m_requestsInFlight == 0 && !m_inStatement)
        m_stopDeadline.reset();
    return true;
}

void CancelGate::wake()
{
    std::lock_guard lock(m_mutex);
    m_settled.notify_all();
}

std::optional<CancelGate::Clock::time_point> CancelGate::nextDeadline()
{
    std::lock_guard lock(m_mutex);
    if (!m_stopDeadline)
        return std::nullopt;
    return m_resendAt ? std::min(*m_resendAt, *m_stopDeadline) : *m_stopDeadline;
}

CancelGate::Due CancelGate::due(const std::shared_ptr<pg_cancel> &cancel)
{
    drain();
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    if (m_stopDeadline && now >= *m_stopDeadline && (m_inStatement || m_requestsInFlight > 0))
        return Due::Drop;
    if (m_resendAt && now >= *m_resendAt && m_inStatement && m_cancelling && m_requestsInFlight == 0 && cancel) {
        m_resendAt.reset();
        sendRequest(cancel);
    }
    return Due::Nothing;
}

void CancelGate::sendRequest(const std::shared_ptr<pg_cancel> &cancel)
{
    ++m_requestsInFlight;
    // The request opens a short connection of its own; nothing waits for it
    // but the worker's next statement, and that for stopBound at most.
    const std::shared_ptr<CancelGate> self = shared_from_this();
    try {
        std::thread([self, cancel, session = m_session] {
            char error[256];
            PQcancel(cancel.get(), error, int(sizeof error));
            self->requestSettled(session);
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the statement runs on until the bound.
        --m_requestsInFlight;
    }
}

void CancelGate::forgetRequests()
{
    std::lock_guard lock(m_mutex);
    ++m_session;
    m_requestsInFlight = 0;
    m_cancelling = false;
    m_stopDeadline.reset();
    m_resendAt.reset();
    m_settled.notify_all();
}

void CancelGate::requestSettled(quint64 session)
{
    {
        std::lock_guard lock(m_mutex);
        if (session != m_session)
            return;
        --m_requestsInFlight;
        // Carried out and the statement still runs: the request may have
        // found the server idle, before the statement reached it.
        if (m_requestsInFlight == 0 && m_inStatement && m_cancelling) {
            m_resendAt = Clock::now() + m_resendDelay;
            m_resendDelay = std::min<Clock::duration>(m_resendDelay * 2, kLongestResend);
        }
        m_settled.notify_all();
    }
    signal();
}

bool CancelGate::stop(StatementOwner owner, const std::shared_ptr<pg_cancel> &cancel, bool anyOwner)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_pastCommitPoint || (!anyOwner && (owner == 0 || m_owner != owner)))
            return false;
        m_stopRequested = true;
        // Once per statement: a second Stop finds the request on its way,
        // or sent again by the worker.
        if (!m_inStatement || !cancel || m_cancelling)
            return true;
        m_cancelling = true;
        m_stopDeadline = Clock::now() + stopBound;
        m_resendDelay = kFirstResend;
        sendRequest(cancel);
    }
    signal();
    return true;
}
