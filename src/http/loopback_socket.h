// A listening TCP socket on a loopback address, and nothing else: the control server's
// ports are reachable from this machine only.
#pragma once

namespace vorq::http {

// Listens on port `port` of the loopback address of `family` (AF_INET: 127.0.0.1,
// AF_INET6: ::1 only, not the mapped IPv4 address) with SO_REUSEADDR but not
// SO_REUSEPORT, so that a port another process listens on fails to bind rather than being
// shared. The descriptor, or -1 with errno set.
int ListenOnLoopback(int family, int port, int backlog);

}  // namespace vorq::http
