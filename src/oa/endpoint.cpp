#include "src/oa/endpoint.h"

#include "src/config/origin.h"
#include "src/log/logger.h"

namespace vorq::oa {

std::string BaseURL(std::string_view org_url) {
  return org_url.empty() ? std::string(VORQ_ORG_URL_DEFAULT) : std::string(org_url);
}

Error Endpoint(std::string_view org_url, std::string& url) {
  const std::string base = BaseURL(org_url);
  if (const Error err = CheckOrigin(base)) {
    log::Errorf(
        "organisation server URL %q refused (%s): set org_url or VORQ_ORG_URL to an "
        "https origin such as https://org.example:8443",
        config::WithoutPassword(base), err.message());
    return Error("organisation server URL is not an https origin: " + err.message());
  }
  url = base + "/graphql.json";
  return Error();
}

Server ServerOf(const config::Settings& settings) {
  Server server{settings.org_url, std::nullopt};
  if (!settings.org_ca.empty()) server.trusted_roots = settings.org_ca_pem;
  return server;
}

}  // namespace vorq::oa
