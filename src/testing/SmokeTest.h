#pragma once

// Runs the live-server smoke run against TVR_HOST/TVR_PORT/TVR_DB/TVR_USER/
// TVR_PASSWORD, prints the report on standard output and ends the process:
// status 0 when every step passed, 1 otherwise. Creates its own event loop.
[[noreturn]] void runSmokeTest(int argc, char **argv);
