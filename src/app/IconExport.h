#pragma once

#include <QString>

// The --export-icon mode. Returns the process exit status.
int runIconExport(const QString &directory, int argc, char **argv);
