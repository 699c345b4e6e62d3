#include "src/oa/report_upload.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "src/config/config.h"
#include "src/utils/time_text.h"
#include "testkit/agent/org_server_fixture.h"
#include "testkit/base/jwt.h"

namespace vorq::oa {
namespace {

using nlohmann::json;
using testkit::ScopedEnv;

constexpr int64_t kScanTime = 1720210208;  // 2024-07-05 20:10:08 UTC

// Local time is UTC inside the scope.
class UtcZone {
 public:
  // The member is set before the constructor's body runs, so tzset already reads the new TZ.
  UtcZone() : tz_("TZ", "UTC0") { tzset(); }
  ~UtcZone() { tzset(); }

 private:
  ScopedEnv tz_;
};

TEST(ReportBody, WorkedExamplesAreByteExact) {
  UtcZone utc;
  const std::string one = ReportBody({R"({"Name":"demo","Path":["/opt/demo/run"]})"}, kScanTime);
  EXPECT_EQ(
      one,
      R"(mutation{mutationDiskIllegalSoftwareInfo(action:"addDisk",msg:"{\"warnLists\":[{\"Name\":\"demo\",\"Path\":[\"/opt/demo/run\"]}], \"warnTime\":\"2024-07-05 20:10:08\"}") {update}})");
  EXPECT_EQ(one.size(), 179u);
  const std::string none = ReportBody({}, kScanTime);
  EXPECT_EQ(
      none,
      R"(mutation{mutationDiskIllegalSoftwareInfo(action:"addDisk",msg:"{\"warnLists\":[], \"warnTime\":\"2024-07-05 20:10:08\"}") {update}})");
  EXPECT_EQ(none.size(), 131u);
}

TEST(ReportBody, JoinsFindingsAndEscapesBackslashesAndQuotes) {
  UtcZone utc;
  const std::string body = ReportBody({R"({"Name":"a"})", R"({"Name":"q\"b\\c"})"}, kScanTime);
  EXPECT_NE(body.find(R"(\"warnLists\":[{\"Name\":\"a\"},{\"Name\":\"q\\\"b\\\\c\"}], \"warnTime\")"),
            std::string::npos)
      << body;
}

using ReportTest = testkit::OrgServerFixture;

TEST_F(ReportTest, AcceptedReportCarriesFindingsExactly) {
  // What the JSON writer makes of names with a quote, a backslash, a line break, "<", "&"
  // and an invalid byte: the server must read back exactly these findings.
  const std::vector<std::string> findings = {
      R"({"Name":"q\"uote","Path":["/srv/a\"b","/srv/back\\slash","/srv/line\nbreak"]})",
      R"({"Name":"markup","Path":["/srv/\u003cx\u0026y\u003e","/srv/bad\ufffd"]})",
  };
  ASSERT_EQ(UpdateWarnLists(findings, kScanTime, testkit::CurrentServer(), RealTransport()), Error());

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& r = requests[0];
  EXPECT_EQ(r["kind"], "report");
  EXPECT_EQ(r["headers"]["authorization"], kToken);
  EXPECT_EQ(r["headers"]["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(r["headers"]["connection"], "close");
  EXPECT_EQ(r["body"], ReportBody(findings, kScanTime));
  const json want = {{"warnLists", {json::parse(findings[0]), json::parse(findings[1])}},
                     {"warnTime", utils::UnixToStr(kScanTime)}};
  EXPECT_EQ(r["msg"], want);
  EXPECT_EQ(r["msg"]["warnLists"][0]["Path"][1], "/srv/back\\slash");
  EXPECT_EQ(r["msg"]["warnLists"][1]["Path"][0], "/srv/<x&y>");

  EXPECT_EQ(log_.Count(log::Level::Info, "body: " + ReportBody(findings, kScanTime)), 1);
  EXPECT_EQ(
      log_.Count(log::Level::Info, R"(UpdateInfo: {"mutationDiskIllegalSoftwareInfo":{"update":1},"success":true})"),
      1);
  EXPECT_EQ(log_.Text().find(kToken), std::string::npos);
}

// A report of up to 16 MiB goes whole to the server; its log line keeps the logger's
// share and counts the rest.
TEST_F(ReportTest, ALongReportIsLoggedCutWithWhatWasLeftOut) {
  const std::vector<std::string> findings = {R"({"Name":"big","Path":["/srv/)" + std::string(100000, 'x') + R"("]})"};
  const std::string body = ReportBody(findings, kScanTime);
  ASSERT_EQ(UpdateWarnLists(findings, kScanTime, testkit::CurrentServer(), RealTransport()), Error());
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0]["body"], body);
  const std::string logged = "body: " + body.substr(0, log::kMessageLimit - 6) + " [... " +
                             std::to_string(body.size() + 6 - log::kMessageLimit) + " bytes left out]";
  EXPECT_EQ(log_.Count(log::Level::Info, logged), 1);
}

TEST_F(ReportTest, TheMarkerAloneDecides) {
  const std::string refused = R"({"mutationDiskIllegalSoftwareInfo":{"update": 1},"success": true})";
  struct Case {
    const char* mode;
    Error want;
  } cases[] = {
      {"ok", Error()},
      {"500", Error()},  // an error status with the marker is still accepted
      {"html", Error()},
      {"nomarker", Error(refused)},  // near miss: spaces inside the marker
  };
  for (const auto& c : cases) {
    server_.SetMode(c.mode);
    EXPECT_EQ(UpdateWarnLists({}, kScanTime, testkit::CurrentServer(), RealTransport()), c.want) << c.mode;
  }
  EXPECT_EQ(log_.Count(log::Level::Error, "UpdateList  上传失败: " + refused), 1);
  EXPECT_EQ(server_.Requests().size(), 4u);
  for (const auto& r : server_.Requests()) EXPECT_EQ(r["msg"]["warnLists"], json::array());
}

TEST_F(ReportTest, TokenIsSentAsStoredEvenWhenEmptyOrExpired) {
  const std::string expired = testkit::TokenExpiringAt(1);
  for (const std::string& token : {expired, std::string()}) {
    config::Instance().Token.Store(token);
    const Error err = UpdateWarnLists({}, kScanTime, testkit::CurrentServer(), RealTransport());
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("invalid token"), std::string::npos) << err.message();
    const json headers = server_.Requests().back()["headers"];
    // The server's HTTP parser drops an empty header value, so "" shows as absent there.
    EXPECT_EQ(headers.value("authorization", ""), token);
  }
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(ReportTest, TransportFailuresAreReturnedAndLogged) {
  for (const auto& f : TransportFaults()) {
    server_.SetMode(f.mode);
    ScopedEnv url("VORQ_ORG_URL", f.url);
    ScopedEnv ca("VORQ_ORG_CA", f.ca);
    const Error err = UpdateWarnLists({}, kScanTime, testkit::CurrentServer(), RealTransport());
    EXPECT_NE(err.message().find(f.error), std::string::npos) << f.what << ": " << err.message();
    EXPECT_EQ(log_.Count(log::Level::Error, "UpdateBlackList: " + err.message()), 1) << f.what;
  }
  EXPECT_EQ(log_.CountPrefix(log::Level::Error, "organisation server URL \"http://127.0.0.1:1\" refused"), 1);
  // Only the closed connection reached the HTTP layer; the untrusted one ended in TLS.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(ReportTest, GivesUpAfterTenSeconds) {
  server_.SetMode("slow 30");
  const auto start = std::chrono::steady_clock::now();
  const Error err = UpdateWarnLists({}, kScanTime, testkit::CurrentServer(), RealTransport());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(err);
  EXPECT_NE(err.message().find("imed out"), std::string::npos) << err.message();
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
}  // namespace vorq::oa
