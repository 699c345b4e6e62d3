#include "tools/orgd/handler.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "testkit/agent/org/answer.h"
#include "testkit/agent/org/mode.h"

namespace vorq::orgd {
namespace {

using nlohmann::json;
namespace org = testkit::org;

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

}  // namespace

void Handler::Serve(const httplib::Request& req, httplib::Response& res) {
  const org::Mode mode = org::ReadMode(settings_.control_path);
  const bool authorized = req.has_header("Authorization") && req.get_header_value("Authorization") == settings_.token;
  json record;
  const org::Answer answer = org::Respond({req.method, req.path, HeaderObject(req), req.body, authorized},
                                          ReadRows(settings_.blacklist_path), mode, record);
  Record(record);

  if (mode.kind == org::Mode::kClose) {
    // Nothing is sent: httplib's later write fails on the shut socket and drops it.
    ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    return;
  }
  if (mode.kind == org::Mode::kSlow) Delay(mode.seconds);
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
