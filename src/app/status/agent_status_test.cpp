#include "src/app/status/agent_status.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "src/app/status/metrics_text.h"

namespace vorq::app {
namespace {

// A status with every member set, as after an accepted scan.
AgentStatus Sample() {
  AgentStatus s;
  s.version = "1.0.2-main";
  s.pid = 4242;
  s.started = 1720210208;
  s.next_scan = 1720296608;
  s.blacklist = {BlackListSource::kServer, 12, 1720210210};
  LastScan scan;
  scan.started = 1720210209;
  scan.ended = 1720210220;
  scan.seconds = 11.25;
  scan.full = true;
  scan.outcome = ScanOutcome::kAccepted;
  scan.summary.walk = {1204, 20117, 2};
  scan.summary.findings = 5;
  scan.summary.removed = 2;
  scan.summary.quarantined = 1;
  scan.summary.changed = 1;
  scan.summary.kept = 1;
  scan.summary.protected_ = 3;
  scan.summary.held = 4;
  scan.summary.left_out = 6;
  s.last_scan = scan;
  s.last_accepted = 1720210220;
  s.scans = {3, 2, 1};
  return s;
}

TEST(AgentStatus, TheFileReadsBackAsWritten) {
  const AgentStatus sample = Sample();
  const std::string text = StatusJson(sample);
  const nlohmann::json json = nlohmann::json::parse(text);
  EXPECT_EQ(json["last_scan"]["protected"], 3);
  EXPECT_EQ(json["last_scan"]["outcome"], "accepted");
  EXPECT_EQ(json["blacklist"]["source"], "server");
  EXPECT_EQ(json["started"], StatusTime(1720210208));

  AgentStatus back;
  ASSERT_EQ(ParseStatusJson(text, back), Error());
  EXPECT_EQ(StatusJson(back), text);

  // Before any scan, the times nobody knows yet are null.
  AgentStatus fresh;
  fresh.version = "1.0.2-main";
  const std::string empty = StatusJson(fresh);
  const nlohmann::json fresh_json = nlohmann::json::parse(empty);
  for (const char* key : {"next_scan", "last_scan", "last_accepted"}) EXPECT_TRUE(fresh_json[key].is_null()) << key;
  EXPECT_TRUE(fresh_json["blacklist"]["fetched"].is_null());
  EXPECT_EQ(fresh_json["blacklist"]["source"], "none");
  ASSERT_EQ(ParseStatusJson(empty, back), Error());
  EXPECT_FALSE(back.last_scan);
  EXPECT_FALSE(back.next_scan);
}

// A refused report's error is the server's reply, and a broken-off walk's names a path:
// neither need be UTF-8, and neither may stop the status from being written.
TEST(AgentStatus, TextsThatAreNotUtf8AreWrittenAsReplacements) {
  AgentStatus status = Sample();
  status.last_scan->outcome = ScanOutcome::kRefused;
  status.last_scan->error = "<h1>Erreur 502: d\xe9lai d\xe9pass\xe9</h1>\xff";
  std::string text;
  ASSERT_NO_THROW(text = StatusJson(status));
  const nlohmann::json json = nlohmann::json::parse(text);
  EXPECT_EQ(json["last_scan"]["error"], "<h1>Erreur 502: d\uFFFDlai d\uFFFDpass\uFFFD</h1>\uFFFD");
}

TEST(AgentStatus, WhatDoesNotReadIsNamed) {
  const std::string good = StatusJson(Sample());
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "not JSON"},
      {"[1]", "not a JSON object"},
      {with("\"pid\": 4242", "\"pid\": \"4242\""),
       "version, pid, started, next_scan or last_accepted is missing or of the wrong type"},
      {with("\"started\": \"" + StatusTime(1720210208) + "\"", "\"started\": \"yesterday\""),
       "version, pid, started, next_scan or last_accepted is missing or of the wrong type"},
      {with("\"source\": \"server\"", "\"source\": \"cache\""), "blacklist: a member is missing or of the wrong type"},
      {with("\"outcome\": \"accepted\"", "\"outcome\": \"fine\""),
       "last_scan: a member is missing or of the wrong type"},
      {with("\"broken_off\": 1", "\"broken\": 1"), "scans: a member is missing or of the wrong type"},
  };
  for (const auto& c : cases) {
    AgentStatus status;
    EXPECT_EQ(ParseStatusJson(c.text, status), Error(c.error)) << c.text;
  }
}

TEST(StatusTime, AnyOffsetReadsBack) {
  EXPECT_EQ(ParseStatusTime("2024-07-05T12:10:08+08:00"), 1720152608);
  EXPECT_EQ(ParseStatusTime("2024-07-05T04:10:08Z"), 1720152608);
  EXPECT_EQ(ParseStatusTime("2024-07-05T00:10:08-04:00"), 1720152608);
  EXPECT_EQ(ParseStatusTime(StatusTime(1720152608)), 1720152608);
  EXPECT_EQ(ParseStatusTime("2024-07-05 04:10:08"), std::nullopt);
  EXPECT_EQ(ParseStatusTime("2024-07-05T04:10:08Z trailing"), std::nullopt);
}

// Every metric has its help and type before its samples, and says the status's figure.
TEST(MetricsText, EachMetricWithHelpTypeAndValue) {
  const std::string text = MetricsText(Sample());
  const struct {
    std::string sample;
    std::string type;
  } expected[] = {
      {"vorq_info{version=\"1.0.2-main\"} 1", "gauge"},
      {"vorq_last_scan_timestamp_seconds 1720210220", "gauge"},
      {"vorq_last_scan_duration_seconds 11.250", "gauge"},
      {"vorq_last_scan_success 1", "gauge"},
      {"vorq_last_scan_full 1", "gauge"},
      {"vorq_last_scan_findings 5", "gauge"},
      {"vorq_last_scan_removed 2", "gauge"},
      {"vorq_last_scan_quarantined 1", "gauge"},
      {"vorq_last_scan_changed 1", "gauge"},
      {"vorq_last_scan_kept 1", "gauge"},
      {"vorq_last_scan_protected 3", "gauge"},
      {"vorq_last_scan_held 4", "gauge"},
      {"vorq_last_scan_left_out 6", "gauge"},
      {"vorq_last_accepted_timestamp_seconds 1720210220", "gauge"},
      {"vorq_next_scan_timestamp_seconds 1720296608", "gauge"},
      {"vorq_blacklist_rows 12", "gauge"},
      {"vorq_blacklist_fetch_timestamp_seconds 1720210210", "gauge"},
      {"vorq_scans_total{outcome=\"accepted\"} 3", "counter"},
      {"vorq_scans_total{outcome=\"refused\"} 2", "counter"},
      {"vorq_scans_total{outcome=\"broken_off\"} 1", "counter"},
  };
  for (const auto& e : expected) {
    const std::string name = e.sample.substr(0, e.sample.find_first_of("{ "));
    const size_t help = text.find("# HELP " + name + " ");
    const size_t type = text.find("# TYPE " + name + " " + e.type + "\n");
    const size_t sample = text.find("\n" + e.sample + "\n");
    EXPECT_NE(help, std::string::npos) << name;
    EXPECT_NE(type, std::string::npos) << name;
    ASSERT_NE(sample, std::string::npos) << e.sample << "\n" << text;
    EXPECT_LT(help, type);
    EXPECT_LT(type, sample);
  }

  // Nothing known yet: the times are 0, and no scan succeeded.
  AgentStatus fresh;
  fresh.version = "a\"b";
  const std::string empty = MetricsText(fresh);
  EXPECT_NE(empty.find("\nvorq_info{version=\"a\\\"b\"} 1\n"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\nvorq_last_scan_success 0\n"), std::string::npos);
  EXPECT_NE(empty.find("\nvorq_last_accepted_timestamp_seconds 0\n"), std::string::npos);
}

}  // namespace
}  // namespace vorq::app
