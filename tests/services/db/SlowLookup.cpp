/*
 * Overrides getaddrinfo for the test program: a lookup of kHost counts itself as started, waits
 * while held (for at most 60 s), counts itself as finished and then fails with EAI_NONAME. hold()
 * and release() flip a shared flag under the same mutex, and release() wakes every waiter. Any
 * other name goes to the next getaddrinfo found by dlsym.
 */
#include "SlowLookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <netdb.h>

namespace {

std::mutex lookupMutex;
std::condition_variable lookupWake;
bool held = false;
int startedCount = 0;
int finishedCount = 0;

using LookupFunction = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

} // namespace

void SlowLookup::hold()
{
    std::lock_guard lock(lookupMutex);
    held = true;
}

void SlowLookup::release()
{
    std::lock_guard lock(lookupMutex);
    held = false;
    lookupWake.notify_all();
}

int SlowLookup::started()
{
    std::lock_guard lock(lookupMutex);
    return startedCount;
}

int SlowLookup::finished()
{
    std::lock_guard lock(lookupMutex);
    return finishedCount;
}

// Defined in the program, so it comes before the C library's for libpq too.
extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **res)
{
    if (node && std::strcmp(node, SlowLookup::kHost) == 0) {
        std::unique_lock lock(lookupMutex);
        ++startedCount;
        // Bounded, so a failing test cannot hang the run.
        lookupWake.wait_for(lock, std::chrono::seconds(60), [] { return !held; });
        ++finishedCount;
        return EAI_NONAME;
    }
    // Resolved once, on the first lookup of another name. If it cannot be found, such lookups fail
    // with EAI_FAIL.
    static const auto real = reinterpret_cast<LookupFunction>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real ? real(node, service, hints, res) : EAI_FAIL;
}
