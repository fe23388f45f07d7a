#pragma once

#include "services/stores/Keychain.h"

#include <gtest/gtest.h>

#include <chrono>

namespace test_support {

// Whether a Secret Service answers (asked once per test process): the tests
// run inside scripts/with-keyring.sh have one, a plain ctest run may not.
inline bool haveKeyring()
{
    static const bool reachable
        = Keychain::passwordSync(QStringLiteral("tavrune-test-probe"), std::chrono::milliseconds(5000)).status
        != KeychainResult::Status::Error;
    return reachable;
}

} // namespace test_support

// Skips the test when no Secret Service answers.
#define TVR_REQUIRE_KEYRING()                                                                                          \
    do {                                                                                                               \
        if (!test_support::haveKeyring())                                                                              \
            GTEST_SKIP() << "no Secret Service; run the tests inside scripts/with-keyring.sh";                         \
    } while (0)
