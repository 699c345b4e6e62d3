#include "tools/orgd/handler.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "tools/orgd/graphql.h"
#include "tools/orgd/mode.h"

namespace vorq::orgd {
namespace {

using nlohmann::json;

constexpr std::string_view kBlacklistQuery =
    R"({queryDiskIllegalSoftware(action:"findList"){rows{name,illegalSoftwareName,concurrence},results}})";
constexpr char kReportField[] = "mutationDiskIllegalSoftwareInfo";

struct Answer {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
};

Answer Failure(int status, const std::string& message) {
  return {status, "application/json; charset=utf-8",
          json{{"errors", json::array({{{"message", message}}})}, {"success", false}}.dump()};
}

// Header names in lower case; the connection details httplib adds as headers are left out.
json HeaderObject(const httplib::Request& req) {
  static const std::set<std::string> kPseudo = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  json headers = json::object();
  for (const auto& [name, value] : req.headers) {
    if (kPseudo.count(name)) continue;
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto it = headers.find(key);
    if (it == headers.end()) {
      headers[key] = value;
    } else {
      *it = it->get<std::string>() + ", " + value;  // a repeated header, joined as HTTP allows
    }
  }
  return headers;
}

json ReadRows(const std::string& path) {
  std::ifstream in(path);
  if (!in) return json::array();
  json rows = json::parse(in, nullptr, /*allow_exceptions=*/false);
  return rows.is_array() ? rows : json::array();
}

Answer BlacklistAnswer(const std::string& rows_path, const Mode& mode) {
  const json rows = ReadRows(rows_path);
  json results = rows.size();
  if (mode.kind == Mode::kWrongTypes) results = std::to_string(rows.size());
  return {200, "application/json; charset=utf-8",
          json{{"queryDiskIllegalSoftware", {{"rows", rows}, {"results", results}}},
               {"success", mode.kind != Mode::kNoSuccess}}.dump()};
}

// Reads the report back as the real server would; the decoded msg goes into the record.
Answer ReportAnswer(const std::string& body, const Mode& mode, json& record) {
  std::string error;
  const std::optional<Mutation> m = ParseMutation(body, error);
  if (m && (m->field != kReportField || m->selection != std::vector<std::string>{"update"} ||
            m->args.size() != 2 || !m->args.count("msg") || m->args.count("action") == 0 ||
            m->args.at("action") != "addDisk")) {
    error = "unexpected mutation: field, arguments or selection differ from the report's";
  }
  json msg;
  if (error.empty()) {
    msg = json::parse(m->args.at("msg"), nullptr, /*allow_exceptions=*/false);
    if (msg.is_discarded()) error = "msg is not JSON";
  }
  if (!error.empty()) {
    record["graphql_error"] = error;
    return Failure(400, error);
  }
  record["msg"] = msg;
  // Without the marker: the same words, spaced as a careless server might write them.
  const char* reply = mode.kind == Mode::kNoMarker ? R"(":{"update": 1},"success": true})"
                                                   : R"(":{"update":1},"success":true})";
  return {200, "application/json; charset=utf-8", std::string(R"({")") + kReportField + reply};
}

}  // namespace

void Handler::Serve(const httplib::Request& req, httplib::Response& res) {
  const Mode mode = ReadMode(settings_.control_path);
  const bool endpoint = req.method == "POST" && req.path == "/graphql.json";
  const bool authorized = req.has_header("Authorization") && req.get_header_value("Authorization") == settings_.token;
  std::string kind = "other";
  if (endpoint && req.body == kBlacklistQuery) kind = "blacklist";
  if (endpoint && req.body.rfind("mutation", 0) == 0) kind = "report";

  json record = {{"method", req.method}, {"path", req.path},           {"headers", HeaderObject(req)},
                 {"body", req.body},     {"kind", kind},               {"authorized", authorized},
                 {"mode", mode.text}};
  Answer answer;
  if (!endpoint) {
    answer = Failure(404, "no such endpoint");
  } else if (!authorized) {
    answer = Failure(401, "invalid token");
  } else if (kind == "blacklist") {
    answer = BlacklistAnswer(settings_.blacklist_path, mode);
  } else if (kind == "report") {
    answer = ReportAnswer(req.body, mode, record);
  } else {
    answer = Failure(400, "unknown request");
  }
  if (mode.kind == Mode::k500) answer.status = 500;
  if (mode.kind == Mode::kHtml) answer.content_type = "text/html; charset=utf-8";
  record["status"] = answer.status;
  record["closed"] = mode.kind == Mode::kClose;
  Record(record);

  if (mode.kind == Mode::kClose) {
    // Nothing is sent: httplib's later write fails on the shut socket and drops it.
    ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    return;
  }
  if (mode.kind == Mode::kSlow) Delay(mode.seconds);
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type.c_str());
}

void Handler::Stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  stopped_.notify_all();
}

void Handler::Record(nlohmann::json& record) {
  std::lock_guard lock(mu_);
  record["seq"] = ++seq_;
  // Bytes that are not UTF-8 (only a foreign client sends them) show as U+FFFD.
  const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(settings_.record, "%s\n", line.c_str());
  std::fflush(settings_.record);
}

void Handler::Delay(int seconds) {
  std::unique_lock lock(mu_);
  stopped_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; });
}

}  // namespace vorq::orgd
