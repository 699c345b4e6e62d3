// Replacing a reply header: httplib's set_header adds another value, so a header that
// must carry exactly one value is erased first.
#pragma once

#include <httplib.h>

#include <string>

namespace vorq::http {

inline void SetHeader(httplib::Response& res, const std::string& name, const std::string& value) {
  res.headers.erase(name);
  res.set_header(name, value);
}

}  // namespace vorq::http
