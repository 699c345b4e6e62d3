#include "testkit/agent/org/answer.h"

#include <optional>
#include <vector>

#include "testkit/agent/org/graphql.h"

namespace vorq::testkit::org {
namespace {

using nlohmann::json;

constexpr std::string_view kBlacklistQuery =
    R"({queryDiskIllegalSoftware(action:"findList"){rows{name,illegalSoftwareName,concurrence},results}})";
constexpr char kReportField[] = "mutationDiskIllegalSoftwareInfo";

Answer Failure(int status, const std::string& message) {
  return {status, "application/json; charset=utf-8",
          json{{"errors", json::array({{{"message", message}}})}, {"success", false}}.dump()};
}

Answer BlacklistAnswer(const json& rows, const Mode& mode) {
  json results = rows.size();
  if (mode.kind == Mode::kWrongTypes) results = std::to_string(rows.size());
  return {200, "application/json; charset=utf-8",
          json{{"queryDiskIllegalSoftware", {{"rows", rows}, {"results", results}}},
               {"success", mode.kind != Mode::kNoSuccess}}
              .dump()};
}

// Reads the report back as the real server would; the decoded msg goes into the record.
Answer ReportAnswer(const std::string& body, const Mode& mode, json& record) {
  std::string error;
  const std::optional<Mutation> m = ParseMutation(body, error);
  if (m && (m->field != kReportField || m->selection != std::vector<std::string>{"update"} || m->args.size() != 2 ||
            !m->args.count("msg") || m->args.count("action") == 0 || m->args.at("action") != "addDisk")) {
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
  const char* reply =
      mode.kind == Mode::kNoMarker ? R"(":{"update": 1},"success": true})" : R"(":{"update":1},"success":true})";
  return {200, "application/json; charset=utf-8", std::string(R"({")") + kReportField + reply};
}

}  // namespace

Answer Respond(const Request& req, const json& rows, const Mode& mode, json& record) {
  const bool endpoint = req.method == "POST" && req.path == "/graphql.json";
  std::string kind = "other";
  if (endpoint && req.body == kBlacklistQuery) kind = "blacklist";
  if (endpoint && req.body.rfind("mutation", 0) == 0) kind = "report";

  record = {{"method", req.method}, {"path", req.path}, {"headers", req.headers},
            {"body", req.body},     {"kind", kind},     {"authorized", req.authorized},
            {"mode", mode.text}};
  Answer answer;
  if (!endpoint) {
    answer = Failure(404, "no such endpoint");
  } else if (!req.authorized) {
    answer = Failure(401, "invalid token");
  } else if (kind == "blacklist") {
    answer = BlacklistAnswer(rows, mode);
  } else if (kind == "report") {
    answer = ReportAnswer(req.body, mode, record);
  } else {
    answer = Failure(400, "unknown request");
  }
  if (mode.kind == Mode::k500) answer.status = 500;
  if (mode.kind == Mode::kHtml) answer.content_type = "text/html; charset=utf-8";
  record["status"] = answer.status;
  record["closed"] = mode.kind == Mode::kClose;
  return answer;
}

}  // namespace vorq::testkit::org
