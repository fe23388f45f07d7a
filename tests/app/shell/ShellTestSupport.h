#pragma once

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Spins the event loop until done() holds or the time runs out; returns done().
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
    return done();
}

// Points the user's config and data folders into a fresh temporary folder and
// keeps update checks off the network for the test's life.
class TemporaryHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("TVR_SKIP_UPDATE_CHECK", "1");
    }
    void TearDown() override { qunsetenv("TVR_SKIP_UPDATE_CHECK"); }

    QTemporaryDir m_home;
};
