#include "app/KeychainCommands.h"

int runKeychainCommand(const CommandLine &, int, char **)
{
    return 1;
}
