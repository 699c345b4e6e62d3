// Runs the real binaries as child processes for end-to-end tests: captured output,
// bounded waits, and no child left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testkit/base/temp_dir.h"

namespace vorq::e2e {

class Child {
 public:
  // Starts `args` (args[0] is the program) in `cwd` with the current environment plus
  // `env` entries ("NAME=value"); standard output and error go to files in `out_dir`.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd,
        const std::string& out_dir);
  ~Child();  // kills and reaps the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the child has ended within `limit`; nothing when it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  bool Running();
  void Kill(int signal);

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_, err_path_;
};

// Polls `condition` every 20 ms until it holds or `limit` passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

using testkit::ReadFile;

}  // namespace vorq::e2e
