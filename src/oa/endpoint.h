// Where the organisation server is, and which roots vouch for its certificate.
//
// Both settings are read from the environment at every call, so a deployment (or a
// test) can point the agent elsewhere without a rebuild:
//   VORQ_ORG_URL  the server's base URL, an https origin such as https://org.example:8443
//                 (no path, no trailing slash); the build's default when unset or empty
//   VORQ_ORG_CA   a PEM file of trusted roots replacing the system store; unset or empty
//                 keeps the system store
#pragma once

#include <string>

#include "lib/base/error.h"

namespace vorq::oa {

// The base URL in force: VORQ_ORG_URL, else the build's default.
std::string BaseURL();

// Checks that `base` is an https origin: "https://", a host, an optional port, nothing
// after. Anything else would send the token in clear text or to an unintended place.
Error CheckOrigin(const std::string& base);

// The address both requests are posted to: the base URL + "/graphql.json". A base URL
// that is not an https origin is refused with an error-level log line and the error.
Error Endpoint(std::string& url);

// The file named by VORQ_ORG_CA, or empty for the system store.
std::string TrustedRootsFile();

}  // namespace vorq::oa
