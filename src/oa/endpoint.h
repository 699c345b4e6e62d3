// Where the organisation server is, and which roots vouch for its certificate.
//
// Both are settings (org_url, org_ca; VORQ_ORG_URL, VORQ_ORG_CA), taken from the reading
// of the scan that makes the request, so a deployment (or a test) can point the agent
// elsewhere without a rebuild:
//   org_url  the server's base URL, an https origin such as https://org.example:8443
//            (no path, no trailing slash); the build's default when not set
//   org_ca   a PEM file of trusted roots replacing the system store; when not set the
//            system store
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "src/config/origin.h"
#include "src/config/settings.h"
#include "src/oa/client.h"

namespace vorq::oa {

// The base URL for the org_url setting `org_url`: itself, else the build's default.
std::string BaseURL(std::string_view org_url);

using config::CheckOrigin;

// The address both requests are posted to: the base URL + "/graphql.json". A base URL
// that is not an https origin is refused with an error-level log line and the error.
Error Endpoint(std::string_view org_url, std::string& url);

// The server and roots that `settings` name; views into `settings`.
Server ServerOf(const config::Settings& settings);

}  // namespace vorq::oa
