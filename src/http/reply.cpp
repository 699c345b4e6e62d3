/*
 * Builds the reply's JSON by appending its members in order, then sends it as plain text under
 * HTTP 200 whatever its code.
 */
#include "src/http/reply.h"

namespace vorq::http {

std::string Reply::Json() const {
  std::string json = "{\"code\":" + std::to_string(code);
  if (msg) {
    json += ",\"msg\":\"";
    json += *msg;
    json += '"';
  }
  if (status) json += ",\"status\":" + std::to_string(*status);
  json += '}';
  return json;
}

void WriteReply(httplib::Response& res, const Reply& reply) {
  res.status = 200;
  res.set_content(reply.Json(), "text/plain; charset=utf-8");
}

}  // namespace vorq::http
