#include "testing/SelfTests.h"

#include <cstdio>
#include <cstdlib>

void runSelfTests()
{
    std::fputs("\nFAIL (0 checks)\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}
