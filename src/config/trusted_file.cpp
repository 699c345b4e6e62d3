/*
 * Decides from type, owner and write bits whether a file may steer a root process, returning the
 * first broken rule as text for a message.
 */
#include "src/config/trusted_file.h"

#include <cerrno>
#include <cstring>

namespace vorq::config {

Error CheckTrusted(const struct stat& st, uid_t euid) {
  if (euid != 0) return Error();
  if (st.st_uid != 0) return Error("owned by user " + std::to_string(st.st_uid) + ", not root");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return Error("writable by group or others");
  return Error();
}

Error CheckTrustedFile(const std::string& path, uid_t euid) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error(std::strerror(errno));
  // The file type is checked for every user, owner and mode for root only.
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  return CheckTrusted(st, euid);
}

}  // namespace vorq::config
