#pragma once

#include <QTest>

#include <functional>

namespace test_support {

// Waits (running the event loop) until done() holds or the time is up;
// true when it holds.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMS = 20000)
{
    return QTest::qWaitFor(done, timeoutMS);
}

} // namespace test_support
