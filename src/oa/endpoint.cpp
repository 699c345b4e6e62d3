#include "src/oa/endpoint.h"

#include "src/config/origin.h"
#include "src/config/settings.h"
#include "src/log/logger.h"

namespace vorq::oa {

std::string BaseURL() {
  std::string base = config::CurrentSettings().org_url;
  return base.empty() ? VORQ_ORG_URL_DEFAULT : base;
}

Error Endpoint(std::string& url) {
  const std::string base = BaseURL();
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

std::string TrustedRootsFile() { return config::CurrentSettings().org_ca; }

}  // namespace vorq::oa
