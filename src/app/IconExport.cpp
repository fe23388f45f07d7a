#include "app/IconExport.h"

#include "app/AppIcon.h"

int runIconExport(const QString &directory, int, char **)
{
    // The icon is painted into plain images with the raster engine, which needs
    // no application object and no display.
    AppIcon::exportTo(directory);
    return 0;
}
