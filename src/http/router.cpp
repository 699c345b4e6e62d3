#include "src/http/router.h"

#include <algorithm>
#include <utility>

namespace vorq::http {
namespace {

// Bytes a path may carry unescaped in a Location header; everything else becomes %XX.
bool keptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Query bytes are passed on as the client sent them, except the few that cannot stand
// in a header value.
bool keptInQuery(unsigned char c) { return c > 0x20 && c < 0x7f; }

template <class Keep>
void appendEscaped(std::string& out, std::string_view text, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// Where a request for `req` belongs once its path is `clean`: the escaped clean path
// followed by the original query, if the target had a non-empty one.
std::string redirectTarget(const httplib::Request& req, std::string_view clean) {
  std::string location;
  appendEscaped(location, clean, keptInPath);
  const auto question = req.target.find('?');
  if (question != std::string::npos && question + 1 < req.target.size()) {
    location += '?';
    appendEscaped(location, std::string_view(req.target).substr(question + 1), keptInQuery);
  }
  return location;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(pos, end - pos);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    pos = end + 1;
  }
  std::string clean;
  for (std::string_view segment : segments) {
    clean += '/';
    clean += segment;
  }
  if (clean.empty() || (!path.empty() && path.back() == '/')) clean += '/';
  return clean;
}

void Router::Handle(std::string path, std::vector<std::string> methods, Handler handler) {
  routes_.push_back(Route{std::move(path), std::move(methods), std::move(handler)});
}

void Router::Serve(const httplib::Request& req, httplib::Response& res, const Peer& peer) const {
  const std::string clean = CleanPath(req.path);
  if (clean != req.path) {
    res.status = 301;
    res.set_header("Location", redirectTarget(req, clean));
    return;
  }
  bool path_known = false;
  for (const Route& route : routes_) {
    if (route.path != req.path) continue;
    path_known = true;
    if (std::find(route.methods.begin(), route.methods.end(), req.method) == route.methods.end()) continue;
    listMethods(req.path, res);
    route.handler(req, res, peer);
    return;
  }
  res.status = path_known ? 405 : 404;
}

void Router::listMethods(const std::string& path, httplib::Response& res) const {
  std::vector<std::string_view> methods;
  for (const Route& route : routes_) {
    if (route.path == path) methods.insert(methods.end(), route.methods.begin(), route.methods.end());
  }
  if (std::find(methods.begin(), methods.end(), "OPTIONS") == methods.end()) return;
  std::string joined;
  for (std::string_view method : methods) {
    if (!joined.empty()) joined += ',';
    joined += method;
  }
  SetHeader(res, "Access-Control-Allow-Methods", joined);
}

}  // namespace vorq::http
