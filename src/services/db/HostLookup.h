#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <chrono>

// A host name lookup that gives up at a deadline. The C library's lookup
// cannot be interrupted, so it runs on a detached thread of its own; a lookup
// that outlives its deadline finishes there and frees what it found, and
// nothing (not the caller, not the end of the application) waits for it.
class HostLookup
{
public:
    enum class Status { Resolved, NotFound, TimedOut, Failed };

    struct Result
    {
        Status status = Status::Failed;
        // Numeric addresses in the order the resolver gave them, without
        // repeats (Resolved only).
        QByteArrayList addresses;
    };

    // Whether host is a single name that needs a lookup: not empty, not a
    // socket directory, not a numeric address, not a list of hosts.
    static bool needsLookup(const QByteArray &host);

    // Resolves host for TCP (any address family); port only narrows the
    // answer to stream sockets. Blocks until the answer or the deadline.
    static Result resolve(const QByteArray &host, const QByteArray &port,
                          std::chrono::steady_clock::time_point deadline);
};
