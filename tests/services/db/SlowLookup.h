#pragma once

// A stand-in for the C library's host name lookup in this test program: a
// lookup of kHost waits until release() (as a lookup does when the DNS server
// does not answer) and then fails; every other name goes to the real lookup.
namespace SlowLookup {

inline constexpr const char *kHost = "tvr-slow-lookup.invalid";

// Makes lookups of kHost wait again.
void hold();
// Lets the waiting lookups (and later ones) fail at once.
void release();
// The number of kHost lookups that began, and that returned.
int started();
int finished();

} // namespace SlowLookup
