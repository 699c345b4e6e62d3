// Starting a program without a shell: the one place that knows how a child of this
// multi-threaded process is set up.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vorq::daemon {

struct SpawnOptions {
  // The child's environment; the current one when absent.
  std::optional<std::vector<std::string>> env;
  // Where the child's standard output and error go; the null device when negative.
  int output_fd = -1;
  // A session of its own, without a controlling terminal.
  bool new_session = false;
};

struct Spawned {
  pid_t pid = 0;
  int error = 0;  // errno value; 0 when the child runs
};

// Starts argv[0] (a path; PATH is not searched) with `argv`, standard input on the null
// device, default signal handling and no signal blocked. Reports a program that cannot
// be executed as an error instead of a child that exits at once.
Spawned Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

}  // namespace vorq::daemon
