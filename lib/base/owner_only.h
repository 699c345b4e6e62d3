// The rule for what decides what a privileged process does (its home, its settings, its
// quarantine): an entry that only its owner can change. The check is made on an open
// descriptor, so that it concerns the entry then used, whatever happens to its name.
// A reason is one line without the entry's name, which the caller puts first:
// "/etc/vorq/vorq.conf: writable by group or others".
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "lib/base/error.h"

namespace vorq {

enum class EntryKind {
  kDirectory,
  kRegularFile,
  kAny,  // whatever is there but a link, opened as a path only: nothing of it is read
};

struct OwnerOnly {
  EntryKind kind = EntryKind::kRegularFile;
  // Who must own it; none: anyone may, and only the kind is checked.
  std::optional<uid_t> owner;
  // A missing entry, or a missing directory on the way to it, is no error.
  bool missing_allowed = false;
};

// Why the entry open as `fd` breaks `rule`: "not a directory", "not a regular file" (for
// kAny: "a symbolic link"), "owned by user 1000, not root" or "writable by group or
// others"; no error when it keeps it.
Error CheckOwnerOnly(int fd, const OwnerOnly& rule);

// Opens `name` in the directory `at` (for reading; kAny as a path only), without following
// a link at its last name, and checks it with CheckOwnerOnly: a link there is of the wrong
// kind. The other names of a path in `name` are resolved by the kernel. Returns the
// descriptor, which the caller closes; -1 with `error` set, or with no error for a missing
// entry the rule allows.
int OpenOwnerOnly(int at, const std::string& name, const OwnerOnly& rule, Error& error);

// As OpenOwnerOnly, for a path followed name by name: a symbolic link on the way, or at
// its end, is followed only when root or the rule's owner owns it ("reached through a
// link owned by user 1000" otherwise), since a link another user made could lead to an
// entry of that user's choosing. Without an owner in the rule every link is followed.
int OpenOwnerOnlyPath(const std::string& path, const OwnerOnly& rule, Error& error);

}  // namespace vorq
