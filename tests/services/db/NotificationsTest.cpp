#include "DbTestSupport.h"

#include <QFile>

namespace {

// The resident size of this process in kB, from /proc/self/status.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

using NotificationsTest = ConnectedDb;

// A LISTEN from a query tab makes the server send every notification on the
// channel; they are read with the next statement's answer and let go, never
// kept for the life of the session.
TEST_F(NotificationsTest, AFloodOfNotificationsIsReadAndLetGo)
{
    run(QStringLiteral("LISTEN ch"));
    const qint64 before = residentKb();
    ASSERT_GT(before, 0);
    // 100,000 notifications of 1 kB (told apart: the server sends one of
    // each distinct payload per transaction): some 100 MB if they were kept.
    scratch().exec(
        QStringLiteral("SELECT pg_notify('ch', lpad(g::text, 1000, 'x')) FROM generate_series(1, 100000) g"));
    const QueryResult result = run(QStringLiteral("SELECT 1"));
    EXPECT_EQ(result.rows.value(0, 0), QStringLiteral("1"));
    // The notifications are queued on the server until this session read them all.
    EXPECT_EQ(scratch().scalar(QStringLiteral("SELECT pg_notification_queue_usage() = 0")), QStringLiteral("t"));
    const qint64 grownMb = (residentKb() - before) / 1024;
    EXPECT_LT(grownMb, 30) << "the process grew by " << grownMb << " MB";
}
