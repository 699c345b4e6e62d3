// The control server's request router: exact paths, each with the methods it accepts.
//
// A request is answered in this order:
//   - a path not in clean form ("//status", "/./status", "/a/../status") gets 301 to
//     its clean form, query kept;
//   - a known path with a method its route does not list gets 405 with an empty body,
//     and nothing else runs;
//   - an unknown path gets the server's standard 404 (empty body);
//   - otherwise "Access-Control-Allow-Methods" is set to the methods of every route of
//     that path, joined by "," (only when OPTIONS is among them), and the handler runs.
// Paths are compared after percent-decoding, so "/stat%75s" is "/status".
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/http/clients.h"

namespace vorq::http {

// Answers a request that came from `peer`.
using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Peer& peer)>;

class Router {
 public:
  // Adds a route. Routes are tried in the order they were added.
  void Handle(std::string path, std::vector<std::string> methods, Handler handler);

  // Answers one request from `peer` as described above.
  void Serve(const httplib::Request& req, httplib::Response& res, const Peer& peer) const;

 private:
  struct Route {
    std::string path;
    std::vector<std::string> methods;
    Handler handler;
  };
  void listMethods(const std::string& path, httplib::Response& res) const;

  std::vector<Route> routes_;
};

// The clean form of a request path: a leading "/", no empty, "." or ".." segments (".."
// removes the segment before it and stops at the root), and a trailing "/" kept when
// the path had one. "" and "/.." give "/".
std::string CleanPath(std::string_view path);

// Replaces a reply header: httplib's set_header adds another value, so a header that
// must carry exactly one value is erased first.
inline void SetHeader(httplib::Response& res, const std::string& name, const std::string& value) {
  res.headers.erase(name);
  res.set_header(name, value);
}

}  // namespace vorq::http
