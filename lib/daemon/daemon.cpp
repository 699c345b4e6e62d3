/*
 * Launches a background copy of the program unless this process already is that copy. Each call of
 * Background takes the next number from a process-wide counter and compares it with the generation
 * read from the environment; only a higher number launches, and the child receives it as its own
 * generation.
 */
#include "lib/daemon/daemon.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "lib/base/console.h"
#include "lib/base/format.h"
#include "lib/base/process_exit.h"

extern char** environ;

namespace vorq::daemon {
namespace {

// Counts the calls that launch nothing too; otherwise a copy could never get past its own
// generation.
std::atomic<int> g_launches{0};

// This process's generation: XW_DAEMON_IDX as a decimal integer, 0 when absent or not
// a number.
int Generation() {
  const char* text = std::getenv(kIndexVariable);
  if (text == nullptr) return 0;
  std::string_view digits = text;
  // from_chars accepts no plus sign, so "+2" would otherwise read as 0.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// The arguments this process was started with, as the kernel keeps them.
std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    // Each NUL ends one argument, so empty arguments survive: "a", NUL, NUL, "b", NUL gives three.
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

Started Background(const std::string& log_file, bool exit, std::optional<std::vector<std::string>> args,
                   std::optional<std::vector<std::string>> env) {
  const int launch = ++g_launches;
  // In a copy of generation 1 the first call stops here (1 >= 1), and the second, numbered 2,
  // launches.
  if (Generation() >= launch) return {};

  std::vector<std::string> child_env = env ? std::move(*env) : CurrentEnvironment();
  // Appended last so that it wins over an inherited entry of the same name.
  child_env.push_back(format::Sprintf("%s=%d", kIndexVariable, launch));
  std::vector<std::string> child_args = args ? std::move(*args) : OwnArguments();

  Started started = startProc(child_args, child_env, log_file);
  if (started.err) {
    console::Println(::getpid(), "启动子进程失败:", started.err);
    return started;
  }
  console::Println(::getpid(), ":", "启动子进程成功:", "->", started.child->Pid, "\n ");
  if (exit) vorq::Exit(0);
  return started;
}

}  // namespace vorq::daemon
