// The control server over loopback with a real client, a real store and a fake scan.
#include "src/http/control_server.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <barrier>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib/base/format.h"
#include "src/app/records/record_codec.h"
#include "src/config/config.h"
#include "src/db/db.h"
#include "src/http/listener.h"
#include "src/log/logger.h"
#include "src/utils/file.h"
#include "testkit/agent/control_client.h"
#include "testkit/agent/log_capture.h"
#include "testkit/agent/user_client.h"

namespace vorq::http {
namespace {

using namespace testkit;
using ::testing::HasSubstr;

constexpr uid_t kControlUser = 1001;
constexpr uid_t kOtherUser = 30001;
constexpr char kOnlyRoot[] = "only root and the users in control_users may stop the agent or start a scan";

constexpr char kAllowHeaders[] = "Accept, Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization";
constexpr char kAllowMethods[] = "POST, GET, OPTIONS, PUT, DELETE";

// A scan that counts its runs and, while held, does not end.
class FakeScan {
 public:
  void Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  void Run() {
    ++runs_;
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 20s, [this] { return !held_; });
  }
  int runs() const { return runs_.load(); }

 private:
  std::atomic<int> runs_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

// Runs a control server on a free port, with the fake scan, for one test.
class ServerHarness : public testing::Test {
 protected:
  void SetUp() override { config::Instance().Status.store(config::kStatusIdle); }
  void TearDown() override {
    scan_->Release();
    if (server_) {
      server_->Stop();
      running_.join();
    }
  }

  // Starts the control server and waits until it serves.
  void Start() {
    n_ = FreePortOffset();
    server_ = std::make_unique<ControlServer>(n_, Scans(), PortSearch{}, ServerLimits{}, clients_);
    running_ = std::thread([this] { server_->Run(); });
    ASSERT_TRUE(WaitFor([this] { return server_->Serving(); }));
  }
  int port() const { return 50000 + n_; }
  // The fake scan as the control server runs its scans: at once, without a schedule.
  std::shared_ptr<ScanTasks> Scans() const {
    return ScanTasks::New([scan = scan_] {
      scan->Run();
      return app::ScanResult();
    });
  }
  // Waits until the task of a requested scan has given the run status back, its last
  // step: a task left running would change the status under the next test.
  static bool ScanTasksEnded() {
    return WaitFor([] { return config::Instance().Status.load() != config::kStatusChecking; });
  }
  httplib::Client Client() { return Client(n_); }
  httplib::Client Client(int n) {
    httplib::Client client("127.0.0.1", 50000 + n);
    client.set_read_timeout(10s);
    return client;
  }
  httplib::Result Send(const std::string& method, const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    return Client().send(req);
  }
  // The raw bytes of one exchange, for what a client library would hide.
  std::string Raw(const std::string& request) {
    RawConnection conn(port());
    conn.Send(request);
    return conn.ReadResponse();
  }

  // Every connection from now on is owned by `uid` (empty: the owner cannot be found),
  // until real_owners_ is set; control_users names kControlUser. Before Start.
  void FakeOwners(std::optional<uid_t> uid) {
    {
      std::lock_guard lock(owner_mu_);
      fake_owner_ = uid;
    }
    clients_.owner = [this](int fd) {
      std::lock_guard lock(owner_mu_);
      return real_owners_ ? SocketOwner(fd) : fake_owner_;
    };
    clients_.control_users = [] { return std::vector<uid_t>{kControlUser}; };
  }

  std::shared_ptr<FakeScan> scan_ = std::make_shared<FakeScan>();
  ClientSystem clients_;  // the real owners; root alone trusted
  std::mutex owner_mu_;
  std::optional<uid_t> fake_owner_;
  bool real_owners_ = false;
  int n_ = 0;
  std::unique_ptr<ControlServer> server_;
  std::thread running_;
};

// With a home directory for the port file and an open state store.
class ServerTest : public ServerHarness {
 protected:
  static void SetUpTestSuite() {
    home_ = testing::TempDir() + "/http_server_" + std::to_string(getpid());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_ + "/run");
    config::StateRecord& record = config::Instance();
    record.RunPath = home_ + "/run/";
    record.DBPath = home_ + "/db/";
    ASSERT_FALSE(db::Connect());
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }

  void SetUp() override {
    ServerHarness::SetUp();
    db::Delete("warning");
    db::Delete("error");
  }

  static inline std::string home_;
};

TEST_F(ServerTest, EveryRouteAndMethod) {
  Start();
  ASSERT_TRUE(WaitFor([this] { return scan_->runs() == 1; }));  // the start-up scan
  const std::string status_reply = R"({"code":200,"status":0})";
  struct Case {
    std::string method, path;
    int want_status;
    bool want_cors;
    std::string want_body;
  } cases[] = {
      {"GET", "/status", 200, true, status_reply},
      {"OPTIONS", "/status", 200, true, ""},
      {"POST", "/status", 405, false, ""},
      {"PUT", "/status", 405, false, ""},
      {"DELETE", "/status", 405, false, ""},
      {"PATCH", "/status", 405, false, ""},
      {"HEAD", "/status", 405, false, ""},
      {"POST", "/check", 200, true, R"({"code":200,"msg":"","status":0})"},
      {"OPTIONS", "/check", 200, true, ""},
      {"GET", "/check", 405, false, ""},
      {"PUT", "/check", 405, false, ""},
      {"OPTIONS", "/start", 200, true, ""},
      {"GET", "/start", 405, false, ""},
      {"DELETE", "/start", 405, false, ""},
      {"OPTIONS", "/exit", 200, true, ""},
      {"POST", "/exit", 405, false, ""},
      {"PUT", "/exit", 405, false, ""},
      {"HEAD", "/exit", 405, false, ""},
      {"GET", "/status/", 404, false, ""},
      {"POST", "/check/", 404, false, ""},
      {"GET", "/", 404, false, ""},
      {"OPTIONS", "/nothing", 404, false, ""},
      {"GET", "/Status", 404, false, ""},
  };
  for (const auto& c : cases) {
    const auto res = Send(c.method, c.path);
    ASSERT_TRUE(res) << c.method << " " << c.path;
    EXPECT_EQ(res->status, c.want_status) << c.method << " " << c.path;
    EXPECT_EQ(res->body, c.want_body) << c.method << " " << c.path;
    EXPECT_EQ(res->has_header("Access-Control-Allow-Origin"), c.want_cors) << c.method << " " << c.path;
    EXPECT_EQ(res->has_header("Strict-Origin-When-Cross-Origin"), c.want_cors) << c.method << " " << c.path;
  }
  // None of these changed the run status or started a scan.
  EXPECT_EQ(config::Instance().Status.load(), config::kStatusIdle);
  EXPECT_EQ(scan_->runs(), 1);
}

TEST_F(ServerTest, CrossOriginHeadersOnTheWire) {
  Start();
  for (const std::string request :
       {"GET /status HTTP/1.1\r\nHost: x\r\n\r\n", "OPTIONS /start HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    const std::string response = Raw(request);
    for (const std::string& line :
         {std::string("Strict-Origin-When-Cross-Origin: *\r\n"), std::string("Access-Control-Allow-Origin: *\r\n"),
          "Access-Control-Allow-Methods: " + std::string(kAllowMethods) + "\r\n",
          "Access-Control-Allow-Headers: " + std::string(kAllowHeaders) + "\r\n"}) {
      const size_t at = response.find(line);
      EXPECT_NE(at, std::string::npos) << line << response;
      EXPECT_EQ(response.find(line.substr(0, line.find(':') + 1), at + 1), std::string::npos) << "twice: " << line;
    }
    EXPECT_THAT(response, ::testing::Not(HasSubstr("Referrer-Policy")));
  }
  const std::string status = Raw("GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(status, HasSubstr("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_THAT(status, ::testing::EndsWith("\r\n\r\n{\"code\":200,\"status\":0}"));
  const std::string options = Raw("OPTIONS /status HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(options.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_THAT(options, HasSubstr("\r\nContent-Length: 0\r\n"));
  EXPECT_THAT(options, ::testing::Not(HasSubstr("\r\nContent-Type:")));
}

TEST_F(ServerTest, PathsNotInCleanFormAreRedirected) {
  Start();
  struct Case {
    std::string target;
    int want_status;
    std::string want_location;
  } cases[] = {
      {"//status", 301, "/status"},  {"/./status", 301, "/status"}, {"/x/../status?a=1", 301, "/status?a=1"},
      {"/%2e/check", 301, "/check"}, {"/status/", 404, ""},         {"/stat%75s", 200, ""},
  };
  for (const auto& c : cases) {
    const std::string response = Raw("GET " + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 " + std::to_string(c.want_status) + " ", 0), 0u) << c.target << response;
    if (!c.want_location.empty()) {
      EXPECT_THAT(response, HasSubstr("\r\nLocation: " + c.want_location + "\r\n"));
    }
    if (c.want_status != 200) {
      EXPECT_THAT(response, ::testing::Not(HasSubstr("Access-Control")));
    }
  }
}

TEST_F(ServerTest, StartIsAcceptedOnceThenBusy) {
  scan_->Hold();  // the start-up scan is still running when the requests come
  Start();
  ASSERT_TRUE(WaitFor([this] { return scan_->runs() == 1; }));
  auto client = Client();
  auto res = client.Post("/start");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"code":200,"msg":"checking","status":2})");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(WaitFor([this] { return scan_->runs() == 2; }));
  for (int i = 0; i < 3; ++i) {
    res = client.Post("/start", "ignored body", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"code":200,"msg":"busy","status":2})");
  }
  res = client.Get("/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"code":200,"status":2})");
  scan_->Release();
  EXPECT_EQ(scan_->runs(), 2);
  // Once the requested scan is over, "busy" is too.
  ASSERT_TRUE(WaitFor([] { return config::Instance().Status.load() == config::kStatusIdle; }));
  res = client.Post("/start");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"code":200,"msg":"checking","status":2})");
  EXPECT_TRUE(WaitFor([this] { return scan_->runs() == 3; }));
  EXPECT_TRUE(ScanTasksEnded());
}

// When a scan ends, a requested one gives the run status back unless an exit was
// requested meanwhile; the start-up scan leaves it as it is.
TEST_F(ServerTest, ARequestedScanEndsItsCheckingStatus) {
  struct Case {
    const char* name;
    ScanOrigin origin;
    uint32_t during, want_after;
    bool throws;
  } cases[] = {
      {"requested", ScanOrigin::kRequested, config::kStatusChecking, config::kStatusIdle, false},
      {"requested, then an exit", ScanOrigin::kRequested, config::kStatusExitRequested, config::kStatusExitRequested,
       false},
      {"requested, and the scan fails", ScanOrigin::kRequested, config::kStatusChecking, config::kStatusIdle, true},
      {"at start-up or on the schedule", ScanOrigin::kUnrequested, config::kStatusChecking, config::kStatusChecking,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Instance().Status.store(config::kStatusChecking);
    auto scan = [&] {
      config::Instance().Status.store(c.during);
      if (c.throws) throw std::runtime_error("scan failed");
      return app::ScanResult();
    };
    if (c.throws) {
      EXPECT_THROW(RunScanTask(scan, c.origin), std::runtime_error);
    } else {
      RunScanTask(scan, c.origin);
    }
    EXPECT_EQ(config::Instance().Status.load(), c.want_after);
  }
}

TEST_F(ServerTest, OfSimultaneousStartsExactlyOneIsAccepted) {
  scan_->Hold();  // the accepted scan still runs while the others ask
  Start();
  constexpr int kClients = 16;
  std::barrier together(kClients);
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      auto client = Client();
      client.Get("/status");  // connected before the barrier
      together.arrive_and_wait();
      if (auto res = client.Post("/start")) bodies[i] = res->body;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), R"({"code":200,"msg":"checking","status":2})"), 1);
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), R"({"code":200,"msg":"busy","status":2})"), kClients - 1);
  // The start-up scan and one started scan; no further scan comes.
  EXPECT_TRUE(WaitFor([this] { return scan_->runs() == 2; }));
  scan_->Release();
  EXPECT_TRUE(ScanTasksEnded());
}

TEST_F(ServerTest, StartAfterAnExitRequestIsAccepted) {
  Start();
  config::Instance().Status.store(config::kStatusExitRequested);
  const auto res = Client().Post("/start");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"code":200,"msg":"checking","status":2})");
  EXPECT_TRUE(ScanTasksEnded());
}

TEST_F(ServerTest, CheckTellsWhetherAResultIsStored) {
  Start();
  LogCapture log;
  auto check = [this] {
    const auto res = Client().Post("/check");
    return res ? res->body : "no reply";
  };
  EXPECT_EQ(check(), R"({"code":200,"msg":"","status":0})");

  // A scan that found nothing and uploaded stores an empty report: still a result.
  ASSERT_FALSE(db::Insert("warning", *app::Encode(app::Value{{}, 1700000000})));
  EXPECT_EQ(check(), R"({"code":200,"msg":"warning","status":0})");
  const std::string found = R"({"Name":"A","Path":["/opt/x"]})";
  ASSERT_FALSE(db::Insert("warning", *app::Encode(app::Value{{found}, 1700000001})));
  config::Instance().Status.store(config::kStatusChecking);
  EXPECT_EQ(check(), R"({"code":200,"msg":"warning","status":2})");

  ASSERT_FALSE(db::Insert("warning", "not a record"));
  EXPECT_EQ(check(), R"({"code":200,"msg":"","status":2})");

  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr(R"(msg="status: 0")"));
  EXPECT_THAT(text, HasSubstr(R"(msg="{Son:[] DirTime:1700000000}")"));
  EXPECT_THAT(text, HasSubstr(R"(msg="{Son:[{\"Name\":\"A\",\"Path\":[\"/opt/x\"]}] DirTime:1700000001}")"));
  EXPECT_THAT(text, HasSubstr("brec decoding error"));
}

TEST_F(ServerTest, ABrowserPreflightAllowsThePost) {
  Start();
  const httplib::Headers origin = {{"Origin", "http://localhost:8080"}};
  auto preflight = origin;
  preflight.emplace("Access-Control-Request-Method", "POST");
  preflight.emplace("Access-Control-Request-Headers", "content-type,x-csrf-token");
  const auto res = Send("OPTIONS", "/check", preflight);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);  // a browser wants 2xx
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_THAT(res->get_header_value("Access-Control-Allow-Methods"), HasSubstr("POST"));
  EXPECT_THAT(res->get_header_value("Access-Control-Allow-Headers"), HasSubstr("Content-Type"));
  EXPECT_THAT(res->get_header_value("Access-Control-Allow-Headers"), HasSubstr("X-CSRF-Token"));
  const auto post = Send("POST", "/check", origin);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->get_header_value("Access-Control-Allow-Origin"), "*");
}

TEST_F(ServerTest, TheStartUpScanLogsTheStatusAndTheStoredRecords) {
  ASSERT_FALSE(db::Insert("warning", *app::Encode(app::Value{{"w"}, 7})));
  ASSERT_FALSE(db::Insert("error", *app::Encode(app::Value{{""}, 52})));
  LogCapture log;
  Start();
  EXPECT_TRUE(WaitFor([&] {
    return log.Text().find("{Son:[] DirTime:52}") != std::string::npos ||
           log.Text().find(R"({Son:[\"\"] DirTime:52})") != std::string::npos;
  }));
  const std::string text = log.Text();
  const size_t status = text.find(R"(msg="status: 0")");
  const size_t warning = text.find(R"(msg="{Son:[w] DirTime:7}")");
  const size_t error = text.find("DirTime:52}");
  ASSERT_NE(status, std::string::npos) << text;
  ASSERT_NE(warning, std::string::npos) << text;
  EXPECT_LT(status, warning);
  EXPECT_LT(warning, error);
}

// Who may start a scan, by the owner of the connection and what the browser says of the
// request; reading and OPTIONS stay open to everyone.
TEST_F(ServerTest, OnlyRootAndControlUsersMayStartAScan) {
  FakeOwners(0);
  Start();
  ASSERT_TRUE(WaitFor([this] { return scan_->runs() == 1; }));
  LogCapture log;
  const std::optional<uid_t> nobody;
  const std::string checking = R"({"code":200,"msg":"checking","status":2})";
  struct Case {
    std::optional<uid_t> owner;
    std::string method, path, fetch_site;
    int want_status;
    std::string want_body;
  } cases[] = {
      {0, "POST", "/start", "", 200, checking},
      {kControlUser, "POST", "/start", "", 200, checking},
      {0, "POST", "/start", "same-site", 200, checking},
      {kControlUser, "POST", "/start", "none", 200, checking},
      {kOtherUser, "POST", "/start", "", 403, ""},
      {nobody, "POST", "/start", "", 403, ""},
      {0, "POST", "/start", "cross-site", 403, ""},
      {kControlUser, "POST", "/start", "Cross-Site", 403, ""},
      {kOtherUser, "OPTIONS", "/start", "", 200, ""},
      {nobody, "OPTIONS", "/exit", "cross-site", 200, ""},
      {kOtherUser, "GET", "/status", "cross-site", 200, R"({"code":200,"status":0})"},
      {nobody, "POST", "/check", "", 200, R"({"code":200,"msg":"","status":0})"},
  };
  int runs = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " from " + (c.owner ? std::to_string(*c.owner) : "nobody") + " " +
                 c.fetch_site);
    {
      std::lock_guard lock(owner_mu_);
      fake_owner_ = c.owner;
    }
    httplib::Headers headers;
    if (!c.fetch_site.empty()) headers.emplace("Sec-Fetch-Site", c.fetch_site);
    const auto res = Send(c.method, c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.want_status);
    EXPECT_EQ(res->body, c.want_body);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), kAllowMethods);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), kAllowHeaders);
    EXPECT_EQ(res->get_header_value("Strict-Origin-When-Cross-Origin"), "*");
    if (res->body == checking) {
      ++runs;
      EXPECT_TRUE(WaitFor([&] { return scan_->runs() == runs; }));
      EXPECT_TRUE(WaitFor([] { return config::Instance().Status.load() == config::kStatusIdle; }));
    }
    EXPECT_EQ(config::Instance().Status.load(), config::kStatusIdle);
  }
  EXPECT_EQ(scan_->runs(), runs);
  const std::vector<std::string> refusals = {
      "control request POST /start from uid 30001 refused: " + std::string(kOnlyRoot),
      "control request POST /start from a client whose owner cannot be found refused: " + std::string(kOnlyRoot),
      "control request POST /start from uid 0 refused: it comes from another site's web page (Sec-Fetch-Site: "
      "cross-site), which may not stop the agent or start a scan",
      "control request POST /start from uid 1001 refused: it comes from another site's web page (Sec-Fetch-Site: "
      "cross-site), which may not stop the agent or start a scan",
  };
  for (const std::string& line : refusals) EXPECT_EQ(log.Count(log::Level::Warning, line), 1) << line;
  EXPECT_EQ(log.CountPrefix(log::Level::Warning, "control request"), 4);
}

// Another user's requests log one request's lines a second, refusals included; root's
// all of theirs. Three requests take far less than the second.
TEST_F(ServerTest, OtherUsersLogOneRequestsLinesASecond) {
  FakeOwners(kOtherUser);
  LogCapture log;
  Start();
  // The start-up scan's own lines: its status and both records.
  ASSERT_TRUE(WaitFor([&] { return log.Count(log::Level::Info, "{Son:[] DirTime:0}") == 2; }));
  ASSERT_EQ(log.Count(log::Level::Info, "status: 0"), 1);
  EXPECT_EQ(Send("POST", "/check")->status, 200);
  EXPECT_EQ(Send("POST", "/start")->status, 403);
  EXPECT_EQ(Send("POST", "/check")->status, 200);
  EXPECT_EQ(log.Count(log::Level::Info, "status: 0"), 2);
  EXPECT_EQ(log.CountPrefix(log::Level::Warning, "control request"), 0);
  {
    std::lock_guard lock(owner_mu_);
    fake_owner_ = 0;
  }
  EXPECT_EQ(Send("POST", "/check")->status, 200);
  EXPECT_EQ(Send("POST", "/check")->status, 200);
  EXPECT_EQ(log.Count(log::Level::Info, "status: 0"), 4);
}

TEST_F(ServerTest, CheckLogsAtMost4KiBOfTheRecord) {
  const std::vector<std::string> found(200, R"({"Name":"A name of some length","Path":["/opt/some/where/x"]})");
  const app::Value value{found, 1700000000};
  ASSERT_FALSE(db::Insert("warning", *app::Encode(value)));
  const std::string whole = format::Sprintf("%+v", value);
  ASSERT_GT(whole.size(), 4096u);
  Start();
  LogCapture log;
  ASSERT_EQ(Send("POST", "/check")->body, R"({"code":200,"msg":"warning","status":0})");
  const std::string shown =
      whole.substr(0, 4096) + "... (" + std::to_string(whole.size() - 4096) + " more bytes left out)";
  EXPECT_EQ(log.Count(log::Level::Info, shown), 1);
}

// Connections that the kernel says another user made: an established one is refused
// with 403, one that closes right after its request is refused too (its end is no
// longer anybody's, or still that user's); neither starts anything. What is open to
// everyone stays open.
TEST_F(ServerTest, AnotherUsersConnectionsMayNotStartAScan) {
  if (::geteuid() != 0) GTEST_SKIP() << "a client of another user takes root";
  Start();
  ASSERT_TRUE(WaitFor([this] { return scan_->runs() == 1; }));
  LogCapture log;
  const std::string start = "POST /start HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  const std::string refused = UserClient(kOtherUser, port(), start, UserClient::Then::kReadReply).Done();
  EXPECT_EQ(refused.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << refused;
  EXPECT_THAT(refused, HasSubstr("\r\nAccess-Control-Allow-Origin: *\r\n"));
  EXPECT_THAT(refused, HasSubstr("\r\nStrict-Origin-When-Cross-Origin: *\r\n"));
  EXPECT_THAT(refused, ::testing::EndsWith("\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(
      log.Count(log::Level::Warning, "control request POST /start from uid 30001 refused: " + std::string(kOnlyRoot)),
      1);
  const std::string status =
      UserClient(kOtherUser, port(), "GET /status HTTP/1.1\r\nHost: x\r\n\r\n", UserClient::Then::kReadReply).Done();
  EXPECT_THAT(status, ::testing::EndsWith("\r\n\r\n{\"code\":200,\"status\":0}"));

  // Another uid, so that the line is not held back by the first one's second.
  UserClient(kOtherUser + 1, port(), start, UserClient::Then::kClose).Done();
  EXPECT_TRUE(WaitFor([&] {
    return log.Count(log::Level::Warning,
                     "control request POST /start from uid 30002 refused: " + std::string(kOnlyRoot)) +
               log.Count(log::Level::Warning,
                         "control request POST /start from a client whose owner cannot be found refused: " +
                             std::string(kOnlyRoot)) ==
           1;
  }));
  EXPECT_EQ(config::Instance().Status.load(), config::kStatusIdle);
  EXPECT_EQ(scan_->runs(), 1);
}

// A listening socket on the loopback port 50000 + n of `family`, as another user could
// hold it; -1 when that address does not exist here.
int Squat(int family, int n) { return ListenOnLoopback(family, 50000 + n, 1); }

std::string PortText(int n) { return format::Sprintf("5%04d", n); }

// The first port is taken, on either loopback address: the agent listens on another,
// and only that one reaches the port file and the state record.
TEST_F(ServerTest, ATakenPortIsReplacedByAnother) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "[::1]");
    const int taken = FreePortOffset();
    const int squatter = Squat(family, taken);
    if (squatter < 0) {
      ASSERT_EQ(family, AF_INET6) << "cannot listen on 127.0.0.1";
      continue;  // no IPv6 loopback on this machine
    }
    const int free = FreePortOffset();
    LogCapture log;
    const int runs_before = scan_->runs();
    ControlServer server(taken, Scans(), PortSearch{.draw = [free] { return free; }});
    std::thread running([&] { server.Run(); });
    EXPECT_TRUE(WaitFor([&] { return server.Serving(); }));
    EXPECT_EQ(Client(free).Get("/status")->status, 200);
    server.Stop();
    running.join();
    ::close(squatter);

    std::ifstream port_file(home_ + "/run/vorq.sock", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(port_file), {}), PortText(free));
    EXPECT_EQ(config::Instance().Port.load(), 50000 + free);
    const std::string text = log.Text();
    EXPECT_THAT(text,
                HasSubstr("level=info msg=\"listen tcp " + std::string(family == AF_INET ? "127.0.0.1:" : "[::1]:") +
                          PortText(taken) + ": Address already in use\""));
    EXPECT_THAT(text, HasSubstr("level=info msg=\"" + home_ + "/run/vorq.sock: 127.0.0.1:" + PortText(free) + "\""));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("vorq.sock: 127.0.0.1:" + PortText(taken))));
    EXPECT_TRUE(WaitFor([&] { return scan_->runs() == runs_before + 1; }));
  }
}

// Every try finds its port taken: the start-up steps still run, an old port file goes,
// and the agent keeps trying until a port is free, then serves there.
TEST_F(ServerTest, WithoutAPortTheAgentKeepsTrying) {
  const int n = FreePortOffset();
  const int squatter = Squat(AF_INET, n);
  ASSERT_GE(squatter, 0);
  ASSERT_FALSE(utils::FileWrite(home_ + "/run/vorq.sock", "51234"));
  config::Instance().Port.store(0);
  LogCapture log;
  std::atomic<int> draws{0};
  ControlServer server(n, Scans(),
                       PortSearch{.draw =
                                      [&] {
                                        ++draws;
                                        return n;
                                      },
                                  .tries = 3,
                                  .retry_every = 20ms});
  std::thread running([&] { server.Run(); });
  ASSERT_TRUE(WaitFor([&] { return log.Text().find("no control port after 3 tries") != std::string::npos; }));
  EXPECT_TRUE(WaitFor([this] { return scan_->runs() == 1; }));
  EXPECT_FALSE(utils::PathExists(home_ + "/run/vorq.sock"));
  EXPECT_EQ(config::Instance().Port.load(), 0);
  const int draws_then = draws;
  EXPECT_TRUE(WaitFor([&] { return draws > draws_then + 2; }));  // still trying
  EXPECT_FALSE(server.Serving());

  ::close(squatter);
  EXPECT_TRUE(WaitFor([&] { return server.Serving(); }));
  std::ifstream port_file(home_ + "/run/vorq.sock", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(port_file), {}), PortText(n));
  EXPECT_EQ(config::Instance().Port.load(), 50000 + n);
  server.Stop();
  running.join();
}

// Stop ends a server that is still waiting for a port.
TEST_F(ServerTest, StopEndsTheWaitForAPort) {
  const int n = FreePortOffset();
  const int squatter = Squat(AF_INET, n);
  ASSERT_GE(squatter, 0);
  LogCapture log;
  ControlServer server(n, ScanTasks::New([] { return app::ScanResult(); }),
                       PortSearch{.draw = [n] { return n; }, .tries = 1, .retry_every = 1h});
  std::thread running([&] { server.Run(); });
  ASSERT_TRUE(WaitFor([&] { return log.Text().find("no control port after 1 tries") != std::string::npos; }));
  server.Stop();
  running.join();
  EXPECT_FALSE(server.Serving());
  ::close(squatter);
}

TEST_F(ServerTest, TheCompanionHearsTheStatusBeforeServingBegins) {
  httplib::Server companion;
  std::mutex mu;
  std::vector<std::string> heard;
  companion.Put("/vorqstatus", [&](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mu);
    heard.push_back(req.get_header_value("Content-Type") + " " + req.get_header_value("Content-Length") + " " +
                    req.body);
  });
  ASSERT_TRUE(companion.bind_to_port("127.0.0.1", 18099)) << "port 18099 is taken";
  std::thread companion_thread([&] { companion.listen_after_bind(); });
  config::Instance().Status.store(config::kStatusChecking);
  Start();
  companion.stop();
  companion_thread.join();
  std::lock_guard lock(mu);
  EXPECT_EQ(heard, std::vector<std::string>{"application/x-www-form-urlencoded 8 status=2"});
}

// In a child process: a fresh copy of this program that runs only this test.
class ExitTest : public ServerHarness {
 protected:
  // Sends exit requests that must be refused; ends the process with 3 when they all
  // were, with 1 at the first that was not.
  [[noreturn]] void TryExitsThatAreRefused();
};

TEST_F(ExitTest, EndsTheProcessTwoSecondsLater) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string run_dir = testing::TempDir() + "/http_exit_run/";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(run_dir);
        config::Instance().RunPath = run_dir;
        Start();
        auto client = Client();
        auto exit_reply = client.Get("/exit");
        auto status_reply = client.Get("/status");
        std::fprintf(stderr, "exit=%s status=%s\n", exit_reply ? exit_reply->body.c_str() : "none",
                     status_reply ? status_reply->body.c_str() : "none");
        std::this_thread::sleep_for(20s);  // the process ends before this does
      },
      ::testing::ExitedWithCode(0), R"(exit=\{"code":200,"status":1\} status=\{"code":200,"status":1\})");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 10s);  // the child's own start-up included
  std::filesystem::remove_all(run_dir);
}

// Refused exit requests leave the run status alone and end nothing: the child ends
// itself with status 3 before an exit, had one been scheduled, could end it with 0.
TEST_F(ExitTest, OnlyRootAndControlUsersMayStopTheAgent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string run_dir = testing::TempDir() + "/http_exit_refused_run/";
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(run_dir);
        config::Instance().RunPath = run_dir;
        TryExitsThatAreRefused();
      },
      ::testing::ExitedWithCode(3), "all refused");
  std::filesystem::remove_all(run_dir);
}

void ExitTest::TryExitsThatAreRefused() {
  FakeOwners(kOtherUser);
  Start();
  struct Case {
    std::optional<uid_t> owner;
    std::string fetch_site;
  } cases[] = {{kOtherUser, ""}, {std::nullopt, ""}, {0, "cross-site"}, {kControlUser, "cross-site"}};
  for (const Case& c : cases) {
    {
      std::lock_guard lock(owner_mu_);
      fake_owner_ = c.owner;
    }
    httplib::Headers headers;
    if (!c.fetch_site.empty()) headers.emplace("Sec-Fetch-Site", c.fetch_site);
    const auto res = Send("GET", "/exit", headers);
    if (!res || res->status != 403 || !res->body.empty() || config::Instance().Status.load() != 0) {
      std::fprintf(stderr, "not refused\n");
      std::_Exit(1);
    }
  }
  if (::geteuid() == 0) {
    {
      std::lock_guard lock(owner_mu_);
      real_owners_ = true;
    }
    const std::string reply =
        UserClient(kOtherUser, port(), "GET /exit HTTP/1.1\r\nHost: x\r\n\r\n", UserClient::Then::kReadReply).Done();
    if (reply.rfind("HTTP/1.1 403 ", 0) != 0 || config::Instance().Status.load() != 0) {
      std::fprintf(stderr, "not refused: %s\n", reply.c_str());
      std::_Exit(1);
    }
  }
  std::fprintf(stderr, "all refused\n");
  std::_Exit(3);
}

}  // namespace
}  // namespace vorq::http
