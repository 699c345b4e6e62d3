#include "src/config/home_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "lib/base/format.h"
#include "lib/base/owner_only.h"
#include "src/config/agent_actions.h"

namespace vorq::config {
namespace {

constexpr char kFix[] = "give a home that only root can write with -config DIR";

}  // namespace

std::string UnsafeHomeForRoot(const std::string& home, std::string_view action, uid_t euid) {
  if (euid != 0 || !RunsTheAgent(action)) return {};
  return UnsafeHome(home, 0);
}

std::string UnsafeHome(const std::string& home, uid_t owner) {
  if (home.empty()) return format::Sprintf("vorq: refusing to run as root without a home directory; %s", kFix);
  // One that is missing, or only root's but no directory, is left to the start-up, which
  // says what it lacks.
  const OwnerOnly rule{.kind = EntryKind::kAny, .owner = owner, .missing_allowed = true};
  for (const char* sub : {"", "/logs", "/run", "/db"}) {
    const std::string path = home + sub;
    Error why;
    const int fd = OpenOwnerOnlyPath(path, rule, why);
    if (fd >= 0) ::close(fd);
    if (why) return format::Sprintf("vorq: refusing to run as root: %s: %s; %s", path, why.message(), kFix);
  }
  return {};
}

std::string ReadableTokenWarning(const std::string& token_path) {
  struct stat st;
  if (::lstat(token_path.c_str(), &st) != 0 || !(st.st_mode & (S_IRGRP | S_IROTH))) return {};
  return format::Sprintf("Token file %s is readable by group or others; install it with mode 600", token_path);
}

}  // namespace vorq::config
