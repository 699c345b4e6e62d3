// What vorq-orgd answers to one request, apart from the wire: shared by the server and
// by the in-process stand-in that tests use where TLS and sockets are not the point.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "testkit/agent/org/mode.h"

namespace vorq::testkit::org {

struct Request {
  std::string method;
  std::string path;
  nlohmann::json headers;  // names in lower case
  std::string body;
  bool authorized = false;  // the Authorization header holds the accepted token
};

struct Answer {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
};

// The answer to `req` with `rows` as the blacklist, in `mode`. `record` becomes the
// request's record (see tools/orgd/handler.h), all but its sequence number.
Answer Respond(const Request& req, const nlohmann::json& rows, const Mode& mode, nlohmann::json& record);

}  // namespace vorq::testkit::org
