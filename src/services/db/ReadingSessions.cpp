/*
 * Keeps PostgreSQL sessions for readings: idle ones in m_ready, the newest at the back, and those
 * handed out by take() as weak pointers in m_inUse. take() moves one from ready to in use and
 * awaits its connection attempt; giveBack() moves it back to ready. setSettings() and the
 * destructor close both kinds of session.
 */
#include "services/db/ReadingSessions.h"

#include "models/TavruneError.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

ReadingSessions::~ReadingSessions() { closeAll(); }

void ReadingSessions::setSettings(std::optional<PgConnectSettings> settings, std::chrono::milliseconds idleBound)
{
    // Closed before the new settings take over; with m_inUse emptied, a session handed out earlier
    // and given back later finds no entry and is closed.
    closeAll();
    m_settings = std::move(settings);
    m_idleBound = idleBound;
}

namespace {
// The ready sessions kept: one for the next reading, one for a reading
// beside it.
constexpr size_t kKeptReady = 2;
} // namespace

void ReadingSessions::closeAll()
{
    for (Ready &ready : m_ready)
        ready.connection->close();
    m_ready.clear();
    for (const std::weak_ptr<PgConnection> &used : m_inUse) {
        if (const std::shared_ptr<PgConnection> connection = used.lock())
            connection->close();
    }
    m_inUse.clear();
}

ReadingSessions::Ready ReadingSessions::open() const
{
    auto connection = std::make_shared<PgConnection>();
    // The settings are copied into the job, so the worker never reads m_settings; callers reach
    // open() only once m_settings is set.
    std::function<bool(PgSession &)> work = [settings = *m_settings, bound = m_idleBound](PgSession &session) {
        session.connect(settings);
        session.setUpForReadings(bound);
        return true;
    };
    return Ready{connection, connection->submit(work)};
}

void ReadingSessions::prepare()
{
    if (m_settings && m_ready.empty())
        m_ready.push_back(open());
}

QCoro::Task<std::shared_ptr<PgConnection>> ReadingSessions::take()
{
    if (!m_settings)
        throw TavruneError::notConnected();
    std::optional<Ready> ready;
    if (m_ready.empty()) {
        ready = open();
    } else {
        ready = std::move(m_ready.back());
        m_ready.pop_back();
    }
    Ready taken = std::move(*ready);
    // Forget sessions that are gone before counting this one in.
    std::erase_if(m_inUse, [](const std::weak_ptr<PgConnection> &used) { return used.expired(); });
    m_inUse.push_back(taken.connection);
    // The next reading finds one ready.
    prepare();
    // A session that was given back has no attempt left, so it is returned without waiting.
    if (taken.attempt) {
        const auto outcome = co_await *taken.attempt;
        if (outcome->error) {
            // The failed session is closed, and its m_inUse entry stays until the session is
            // released.
            taken.connection->close();
            throw *outcome->error;
        }
    }
    co_return taken.connection;
}

void ReadingSessions::giveBack(std::shared_ptr<PgConnection> session)
{
    const auto used = std::find_if(m_inUse.begin(), m_inUse.end(), [&](const std::weak_ptr<PgConnection> &entry) {
        return entry.lock() == session;
    });
    if (used == m_inUse.end()) {
        // Of an earlier connection, already closed with it.
        session->close();
        return;
    }
    m_inUse.erase(used);
    m_ready.push_back(Ready{std::move(session), std::nullopt});
    // With two kept ready, a third given back closes the one at the front, the one used longest
    // ago.
    if (m_ready.size() > kKeptReady) {
        m_ready.front().connection->close();
        m_ready.erase(m_ready.begin());
    }
}

void ReadingSessions::stop(StatementOwner owner)
{
    for (const std::weak_ptr<PgConnection> &used : m_inUse) {
        if (const std::shared_ptr<PgConnection> connection = used.lock())
            connection->stop(owner);
    }
}

int ReadingSessions::openCount() const
{
    // Sessions in use whose owner has released them are not counted.
    const auto inUse = std::count_if(m_inUse.begin(), m_inUse.end(),
                                     [](const std::weak_ptr<PgConnection> &used) { return !used.expired(); });
    return int(inUse) + int(m_ready.size());
}
