// Who the control server's clients are: the local user at the other end of each
// connection, and which users the server trusts to stop the agent or start a scan.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "src/http/socket_owner.h"

namespace vorq::http {

// The user at the other end of a request's connection, as the kernel told it when the
// connection was accepted.
struct Peer {
  std::optional<uid_t> uid;  // empty: the owner cannot be found
};

struct ClientSystem {
  // The uid that owns the client's end of the connection on socket `fd`; empty when it
  // cannot be found.
  std::function<std::optional<uid_t>(int fd)> owner = SocketOwner;
  // Besides root, the users who may stop the agent or start a scan (control_users), as
  // they stand when asked.
  std::function<std::vector<uid_t>()> control_users = [] { return std::vector<uid_t>{}; };

  // Root, or one of control_users.
  bool Trusted(uid_t uid) const {
    if (uid == 0) return true;
    const std::vector<uid_t> users = control_users();
    return std::find(users.begin(), users.end(), uid) != users.end();
  }
};

}  // namespace vorq::http
