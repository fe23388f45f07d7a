#pragma once

// Starts the window application and runs its main loop until it terminates.
// Returns the process exit status.
int runWindowApplication(int argc, char **argv);
