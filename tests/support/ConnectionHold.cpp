#include "support/ConnectionHold.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

// The advisory lock a hold takes; advisory locks are per database, and tests
// that hold a connection each work in a database of their own.
const QString kHoldLock = QStringLiteral("7301");

} // namespace

ConnectionHold::ConnectionHold(DatabaseService &busy, const ConnectionConfig &config)
{
    TestTask::run(m_holder.connect(config, QString()));
    TestTask::run(m_holder.execute(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kHoldLock)));
    m_held = true;
    // Left to run on its own: it ends once the lock is free, and every job
    // queued after it waits behind it.
    busy.execute(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kHoldLock));
}

ConnectionHold::~ConnectionHold()
{
    try {
        release();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "cannot release the connection hold: " << e.what();
    }
    m_holder.disconnect();
}

void ConnectionHold::release()
{
    if (!m_held)
        return;
    m_held = false;
    TestTask::run(m_holder.execute(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kHoldLock)));
}
