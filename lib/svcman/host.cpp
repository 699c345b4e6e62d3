#include "lib/svcman/host.h"

#include <unistd.h>

#include <cstdlib>

#include "lib/base/format.h"
#include "lib/svcman/signal_wait.h"

namespace vorq::svcman {
namespace {

constexpr std::string_view kToolDirs[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

}  // namespace

std::string RunningExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink does not report truncation, so a completely filled buffer counts as a failure. It
  // adds no terminator either, hence the explicit length below.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  return std::string(buf, static_cast<size_t>(n));
}

Host SystemHost() {
  Host host;
  host.runner = NewSystemRunner();
  host.executable = RunningExecutable();
  host.interactive =
      Interactive(::isatty(STDIN_FILENO) == 1, ::getppid(), [](const char* name) { return std::getenv(name); });
  host.wait_for_signal = WaitForTermination;
  return host;
}

bool Interactive(bool stdin_is_terminal, pid_t parent, const std::function<const char*(const char*)>& getenv) {
  if (stdin_is_terminal) return true;
  if (parent == 1) return false;
  for (const char* marker : {"INVOCATION_ID", "UPSTART_JOB", "RC_SVCNAME"}) {
    const char* value = getenv(marker);
    // A marker that is set but empty counts as absent.
    if (value != nullptr && *value != '\0') return false;
  }
  return true;
}

// Trailing slashes are dropped from the root because `path` brings its own: "/" with
// "/sbin/initctl" gives "/sbin/initctl", and "/tmp/r/" gives "/tmp/r/sbin/initctl".
std::string HostPath(const Host& host, std::string_view path) {
  std::string root = host.root;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + std::string(path);
}

std::string FindTool(const Host& host, std::string_view name) {
  for (std::string_view dir : kToolDirs) {
    std::string path = HostPath(host, std::string(dir) + "/" + std::string(name));
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

CommandResult AskTool(const Host& host, std::string_view name, std::vector<std::string> args) {
  std::string tool = FindTool(host, name);
  if (tool.empty()) {
    return {"", Error(format::Sprintf("%s not found in /usr/sbin, /usr/bin, /sbin or /bin under %s", name, host.root))};
  }
  args.insert(args.begin(), std::move(tool));
  return host.runner->Run(args);
}

Error RunTool(const Host& host, std::string_view name, std::vector<std::string> args) {
  return AskTool(host, name, std::move(args)).err;
}

}  // namespace vorq::svcman
