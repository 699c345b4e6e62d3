// One HTTPS POST to the organisation server's endpoint.
//
// Every call makes its own curl handle and closes it, so calls on different threads
// share nothing. The server's certificate and host name are always verified (against the
// roots of the org_ca setting when set, else the system store); there is deliberately no
// way to turn that off. Redirects are not followed and only https is spoken.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace vorq::oa {

struct Reply {
  long status = 0;           // the HTTP status
  std::string content_type;  // as the server sent it; empty when absent
  std::string body;
};

// The most of a reply body a call reads: a broken or hostile server cannot make the
// agent hold more than this, which matters on a 32-bit device.
inline constexpr size_t kMaxReplyBytes = size_t{16} << 20;

// Where a request goes and whom it believes, as the settings of the scan that makes it say.
struct Server {
  std::string_view org_url;  // empty: the build's default
  // The PEM bytes of the roots that vouch for the server, replacing the system store
  // (org_ca as read and checked with the settings); none: the system store.
  std::optional<std::string_view> trusted_roots;
};

struct PostRequest {
  Server server;
  std::string_view token;  // sent bare in "Authorization", also when empty
  std::string_view body;   // sent byte for byte as text/plain; charset=utf-8
  bool close_connection = false;
  size_t max_reply = kMaxReplyBytes;
};

// Posts within 10 seconds overall. The error is set only when no complete reply came
// (refused base URL, connection, TLS, time-out, broken transfer, a body longer than
// max_reply); any HTTP status is a reply. Error texts never hold the token.
Error Post(const PostRequest& request, Reply& reply);

}  // namespace vorq::oa
