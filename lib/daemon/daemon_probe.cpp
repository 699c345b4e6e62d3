// Test helper for the background re-launch: a program the tests start, directly or
// through Background, to see what a child gets.
//
//   daemon_probe report FILE
//       writes FILE (atomically, key=value lines) describing this process: its
//       XW_DAEMON_IDX entries, whether it leads its own session and where its
//       standard streams go; then writes one line to standard output and one to
//       standard error.
//   daemon_probe relaunch-self FILE
//       calls Background with its own arguments; the background copy, finding itself
//       re-launched, writes the report FILE.
//   daemon_probe background CALLS EXIT PREFIX [LOG]
//       calls Background CALLS times, each launching "daemon_probe report PREFIX-<n>"
//       with output to LOG, and prints what each call returned. EXIT is 0 or 1.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "lib/daemon/daemon.h"

extern char** environ;

namespace {

std::string StreamKind(int fd) {
  struct stat st {
  }, null_st{};
  if (::fstat(fd, &st) != 0) return "closed";
  if (::stat("/dev/null", &null_st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null_st.st_rdev) return "null";
  return "other";
}

int Report(const std::string& file) {
  std::string idx;
  int entries = 0;
  const std::string prefix = std::string(vorq::daemon::kIndexVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) == 0) ++entries;
  }
  if (const char* v = std::getenv(vorq::daemon::kIndexVariable)) idx = v;
  const char* marker = std::getenv("DAEMON_PROBE_MARKER");
  {
    std::ofstream out(file + ".tmp");
    out << "idx=" << idx << "\n"
        << "idx_entries=" << entries << "\n"
        << "marker=" << (marker ? marker : "") << "\n"
        << "session_leader=" << (::getsid(0) == ::getpid() ? "yes" : "no") << "\n"
        << "stdin=" << StreamKind(0) << "\n"
        << "stdout=" << StreamKind(1) << "\n"
        << "stderr=" << StreamKind(2) << "\n";
  }
  std::rename((file + ".tmp").c_str(), file.c_str());
  std::fputs("probe stdout\n", stdout);
  std::fflush(stdout);
  std::fputs("probe stderr\n", stderr);
  return 0;
}

int RelaunchSelf(const std::string& file) {
  auto [child, err] = vorq::daemon::Background("", false);
  if (err) return 1;
  if (child) return 0;  // the caller: the copy reports
  return Report(file);
}

int Launch(int calls, bool exit, const std::string& prefix, const std::string& log, const char* self) {
  for (int n = 1; n <= calls; ++n) {
    auto [child, err] =
        vorq::daemon::Background(log, exit, std::vector<std::string>{self, "report", prefix + "-" + std::to_string(n)});
    if (err) {
      std::printf("call %d: error %s\n", n, err.message().c_str());
    } else if (child) {
      std::printf("call %d: child %d\n", n, static_cast<int>(child->Pid));
    } else {
      std::printf("call %d: none\n", n);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "report") return Report(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "relaunch-self") return RelaunchSelf(argv[2]);
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "background") {
    return Launch(std::stoi(argv[2]), std::string(argv[3]) == "1", argv[4], argc == 6 ? argv[5] : "", argv[0]);
  }
  std::fprintf(stderr, "usage: %s report FILE | relaunch-self FILE | background CALLS EXIT PREFIX [LOG]\n", argv[0]);
  return 2;
}
