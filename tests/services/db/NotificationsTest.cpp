#include "DbTestSupport.h"

#include <QFile>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer's runtime counts the bytes its allocator has handed out and
// not had back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The memory this process holds, in kB: its resident size from
// /proc/self/status. Under AddressSanitizer freed memory is held back in
// quarantine, so there the allocator's count of memory in use tells instead.
qint64 residentKb()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
#endif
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
