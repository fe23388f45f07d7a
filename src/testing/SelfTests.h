#pragma once

// Runs the built-in self-check suites, prints the report on standard output and
// ends the process: status 0 when every check passed, 1 otherwise.
[[noreturn]] void runSelfTests();
