#include "src/http/router.h"

#include <gtest/gtest.h>

namespace vorq::http {
namespace {

TEST(CleanPath, Forms) {
  struct Case {
    std::string_view path, want;
  } cases[] = {
      {"/status", "/status"},
      {"/status/", "/status/"},
      {"//status", "/status"},
      {"/./status", "/status"},
      {"/a/../status", "/status"},
      {"/../status", "/status"},
      {"/status/.", "/status"},
      {"/status/./", "/status/"},
      {"/a//b///", "/a/b/"},
      {"/", "/"},
      {"//", "/"},
      {"/a/..", "/"},
      {"/a/../", "/"},
      {"", "/"},
      {"status", "/status"},
      {"/..a/b.", "/..a/b."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.want) << c.path;
}

httplib::Request MakeRequest(std::string method, std::string target) {
  httplib::Request req;
  req.method = std::move(method);
  req.target = target;
  // The path is cut at "?" but not percent-decoded; a test that needs decoding does it itself.
  req.path = target.substr(0, target.find('?'));
  return req;
}

class RouterTest : public testing::Test {
 protected:
  void SetUp() override {
    auto probe = [this](std::string name) {
      return [this, name](const httplib::Request&, httplib::Response& res, const Peer&) {
        calls_.push_back(name);
        res.status = 200;
      };
    };
    router_.Handle("/status", {"GET", "OPTIONS"}, probe("status"));
    router_.Handle("/start", {"POST"}, probe("start"));
    router_.Handle("/start", {"PUT", "OPTIONS"}, probe("start-put"));
  }
  httplib::Response Serve(std::string method, std::string target) {
    httplib::Response res;
    router_.Serve(MakeRequest(std::move(method), std::move(target)), res, Peer{});
    return res;
  }
  Router router_;
  std::vector<std::string> calls_;
};

TEST_F(RouterTest, AnswersByPathAndMethod) {
  struct Case {
    std::string method, target;
    int want_status;
    std::string want_call;  // empty: no handler runs
  } cases[] = {
      {"GET", "/status", 200, "status"},     {"OPTIONS", "/status", 200, "status"}, {"POST", "/status", 405, ""},
      {"HEAD", "/status", 405, ""},          {"GET", "/status/", 404, ""},          {"GET", "/nothing", 404, ""},
      {"POST", "/start", 200, "start"},      {"PUT", "/start", 200, "start-put"},   {"GET", "/start", 405, ""},
      {"GET", "/status?x=1", 200, "status"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    const httplib::Response res = Serve(c.method, c.target);
    EXPECT_EQ(res.status, c.want_status) << c.method << " " << c.target;
    EXPECT_EQ(calls_, c.want_call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want_call})
        << c.method << " " << c.target;
    if (c.want_call.empty()) {
      EXPECT_TRUE(res.body.empty());
      EXPECT_TRUE(res.headers.empty()) << c.method << " " << c.target;
    }
  }
}

TEST_F(RouterTest, RedirectsToTheCleanPath) {
  struct Case {
    std::string target, want_location;
  } cases[] = {
      {"//status", "/status"},      {"/./status?a=1&b=%20", "/status?a=1&b=%20"},
      {"/x/../status?", "/status"}, {"/a b/../x%y//", "/x%25y/"},
      {"/../start", "/start"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    httplib::Request req = MakeRequest("POST", c.target);
    req.path = httplib::detail::decode_url(req.path, false);
    httplib::Response res;
    router_.Serve(req, res, Peer{});
    EXPECT_EQ(res.status, 301) << c.target;
    EXPECT_EQ(res.get_header_value("Location"), c.want_location) << c.target;
    EXPECT_TRUE(calls_.empty());
  }
}

TEST_F(RouterTest, ListsTheMethodsOfEveryRouteOfThePath) {
  EXPECT_EQ(Serve("GET", "/status").get_header_value("Access-Control-Allow-Methods"), "GET,OPTIONS");
  EXPECT_EQ(Serve("POST", "/start").get_header_value("Access-Control-Allow-Methods"), "POST,PUT,OPTIONS");

  Router no_options;
  no_options.Handle("/a", {"GET"},
                    [](const httplib::Request&, httplib::Response& res, const Peer&) { res.status = 200; });
  httplib::Response res;
  no_options.Serve(MakeRequest("GET", "/a"), res, Peer{});
  EXPECT_FALSE(res.has_header("Access-Control-Allow-Methods"));
}

}  // namespace
}  // namespace vorq::http
