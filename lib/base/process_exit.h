// Ending the process at once: registered flushers run (the logger), stdio is flushed,
// then _Exit. Never exit(): static destructors would race running worker threads.
#pragma once

namespace vorq {

// Registers a function run by Exit before the process ends (at most a few; the logger).
void AtProcessExit(void (*flush)());

[[noreturn]] void Exit(int status);

}  // namespace vorq
