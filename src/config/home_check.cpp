/*
 * Decides whether root may run the agent from a home directory, and returns the reason as text,
 * where an empty string means no objection. UnsafeHomeForRoot filters by user and action,
 * UnsafeHome goes through the home and its three subdirectories, and UnsafeDirectory judges one of
 * them.
 */
#include "src/config/home_check.h"

#include <sys/stat.h>

#include "lib/base/format.h"
#include "src/config/agent_actions.h"

namespace vorq::config {
namespace {

constexpr char kFix[] = "give a home that only root can write with -config DIR";

// Why the directory at `path` is unsafe; empty when it is safe or not a directory.
std::string UnsafeDirectory(const std::string& path, uid_t owner) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (st.st_uid != owner) return format::Sprintf("%s is owned by user %d", path, static_cast<int64_t>(st.st_uid));
  // One of the two bits is enough, and the sticky bit does not excuse it: mode 01777 is refused.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return format::Sprintf("%s is writable by group or others", path);
  return {};
}

}  // namespace

std::string UnsafeHomeForRoot(const std::string& home, std::string_view action, uid_t euid) {
  if (euid != 0 || !RunsTheAgent(action)) return {};
  return UnsafeHome(home, 0);
}

std::string UnsafeHome(const std::string& home, uid_t owner) {
  if (home.empty()) return format::Sprintf("vorq: refusing to run as root without a home directory; %s", kFix);
  // The empty entry is the home itself; the first directory at fault ends the loop, so only one is
  // named.
  for (const char* sub : {"", "/logs", "/run", "/db"}) {
    const std::string why = UnsafeDirectory(home + sub, owner);
    if (!why.empty()) return format::Sprintf("vorq: refusing to run as root: %s; %s", why, kFix);
  }
  return {};
}

std::string ReadableTokenWarning(const std::string& token_path) {
  struct stat st;
  if (::lstat(token_path.c_str(), &st) != 0 || !(st.st_mode & (S_IRGRP | S_IROTH))) return {};
  return format::Sprintf("Token file %s is readable by group or others; install it with mode 600", token_path);
}

}  // namespace vorq::config
