// The rule for the organisation server's base URL, shared by the settings that name it
// and by the requests that use it.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace vorq::config {

// Checks that `base` is an https origin: "https://", a host, an optional port, nothing
// after. Anything else would send the token in clear text or to an unintended place.
Error CheckOrigin(const std::string& base);

// `url` with the user information before an "@" (which may hold a password) replaced by
// "***", for log lines.
std::string WithoutPassword(const std::string& url);

}  // namespace vorq::config
