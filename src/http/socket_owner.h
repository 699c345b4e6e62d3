// Who is at the other end of a loopback TCP connection: the user that owns the client's
// socket, as the kernel tells it. The control server asks once per connection, when it
// accepts it, and decides from the answer who may stop the agent or start a scan.
//
// The client's socket is the one whose local end is our peer and whose remote end is us.
// The kernel is asked for exactly that socket through sock_diag (NETLINK_SOCK_DIAG);
// where sock_diag gives no answer (missing, as under qemu-user, or not loaded) the socket
// is looked up in /proc/net/tcp or /proc/net/tcp6. Only a full socket counts: one that a
// process still holds (its inode is not 0), established or closed by us only
// (close-wait). A client that sends its request and closes at once leaves an orphan or
// time-wait end that the kernel reports as uid 0 without an inode: that is no one, never
// root.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

namespace vorq::http {

// The uid that owns the client's end of the accepted loopback TCP connection on `fd`;
// empty when that end cannot be found or is no full socket.
std::optional<uid_t> SocketOwner(int fd);

// Both ends of a TCP connection as the server's socket sees them.
struct TcpEnds {
  sockaddr_storage local{};
  sockaddr_storage peer{};
};

// The ends of the connection on `fd`; empty when it is no IPv4 or IPv6 connection.
std::optional<TcpEnds> ConnectionEnds(int fd);

// What one way of asking found. Public for tests, which try each way.
struct OwnerAnswer {
  enum Kind {
    kOwner,     // a full socket, owned by `uid`
    kNobody,    // no full socket there
    kNoAnswer,  // this way could not tell
  };
  Kind kind = kNoAnswer;
  uid_t uid = 0;
};

// The client's socket by an exact sock_diag lookup. A socket that sock_diag does not
// find is kNoAnswer too: without the inet_diag module it finds none.
OwnerAnswer AskSockDiag(const TcpEnds& ends);

// The client's socket from /proc/net/tcp or /proc/net/tcp6; kNoAnswer only when the file
// cannot be read.
OwnerAnswer ReadProcNetTcp(const TcpEnds& ends);

}  // namespace vorq::http
