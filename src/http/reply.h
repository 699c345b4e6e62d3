// The JSON body of a control reply: {"code":200,"msg":"checking","status":2}, members in
// that order, no blanks, no line end; "msg" and "status" only when given.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorq::http {

struct Reply {
  int code = 200;
  std::optional<std::string_view> msg;  // one of our fixed texts: written unescaped
  std::optional<uint32_t> status;

  std::string Json() const;
};

// Answers with HTTP status 200 and the reply as "text/plain; charset=utf-8"; "code" may
// still say 405.
void WriteReply(httplib::Response& res, const Reply& reply);

}  // namespace vorq::http
