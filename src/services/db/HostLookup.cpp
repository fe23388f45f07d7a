/*
 * Resolves a host name on a detached thread so the caller can stop waiting at a deadline. resolve
 * starts the thread, which runs lookUp and stores its result in a Pending that both sides hold
 * through a shared_ptr. The caller waits on the Pending's condition variable until finished is set
 * or the deadline passes. needsLookup decides beforehand whether a host is a name at all.
 */
#include "services/db/HostLookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// Shared by the waiting caller and the lookup thread, whichever ends last.
struct Pending
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    HostLookup::Result result;
};

HostLookup::Result lookUp(const QByteArray &host, const QByteArray &port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.constData(), port.isEmpty() ? nullptr : port.constData(), &hints, &found);
    HostLookup::Result out;
    if (rc != 0) {
        // Only these codes mean the name has no address; any other error, a temporary resolver
        // failure for example, counts as Failed.
        out.status = (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL) ? HostLookup::Status::NotFound
                                                                              : HostLookup::Status::Failed;
        return out;
    }
    for (const addrinfo *a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        // An entry getnameinfo cannot render as numeric text is skipped rather than failing the
        // whole lookup.
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const QByteArray address(text);
        if (!out.addresses.contains(address))
            out.addresses << address;
    }
    ::freeaddrinfo(found);
    out.status = out.addresses.isEmpty() ? HostLookup::Status::NotFound : HostLookup::Status::Resolved;
    return out;
}

} // namespace

bool HostLookup::needsLookup(const QByteArray &host)
{
    if (host.isEmpty() || host.startsWith('/') || host.startsWith('@') || host.contains(','))
        return false;
    unsigned char buffer[sizeof(in6_addr)];
    // A host that parses as an IPv4 or IPv6 literal needs no lookup; the buffer is sized for the
    // larger IPv6 form.
    return ::inet_pton(AF_INET, host.constData(), buffer) != 1 && ::inet_pton(AF_INET6, host.constData(), buffer) != 1;
}

HostLookup::Result HostLookup::resolve(const QByteArray &host, const QByteArray &port,
                                       std::chrono::steady_clock::time_point deadline)
{
    auto pending = std::make_shared<Pending>();
    try {
        std::thread([pending, host, port] {
            Result result = lookUp(host, port);
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // No thread could be started, so the lookup runs on the caller's thread and the deadline
        // is not honoured.
        return lookUp(host, port);
    }
    std::unique_lock lock(pending->mutex);
    // On timeout the thread still holds pending and later writes a result nobody reads.
    if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; }))
        return Result{Status::TimedOut, {}};
    return pending->result;
}
