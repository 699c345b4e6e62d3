// libFuzzer target of what the control server does with a request's target: any local
// user may send one. The input is a method (its first byte picks one of HTTP's, the only
// ones that reach the router) and a request target, and the router gets them as
// libmicrohttpd hands them over: the path is the target up to "?", percent-decoded, up
// to a decoded NUL. Any target must be answered, never fault; a handler runs only for a
// clean path of its route and method; and a redirect must point to a path of this server
// in header-safe bytes that, requested in turn, is not redirected again.
#include <microhttpd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/http/router.h"

namespace {

using vorq::http::Router;

constexpr std::array<const char*, 9> kMethods = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                 "CONNECT", "OPTIONS", "TRACE", "PATCH"};

std::string ran;  // the route whose handler ran for the last request

// The control server's routes (ControlRoutes), with handlers that only say they ran.
Router Routes() {
  Router router;
  const auto route = [&router](const char* path, std::initializer_list<std::string> methods) {
    router.Handle(path, methods, [path](const httplib::Request&, httplib::Response& res, const vorq::http::Peer&) {
      ran = path;
      res.status = 200;
    });
  };
  route("/exit", {"GET", "OPTIONS"});
  route("/check", {"POST", "OPTIONS"});
  route("/start", {"POST", "OPTIONS"});
  route("/status", {"GET", "OPTIONS"});
  return router;
}

httplib::Request Request(std::string method, std::string_view target) {
  httplib::Request req;
  req.method = std::move(method);
  req.target = std::string(target);
  std::string path(target.substr(0, target.find('?')));
  path.resize(MHD_http_unescape(path.data()));
  req.path = path.c_str();
  return req;
}

httplib::Response Serve(const Router& router, const httplib::Request& req) {
  ran.clear();
  httplib::Response res;
  router.Serve(req, res, vorq::http::Peer{0});
  return res;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Router router = Routes();
  if (size == 0) return 0;
  const std::string_view target(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A line end ends the request line, and libmicrohttpd refuses a NUL in it.
  if (target.find_first_of(std::string_view("\r\n\0", 3)) != target.npos) return 0;
  const std::string method = kMethods[data[0] % kMethods.size()];
  const httplib::Request req = Request(method, target);
  const httplib::Response res = Serve(router, req);

  const std::string clean = vorq::http::CleanPath(req.path);
  if (!clean.starts_with('/') || vorq::http::CleanPath(clean) != clean) std::abort();
  switch (res.status) {
    case 200:
      if (ran != req.path || req.path != clean) std::abort();
      break;
    case 301: {
      if (!ran.empty() || res.get_header_value_count("Location") != 1) std::abort();
      const std::string location = res.get_header_value("Location");
      if (!location.starts_with('/') || location.starts_with("//")) std::abort();
      for (const char c : location) {
        if (c <= 0x20 || c >= 0x7f) std::abort();
      }
      if (Serve(router, Request(method, location)).status == 301) std::abort();
      break;
    }
    case 404:
    case 405:
      if (!ran.empty() || !res.body.empty()) std::abort();
      break;
    default: std::abort();
  }
  return 0;
}
