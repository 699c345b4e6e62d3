#include "src/http/socket_owner.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "src/http/listener.h"
#include "testkit/agent/control_client.h"
#include "testkit/agent/user_client.h"

namespace vorq::http {
namespace {

using testkit::UserClient;

constexpr uid_t kOtherUser = 30001;

// Whether this system answers sock_diag at all (qemu-user does not).
bool HaveSockDiag() {
  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG);
  if (nl < 0) return false;
  ::close(nl);
  return true;
}

// Connections from another user's process and from our own, open or closed by the
// client right away, over either loopback address and by either way of asking. A closed
// client's end is nobody's, root's included.
TEST(SocketOwner, TheUserOfTheClientsEnd) {
  if (::geteuid() != 0) GTEST_SKIP() << "a client of another user takes root";
  const bool diag = HaveSockDiag();
  struct Case {
    int family;
    uid_t uid;
    UserClient::Then then;
    std::optional<uid_t> want;
  } cases[] = {
      {AF_INET, kOtherUser, UserClient::Then::kHold, kOtherUser},
      {AF_INET, 0, UserClient::Then::kHold, 0},
      {AF_INET, kOtherUser, UserClient::Then::kClose, std::nullopt},
      {AF_INET, 0, UserClient::Then::kClose, std::nullopt},
      {AF_INET6, kOtherUser, UserClient::Then::kHold, kOtherUser},
      {AF_INET6, 0, UserClient::Then::kClose, std::nullopt},
  };
  for (const Case& c : cases) {
    const bool v6 = c.family == AF_INET6;
    SCOPED_TRACE(std::string(v6 ? "[::1]" : "127.0.0.1") + " uid " + std::to_string(c.uid) +
                 (c.then == UserClient::Then::kClose ? ", closed" : ", open"));
    const int port = 50000 + testkit::FreePortOffset();
    const int listening = ListenOnLoopback(c.family, port, 4);
    if (listening < 0 && v6) continue;  // no IPv6 loopback here
    ASSERT_GE(listening, 0);
    UserClient client(c.uid, port, "", c.then, 1, c.family);
    ASSERT_EQ(client.Done(), "");
    const int accepted = ::accept(listening, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    EXPECT_EQ(SocketOwner(accepted), c.want);
    const std::optional<TcpEnds> ends = ConnectionEnds(accepted);
    ASSERT_TRUE(ends);
    struct Way {
      const char* name;
      OwnerAnswer answer;
      bool available;
    } ways[] = {{"/proc", ReadProcNetTcp(*ends), true}, {"sock_diag", AskSockDiag(*ends), diag}};
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      if (!way.available) {
        EXPECT_EQ(way.answer.kind, OwnerAnswer::kNoAnswer);
        continue;
      }
      EXPECT_EQ(way.answer.kind == OwnerAnswer::kOwner, c.want.has_value());
      if (c.want) {
        EXPECT_EQ(way.answer.uid, *c.want);
      }
    }
    ::close(accepted);
    ::close(listening);
  }
}

}  // namespace
}  // namespace vorq::http
