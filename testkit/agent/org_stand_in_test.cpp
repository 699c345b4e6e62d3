#include "testkit/agent/org_stand_in.h"

#include <gtest/gtest.h>

#include "src/oa/client.h"
#include "src/oa/report_upload.h"
#include "testkit/agent/org_server_fixture.h"

namespace vorq::testkit {
namespace {

using nlohmann::json;

// What the two records must share: all but the number and the headers only the wire adds.
json Comparable(json record, const json& sent_headers) {
  record.erase("seq");
  json headers = json::object();
  for (const auto& [name, value] : sent_headers.items()) headers[name] = record["headers"].value(name, "");
  record["headers"] = headers;
  return record;
}

using OrgStandInTest = OrgServerFixture;

// Tests of the agent trust the stand-in to answer as the real server does, in every mode.
TEST_F(OrgStandInTest, AnswersAsTheRealServer) {
  OrgStandIn stand_in(kToken);
  const json rows = json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}});
  server_.SetRows(rows);
  stand_in.SetRows(rows);
  const std::string query =
      R"({queryDiskIllegalSoftware(action:"findList"){rows{name,illegalSoftwareName,concurrence},results}})";
  const std::string report = oa::ReportBody({R"({"Name":"q\"uote","Path":["/srv/a\\b"]})"}, 1720210208);
  const CurrentServer server;
  const oa::PostRequest requests[] = {
      {.server = server, .token = kToken, .body = query},
      {.server = server, .token = kToken, .body = report, .close_connection = true},
      {.server = server, .token = "other", .body = query},
      {.server = server, .token = "", .body = report},
      {.server = server, .token = kToken, .body = "mutation{other}"},
      {.server = server, .token = kToken, .body = query, .max_reply = 10},
  };
  for (const char* mode : {"ok", "500", "html", "nomarker", "types", "nosuccess", "close", "unknown"}) {
    server_.SetMode(mode);
    stand_in.SetMode(mode);
    for (const auto& request : requests) {
      SCOPED_TRACE(std::string(mode) + " " + std::string(request.body.substr(0, 20)));
      oa::Reply real;
      oa::Reply stand;
      const Error real_err = oa::Post(request, real);
      const Error stand_err = stand_in.transport().post(request, stand);
      EXPECT_EQ(bool(stand_err), bool(real_err)) << real_err.message();
      if (stand_err) {
        EXPECT_NE(real_err.message().find(stand_err.message()), std::string::npos) << real_err.message();
      }
      EXPECT_EQ(stand.status, real.status);
      EXPECT_EQ(stand.content_type, real.content_type);
      EXPECT_EQ(stand.body, real.body);
      const json sent = stand_in.Requests().back();
      EXPECT_EQ(Comparable(sent, sent["headers"]), Comparable(server_.Requests().back(), sent["headers"]));
    }
  }
}

}  // namespace
}  // namespace vorq::testkit
