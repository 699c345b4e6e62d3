// Where the organisation server is, and which roots vouch for its certificate.
//
// Both are settings (org_url, org_ca; VORQ_ORG_URL, VORQ_ORG_CA) read again at every
// call, so a deployment (or a test) can point the agent elsewhere without a rebuild:
//   org_url  the server's base URL, an https origin such as https://org.example:8443
//            (no path, no trailing slash); the build's default when not set
//   org_ca   a PEM file of trusted roots replacing the system store; when not set the
//            system store
#pragma once

#include <string>

#include "lib/base/error.h"
#include "src/config/origin.h"

namespace vorq::oa {

// The base URL in force: the org_url setting, else the build's default.
std::string BaseURL();

using config::CheckOrigin;

// The address both requests are posted to: the base URL + "/graphql.json". A base URL
// that is not an https origin is refused with an error-level log line and the error.
Error Endpoint(std::string& url);

// The file the org_ca setting names, or empty for the system store.
std::string TrustedRootsFile();

}  // namespace vorq::oa
