#include "src/http/companion.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "testkit/agent/control_client.h"

namespace vorq::http {
namespace {

using namespace testkit;

TEST(NotifyCompanion, PutsTheStatusAsAForm) {
  httplib::Server companion;
  std::mutex mu;
  httplib::Request seen;
  companion.Put("/vorqstatus", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen = req;
    res.set_content("thanks", "text/plain");
  });
  const int port = companion.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { companion.listen_after_bind(); });
  ASSERT_TRUE(WaitFor([&] { return companion.is_running(); }));

  const Error err = NotifyCompanion("http://127.0.0.1:" + std::to_string(port) + "/vorqstatus", 2, 10s);
  companion.stop();
  serving.join();

  EXPECT_FALSE(err) << err.message();
  std::lock_guard lock(mu);
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.body, "status=2");
  EXPECT_EQ(seen.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.get_header_value("Content-Length"), "8");
}

TEST(NotifyCompanion, FailsWithoutACompanion) {
  const int port = 50000 + FreePortOffset();
  const Error err = NotifyCompanion("http://127.0.0.1:" + std::to_string(port) + "/vorqstatus", 0, 10s);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("PUT http://127.0.0.1:" + std::to_string(port) + "/vorqstatus: "), std::string::npos)
      << err.message();
}

TEST(NotifyCompanion, GivesUpOnACompanionThatNeverAnswers) {
  // Connections complete in the backlog of a socket that never accepts them.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);

  const Error err = NotifyCompanion("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/vorqstatus", 0,
                                    std::chrono::milliseconds(300));
  ::close(silent);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("timed out"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace vorq::http
