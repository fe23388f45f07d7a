#pragma once

#include "models/AppSettings.h"
#include "services/db/DatabaseService.h"

// Keeps a database service's connection busy until release() (or the end of
// the object): a statement queued on it waits for an advisory lock that a
// session of its own, on config, holds. Work submitted to that connection
// meanwhile stays in flight however fast the server is, so a test can act
// while it runs and then let it finish. Used on the GUI thread; the
// constructor and release() run the event loop until the server answered.
class ConnectionHold
{
public:
    ConnectionHold(DatabaseService &busy, const ConnectionConfig &config);
    ~ConnectionHold();
    ConnectionHold(const ConnectionHold &) = delete;
    ConnectionHold &operator=(const ConnectionHold &) = delete;

    void release();

private:
    DatabaseService m_holder;
    bool m_held = false;
};
