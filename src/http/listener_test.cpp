#include "src/http/listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "testkit/agent/control_client.h"
#include "testkit/agent/user_client.h"

namespace vorq::http {
namespace {

using namespace testkit;

constexpr char kBody[] = "0123456789";

class ListenerTest : public testing::Test {
 protected:
  void SetUp() override { StartListener(ServerLimits{}); }

  void StartListener(const ServerLimits& limits) {
    Router router;
    router.Handle("/text", {"GET", "POST"}, [this](const httplib::Request& req, httplib::Response& res, const Peer&) {
      ++served_;
      last_body_size_ = req.body.size();
      res.status = 200;
      res.set_content(kBody, "text/plain; charset=utf-8");
    });
    listener_ = std::make_unique<Listener>(std::move(router), limits);
    port_ = 50000 + FreePortOffset();
    serving_ = std::thread([this] { result_ = listener_->ListenAndServe(port_); });
    ASSERT_TRUE(WaitFor([this] { return listener_->Serving(); }));
  }
  void TearDown() override {
    listener_->Stop();
    serving_.join();
    EXPECT_NE(result_.message().find("stopped"), std::string::npos) << result_.message();
  }

  httplib::Client Client(std::chrono::seconds timeout = 10s) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(timeout);
    return client;
  }
  // The server still answers a plain request on a new connection.
  void ExpectServing() {
    auto res = Client().Get("/text");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kBody);
  }

  std::unique_ptr<Listener> listener_;
  int port_ = 0;
  std::thread serving_;
  Error result_;
  std::atomic<int> served_{0};
  std::atomic<size_t> last_body_size_{0};
};

TEST_F(ListenerTest, ATakenPortFailsToBindEvenForAReusePortSocket) {
  Listener second{Router{}};
  const Error err = second.ListenAndServe(port_);
  EXPECT_EQ(err.message(), "listen tcp 127.0.0.1:" + std::to_string(port_) + ": Address already in use");

  // A process that asks to share the port (SO_REUSEPORT) is refused too.
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr = Loopback(port_);
  EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(other);
}

TEST(ListenerBind, APortSharedByAnotherListenerIsRefused) {
  const int n = FreePortOffset();
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr = Loopback(50000 + n);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  Listener listener{Router{}};
  EXPECT_EQ(listener.ListenAndServe(50000 + n).message(),
            "listen tcp 127.0.0.1:" + std::to_string(50000 + n) + ": Address already in use");
  ::close(other);
}

TEST_F(ListenerTest, RepliesGoOutWholeAndUncompressed) {
  auto res = Client().Get("/text", {{"Range", "bytes=0-3"}, {"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, kBody);
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_FALSE(res->has_header("Content-Range"));
}

TEST_F(ListenerTest, KeepsAConnectionAliveForManyRequests) {
  RawConnection conn(port_);
  ASSERT_TRUE(conn.connected());
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(conn.Send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string response = conn.ReadResponse();
    ASSERT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i << response;
    EXPECT_NE(response.find("Keep-Alive: timeout=15"), std::string::npos) << response;
  }
  EXPECT_EQ(served_, 12);
}

TEST_F(ListenerTest, ServesEveryConnectionAtOnce) {
  // More kept-alive connections than httplib's own pool has threads, all idle.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 24; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(idle.back()->Send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(idle.back()->ReadResponse().find(kBody), std::string::npos) << i;
  }
  // A further client is not left waiting for one of them to time out.
  auto res = Client(5s).Get("/text");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ListenerTest, ReadsAndDropsBodiesBeforeRouting) {
  auto client = Client();
  client.set_keep_alive(true);
  // The largest body accepted, streamed: the server neither keeps it nor loses the
  // connection's next request.
  constexpr size_t kSize = 1u << 20;
  const std::string piece(1 << 16, 'x');
  auto res = client.Post(
      "/text", kSize,
      [&](size_t offset, size_t length, httplib::DataSink& sink) {
        sink.write(piece.data(), std::min(length, std::min(piece.size(), kSize - offset)));
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(last_body_size_, 0u);
  res = client.Get("/text");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kBody);

  // A chunked body, and a body on a path that is not served.
  RawConnection conn(port_);
  ASSERT_TRUE(
      conn.Send("POST /text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                "5\r\nhello\r\n0\r\n\r\n"));
  EXPECT_EQ(conn.ReadResponse().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ASSERT_TRUE(conn.Send("DELETE /text HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"));
  EXPECT_EQ(conn.ReadResponse().rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u);

  // A body httplib does not read for this method: the reply closes the connection
  // rather than let the body pass for the next request.
  RawConnection get_with_body(port_);
  ASSERT_TRUE(
      get_with_body.Send("GET /text HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nhello"));
  const std::string response = get_with_body.ReadResponse();
  EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
  EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos) << response;
  EXPECT_EQ(served_, 4);
}

// A body over 1 MiB is refused with an empty 413 and a closed connection, whether its
// length is announced or only found out while it streams in; no handler runs.
TEST_F(ListenerTest, ABodyOverTheLimitIsRefused) {
  const std::string chunk = std::string("10000\r\n") + std::string(1 << 16, 'x') + "\r\n";
  std::string chunks;
  for (int i = 0; i < 17; ++i) chunks += chunk;  // 17 x 64 KiB
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"announced", "POST /text HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n"},
      {"announced, expecting 100-continue",
       "POST /text HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5000000\r\n\r\n"},
      {"chunked", "POST /text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    conn.Send(c.bytes);
    const std::string response = conn.ReadResponse();
    EXPECT_EQ(response.rfind("HTTP/1.1 413 ", 0), 0u) << c.name << ": " << response;
    EXPECT_NE(response.find("\r\nContent-Length: 0\r\n"), std::string::npos) << c.name;
    conn.ReadResponse(5s);
    EXPECT_TRUE(conn.closed()) << c.name;
  }
  EXPECT_EQ(served_, 0);
  ExpectServing();
}

TEST_F(ListenerTest, MalformedRequestsGetErrorRepliesAndTheServerGoesOn) {
  struct Case {
    std::string name, bytes, want_start;
  } cases[] = {
      {"no version", "GET /text\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"unknown method", "FETCH /text HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      // Not HTTP at all: closed without a reply.
      {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n", ""},
      {"huge header", "GET /text HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"long path", "GET /" + std::string(100000, 'p') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 414 URI Too Long\r\n"},
      {"bad chunk", "POST /text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    conn.Send(c.bytes);
    const std::string response = conn.ReadResponse(20s);
    EXPECT_EQ(response.rfind(c.want_start, 0), 0u) << c.name << ": " << response.substr(0, 200);
    if (c.want_start.empty()) {
      EXPECT_TRUE(response.empty() && conn.closed()) << c.name;
    }
    EXPECT_EQ(response.find(kBody), std::string::npos) << c.name;
    ExpectServing();
  }
  EXPECT_EQ(served_, static_cast<int>(std::size(cases)));
}

TEST_F(ListenerTest, AStalledClientIsDroppedAfterTheReadTimeout) {
  RawConnection stalled(port_);
  ASSERT_TRUE(stalled.Send("GET /text HTTP/1.1\r\nHost: x\r\n"));  // the head never ends
  ExpectServing();
  const auto start = std::chrono::steady_clock::now();
  const std::string response = stalled.ReadResponse(30s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10s);  // about 15 s: the time-out, not an early drop
  // Its head never came whole: there is no request to answer.
  EXPECT_TRUE(response.empty() && stalled.closed()) << response;
  ExpectServing();
}

// The same server with a capacity of 4 connections and a stage time of 1 s.
class ShortLimitsTest : public ListenerTest {
 protected:
  void SetUp() override { StartListener(ServerLimits{.connections = 4, .stage_time = 1s}); }
};

// A head that trickles in a byte at a time is cut at the stage time in total, and so is
// a kept-alive connection that sends no further request; a prompt client is served.
TEST_F(ShortLimitsTest, AHeadMustArriveWholeInTime) {
  RawConnection served(port_);
  ASSERT_TRUE(served.Send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(served.ReadResponse().find(kBody), std::string::npos);
  RawConnection trickling(port_);
  ASSERT_TRUE(trickling.Send("GET /text HTTP/1.1\r\n"));
  const auto start = std::chrono::steady_clock::now();
  // Each byte comes well within any per-read time-out, for three times the stage time.
  while (std::chrono::steady_clock::now() - start < 3s && trickling.Send("X")) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(trickling.ReadResponse(1s).empty());
  EXPECT_TRUE(trickling.closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  served.ReadResponse(5s);
  EXPECT_TRUE(served.closed());
  EXPECT_EQ(served_, 1);
}

// A capacity of 4 connections and a stage time far longer than the test: a connection
// that closes here was made room for, not timed out.
class SmallCapacityTest : public ListenerTest {
 protected:
  void SetUp() override { StartListener(ServerLimits{.connections = 4, .stage_time = 60s}); }
};

// With every place taken, a new client makes room: silent connections go first, oldest
// first; a client that sends whole requests is served.
TEST_F(SmallCapacityTest, ANewConnectionMakesRoom) {
  RawConnection idle(port_);
  ASSERT_TRUE(idle.Send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(idle.ReadResponse().find(kBody), std::string::npos);
  std::vector<std::unique_ptr<RawConnection>> silent;
  // One at a time: two server threads accept, so connections made at once may be
  // registered in either order, and "oldest" would then not be the first one made.
  for (size_t i = 0; i < 3; ++i) {
    silent.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(WaitFor([&] { return listener_->Connections() == i + 2; })) << i;
  }

  // Each prompt client stays connected, kept alive, and takes the place of a silent one.
  std::vector<std::unique_ptr<RawConnection>> prompt;
  auto serve_one_more = [&] {
    prompt.push_back(std::make_unique<RawConnection>(port_));
    return prompt.back()->Send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n") &&
           prompt.back()->ReadResponse().find(kBody) != std::string::npos;
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(serve_one_more()) << i;
    silent[i]->ReadResponse(1s);
    EXPECT_TRUE(silent[i]->closed()) << i;
  }
  // No silent one is left: the connection idle the longest goes.
  EXPECT_TRUE(serve_one_more());
  idle.ReadResponse(1s);
  EXPECT_TRUE(idle.closed());
  prompt[0]->ReadResponse(100ms);
  EXPECT_FALSE(prompt[0]->closed());
}

// Another user's connections take at most a quarter of the places (here 1), and a
// request whose body does not come gives way like a head that does not: root's prompt
// clients are served while every place holds such a request.
TEST_F(SmallCapacityTest, SlowBodiesAndOtherUsersGiveWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "a client of another user takes root";
  // The server answers "100 Continue" once it holds the head and awaits the body, which
  // never comes: a client that has read it knows its connection is in and waiting.
  const std::string slow_body = "POST /text HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 100\r\n\r\n";
  const std::string awaited = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string prompt = "GET /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // One after another, each taking the place of the one before.
  testkit::UserClient other(30001, port_, slow_body, testkit::UserClient::Then::kReadEachReply, 3);
  ASSERT_EQ(other.Done(), awaited + awaited + awaited);
  {
    RawConnection after_them(port_);  // served beside their one place
    ASSERT_TRUE(after_them.Send(prompt));
    ASSERT_NE(after_them.ReadResponse().find(kBody), std::string::npos);
  }
  EXPECT_TRUE(WaitFor([&] { return listener_->Connections() == 1; })) << listener_->Connections();

  std::vector<std::unique_ptr<RawConnection>> slow;
  // One more of root's slow clients, awaited by the server; `live` connections are then open.
  auto add_slow = [&](size_t live) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    return slow.back()->Send(slow_body) && slow.back()->ReadResponse() == awaited && listener_->Connections() == live;
  };
  // A prompt client is served and gone, one place having given way to it. The server
  // closes its connection a moment after the reply and counts it until then: a
  // newcomer in that moment would find no room and make some.
  auto served = [&] {
    RawConnection client(port_);
    return client.Send(prompt) && client.ReadResponse().find(kBody) != std::string::npos &&
           WaitFor([&] { return listener_->Connections() == 3; });
  };
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(add_slow(i + 2)) << i;
  EXPECT_TRUE(served());  // in the other user's place
  ASSERT_TRUE(add_slow(4));
  EXPECT_TRUE(served());  // in the place of root's oldest
  slow[0]->ReadResponse(1s);
  EXPECT_TRUE(slow[0]->closed());
  slow[1]->ReadResponse(100ms);
  EXPECT_FALSE(slow[1]->closed());
  EXPECT_EQ(served_, 3);
}

TEST_F(ListenerTest, HeadLimits) {
  auto headers = [](int lines, size_t value_size) {
    std::string head = "GET /text HTTP/1.1\r\n";
    for (int i = 0; i < lines; ++i) head += "X-" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
    return head + "\r\n";
  };
  struct Case {
    std::string name, bytes, want_start;
  } cases[] = {
      {"100 header lines", headers(100, 1), "HTTP/1.1 200 OK\r\n"},
      {"101 header lines", headers(101, 1), "HTTP/1.1 431 "},
      {"a 64 KiB head", headers(64, 1000), "HTTP/1.1 200 OK\r\n"},
      {"over 64 KiB", headers(64, 1030), "HTTP/1.1 431 "},
      {"a flood of lines", headers(400000, 0), "HTTP/1.1 431 "},
      {"an unknown method", "FETCH /text HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    conn.Send(c.bytes);
    EXPECT_EQ(conn.ReadResponse().rfind(c.want_start, 0), 0u) << c.name;
  }
  EXPECT_EQ(served_, 2);
}

}  // namespace
}  // namespace vorq::http
