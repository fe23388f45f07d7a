#pragma once

#include "app/CommandLine.h"

// The --kc-set, --kc-get and --kc-del modes. Returns the process exit status.
int runKeychainCommand(const CommandLine &commandLine, int argc, char **argv);
