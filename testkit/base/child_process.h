// Runs the real binaries as child processes: captured output, bounded waits, and no
// child left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorq::testkit {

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

// The pace at which a test looks at a child and what it leaves: each look may reap it,
// read its log or send it a request.
inline constexpr std::chrono::milliseconds kChildPoll{20};

}  // namespace vorq::testkit
