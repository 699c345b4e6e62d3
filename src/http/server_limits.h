// The bounds the control server puts on its clients, so that no local user can hold
// its connections, its memory or the process's descriptors.
#pragma once

#include <chrono>
#include <cstddef>

namespace vorq::http {

struct ServerLimits {
  // Connections open at once; a further one makes room (see ConnectionTable).
  size_t connections = 64;
  // Each stage of a connection must end within this time: a request head from the
  // moment the connection opened or its previous reply went out, and a request's body
  // and reply from the moment its head arrived.
  std::chrono::steady_clock::duration stage_time = std::chrono::seconds(15);
  size_t header_lines = 100;
  // Request line and header lines together.
  size_t head_bytes = 64 << 10;
  // A longer body gets 413 and the connection is closed; nothing runs for it.
  size_t body_bytes = 1 << 20;
  // Stack of each thread that serves connections: a 32-bit process has room for few
  // threads of the usual 8 MiB. The deepest request path needs far less (measured under
  // ASan by scripts/bench-http-stack).
  size_t thread_stack = 256 << 10;
};

}  // namespace vorq::http
