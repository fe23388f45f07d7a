#include "app/IconExport.h"

int runIconExport(const QString &, int, char **)
{
    return 0;
}
