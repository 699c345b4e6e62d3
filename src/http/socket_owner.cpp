#include "src/http/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/base/format.h"

namespace vorq::http {
namespace {

OwnerAnswer classify(unsigned state, uid_t uid, uint64_t inode) {
  const bool full = inode != 0 && (state == TCP_ESTABLISHED || state == TCP_CLOSE_WAIT);
  return full ? OwnerAnswer{OwnerAnswer::kOwner, uid} : OwnerAnswer{OwnerAnswer::kNobody, 0};
}

int family(const TcpEnds& ends) { return ends.local.ss_family; }

const sockaddr_in& v4(const sockaddr_storage& addr) { return reinterpret_cast<const sockaddr_in&>(addr); }
const sockaddr_in6& v6(const sockaddr_storage& addr) { return reinterpret_cast<const sockaddr_in6&>(addr); }

uint16_t portOf(const sockaddr_storage& addr) {  // in network order
  return addr.ss_family == AF_INET6 ? v6(addr).sin6_port : v4(addr).sin_port;
}

// The address's bytes as sock_diag takes them: four 32-bit words, IPv4 in the first.
void copyAddress(const sockaddr_storage& addr, __be32 (&words)[4]) {
  if (addr.ss_family == AF_INET6) {
    std::memcpy(words, &v6(addr).sin6_addr, sizeof words);
  } else {
    std::memcpy(words, &v4(addr).sin_addr, sizeof words[0]);
  }
}

// An address and port as /proc/net/tcp writes them: each 32-bit word of the address in
// the machine's own byte order, then the port, all in upper-case hex.
std::string procAddress(const sockaddr_storage& addr) {
  __be32 words[4] = {};
  copyAddress(addr, words);
  std::string text;
  for (int i = 0; i < (addr.ss_family == AF_INET6 ? 4 : 1); ++i) text += format::Sprintf("%08X", words[i]);
  return text + format::Sprintf(":%04X", ntohs(portOf(addr)));
}

}  // namespace

std::optional<TcpEnds> ConnectionEnds(int fd) {
  TcpEnds ends;
  socklen_t local_size = sizeof ends.local;
  socklen_t peer_size = sizeof ends.peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &local_size) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &peer_size) != 0) {
    return std::nullopt;
  }
  const int f = ends.local.ss_family;
  if ((f != AF_INET && f != AF_INET6) || ends.peer.ss_family != f) return std::nullopt;
  return ends;
}

OwnerAnswer AskSockDiag(const TcpEnds& ends) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = static_cast<uint8_t>(family(ends));
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;  // any state: the answer says which
  inet_diag_sockid& id = ask.request.id;
  id.idiag_sport = portOf(ends.peer);
  id.idiag_dport = portOf(ends.local);
  copyAddress(ends.peer, id.idiag_src);
  copyAddress(ends.local, id.idiag_dst);
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return {};
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char reply[1024];
  ssize_t got = -1;
  if (::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof ask)) {
    // The kernel answers while it takes the request: the reply already waits.
    got = ::recv(nl, reply, sizeof reply, MSG_DONTWAIT);
  }
  ::close(nl);
  if (got <= 0) return {};
  auto left = static_cast<unsigned>(got);
  for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    // A lookup that finds no such connection may fall back on a listener of that port.
    if (found->id.idiag_sport != id.idiag_sport || found->id.idiag_dport != id.idiag_dport ||
        std::memcmp(found->id.idiag_src, id.idiag_src, sizeof id.idiag_src) != 0 ||
        std::memcmp(found->id.idiag_dst, id.idiag_dst, sizeof id.idiag_dst) != 0) {
      return {};
    }
    return classify(found->idiag_state, found->idiag_uid, found->idiag_inode);
  }
  return {};
}

OwnerAnswer ReadProcNetTcp(const TcpEnds& ends) {
  std::ifstream table(family(ends) == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  if (!table) return {};
  const std::string client = procAddress(ends.peer);
  const std::string server = procAddress(ends.local);
  // A time-wait end may linger beside a new connection of the same ends: a full one wins.
  OwnerAnswer answer{OwnerAnswer::kNobody, 0};
  std::string line;
  std::getline(table, line);  // the column names
  while (answer.kind != OwnerAnswer::kOwner && std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    uid_t uid = 0;
    unsigned timeout = 0;
    uint64_t inode = 0;
    fields >> slot >> local >> remote;
    if (local != client || remote != server) continue;
    fields >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (fields) answer = classify(static_cast<unsigned>(std::strtoul(state.c_str(), nullptr, 16)), uid, inode);
  }
  return answer;
}

std::optional<uid_t> SocketOwner(int fd) {
  const std::optional<TcpEnds> ends = ConnectionEnds(fd);
  if (!ends) return std::nullopt;
  OwnerAnswer answer = AskSockDiag(*ends);
  if (answer.kind == OwnerAnswer::kNoAnswer) answer = ReadProcNetTcp(*ends);
  if (answer.kind != OwnerAnswer::kOwner) return std::nullopt;
  return answer.uid;
}

}  // namespace vorq::http
