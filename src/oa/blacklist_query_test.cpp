#include "src/oa/blacklist_query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "lib/base/time_value.h"
#include "src/config/blacklist_json.h"
#include "src/config/config.h"
#include "testkit/agent/org_server_fixture.h"
#include "testkit/base/jwt.h"
#include "testkit/base/temp_dir.h"

namespace vorq::oa {
namespace {

using nlohmann::json;
using testkit::ScopedEnv;

// All three fields are compared, so a record that a failed decode left half filled does not pass
// as empty.
bool IsEmpty(const config::BlackList& b) {
  return !b.Success && b.QueryDiskIllegalSoftware.Rows.empty() && b.QueryDiskIllegalSoftware.Results == 0;
}

TEST(IsJsonContentType, MediaTypes) {
  struct Case {
    const char* content_type;
    bool want;
  } cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"text/json", true},
      {"application/problem+json", true},
      {"application/x-json-stream", true},
      {"text/html; charset=utf-8", false},
      {"text/plain; note=json", false},  // only the subtype counts
      {"image/json", false},
      {"json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsJsonContentType(c.content_type), c.want) << c.content_type;
}

class BlackListTest : public testkit::OrgServerFixture {
 protected:
  BlackListTest() {
    server_.SetRows(json::array({
        {{"name", "demo"}, {"illegalSoftwareName", "/opt/demo/run,/opt/demo/lib"}, {"concurrence", "true"}},
        {{"NAME", "tool"}, {"IllegalSoftwareName", "bin/tool"}},
    }));
  }
};

TEST_F(BlackListTest, FreshListIsDecoded) {
  const config::BlackList b = GetBlackList(testkit::CurrentServer(), RealTransport());
  EXPECT_TRUE(b.Success);
  EXPECT_EQ(b.QueryDiskIllegalSoftware.Results, 2u);
  ASSERT_EQ(b.QueryDiskIllegalSoftware.Rows.size(), 2u);
  EXPECT_EQ(b.QueryDiskIllegalSoftware.Rows[0].Name, "demo");
  EXPECT_EQ(b.QueryDiskIllegalSoftware.Rows[0].IllegalSoftwareName, "/opt/demo/run,/opt/demo/lib");
  EXPECT_EQ(b.QueryDiskIllegalSoftware.Rows[0].Concurrence, "true");
  EXPECT_EQ(b.QueryDiskIllegalSoftware.Rows[1].Name, "tool");
  EXPECT_EQ(b.QueryDiskIllegalSoftware.Rows[1].Concurrence, "");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string query =
      R"({queryDiskIllegalSoftware(action:"findList"){rows{name,illegalSoftwareName,concurrence},results}})";
  EXPECT_EQ(requests[0]["body"], query);
  EXPECT_EQ(query.size(), 97u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], kToken);
  EXPECT_EQ(requests[0]["headers"]["content-type"], "text/plain; charset=utf-8");
  EXPECT_TRUE(log_.Text().empty()) << log_.Text();
}

TEST_F(BlackListTest, UnsuccessfulAnswerIsReturnedAsDecoded) {
  server_.SetMode("nosuccess");
  const config::BlackList b = GetBlackList(testkit::CurrentServer(), RealTransport());
  EXPECT_FALSE(b.Success);
  EXPECT_EQ(b.QueryDiskIllegalSoftware.Rows.size(), 2u);
}

TEST_F(BlackListTest, FailuresGiveAnEmptyRecord) {
  std::vector<Fault> faults = {
      {"status 500 with a JSON body", "500", server_.url(), server_.ca_file(), ""},
      {"HTML content type", "html", server_.url(), server_.ca_file(), ""},
      {"results sent as a string", "types", server_.url(), server_.ca_file(), "results"},
  };
  for (auto& f : TransportFaults()) faults.push_back(f);
  for (const auto& f : faults) {
    server_.SetMode(f.mode);
    ScopedEnv url("VORQ_ORG_URL", f.url);
    ScopedEnv ca("VORQ_ORG_CA", f.ca);
    const int before = log_.CountPrefix(log::Level::Error, "GetBlackList: ");
    EXPECT_TRUE(IsEmpty(GetBlackList(testkit::CurrentServer(), RealTransport()))) << f.what;
    // Only a reply that did not come or did not decode is logged, naming the reason.
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_EQ(log_.CountPrefix(log::Level::Error, "GetBlackList: ") - before, f.error.empty() ? 0 : 1) << f.what;
    if (!f.error.empty()) {
      EXPECT_NE(lines.back().find(f.error), std::string::npos) << f.what << ": " << lines.back();
    }
  }
  EXPECT_EQ(log_.Text().find(kToken), std::string::npos);
}

// A list beyond a limit is a bad answer like any other: the stored list will serve.
TEST_F(BlackListTest, ListBeyondALimitGivesAnEmptyRecord) {
  server_.SetRows(json::array({{{"name", "wide"}, {"illegalSoftwareName", std::string(config::kMaxPieces, ',')}}}));
  EXPECT_TRUE(IsEmpty(GetBlackList(testkit::CurrentServer(), RealTransport())));
  EXPECT_EQ(log_.Lines().size(), 1u) << log_.Text();
  EXPECT_EQ(log_.Count(log::Level::Error,
                       "GetBlackList: blacklist JSON: queryDiskIllegalSoftware.rows[0].illegalSoftwareName: "
                       "more than the 1000 pieces a row may hold"),
            1)
      << log_.Text();
}

// A token the server refuses, or one not worth sending, costs the scan its list: one
// warning line says why and names the token file, never the token.
TEST_F(BlackListTest, RefusedTokenGivesAnEmptyRecordAndOneWarning) {
  config::Instance().Token.Store(testkit::TokenExpiringAt(4102444801));  // valid, but not the server's
  EXPECT_TRUE(IsEmpty(GetBlackList(testkit::CurrentServer(), RealTransport())));
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0]["status"], 401);
  EXPECT_EQ(log_.Lines().size(), 1u) << log_.Text();
  EXPECT_EQ(
      log_.Count(log::Level::Warning,
                 "blacklist refused: the organisation server did not accept the access token in " +
                     std::filesystem::path(config::Instance().TokenPath()).lexically_normal().string() + " (HTTP 401)"),
      1)
      << log_.Text();
}

TEST_F(BlackListTest, UnusableTokenSendsNothing) {
  const testkit::TempDir home("token_home");
  auto& record = config::Instance();
  const std::string old_log_path = record.LogPath;
  record.LogPath = home / "logs/";
  std::filesystem::create_directories(record.LogPath);
  const std::string file = home / "logs/au";
  struct Case {
    std::string token;
    std::function<void()> file;  // the token file's state
    std::string why;
  } cases[] = {
      {"", [] {}, "is missing"},
      {"", [&] { testkit::WriteFile(file, "\n"); }, "is empty"},
      {"",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_symlink("/nowhere", file);
       },
       "cannot be read: Too many levels of symbolic links"},
      {testkit::TokenExpiringAt(1720210207), [] {}, "expired at " + TimeValue::FromUnixLocal(1720210207).RFC3339()},
      {"not-a-token", [] {}, "is not a JSON Web Token"},
      {testkit::Base64Url(R"({"alg":"HS256"})") + "." + testkit::Base64Url(R"({"exp":4102444800})"),  // two segments
       [] {}, "is not a JSON Web Token"},
      {testkit::Jwt(R"({"alg":"HS256"})", R"({"exp":"soon"})"), [] {}, "has an expiry that is not a number"},
  };
  for (const Case& c : cases) {
    c.file();
    record.Token.Store(c.token);
    const std::string warning = "blacklist not asked for: the access token in " + file + " " + c.why;
    const int before = log_.Count(log::Level::Warning, warning);
    EXPECT_TRUE(IsEmpty(GetBlackList(testkit::CurrentServer(), RealTransport()))) << c.token;
    EXPECT_EQ(log_.Count(log::Level::Warning, warning), before + 1) << log_.Text();
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(log_.Lines().size(), std::size(cases));
  record.LogPath = old_log_path;
}

}  // namespace
}  // namespace vorq::oa
