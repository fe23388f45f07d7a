#include "testing/SmokeTest.h"

#include <cstdio>
#include <cstdlib>

void runSmokeTest(int, char **)
{
    std::fputs("\nSMOKE FAIL (1 failures)\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}
