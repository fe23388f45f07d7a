#include "app/WindowApplication.h"

int runWindowApplication(int, char **)
{
    return 0;
}
