#include "testkit/agent/org_server_fixture.h"

#include "src/config/config.h"
#include "testkit/base/jwt.h"
#include "testkit/base/temp_dir.h"

namespace vorq::testkit {

const std::string OrgServerFixture::kToken = TokenExpiringAt(4102444800);

OrgServerFixture::OrgServerFixture() : server_(NewTempDir("orgd"), kToken), use_(server_) {
  config::Instance().Token.Store(kToken);
}

OrgServerFixture::~OrgServerFixture() { config::Instance().Token.Store(""); }

std::vector<OrgServerFixture::Fault> OrgServerFixture::TransportFaults() {
  if (!stranger_) stranger_ = std::make_unique<OrgServer>(NewTempDir("orgd_stranger"), kToken);
  const std::string url = server_.url();
  const std::string ca = server_.ca_file();
  return {
      {"nothing listens", "ok", "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()), ca, "Couldn't connect"},
      {"connection closed without an answer", "close", url, ca, "Empty reply"},
      {"certificate not trusted", "ok", url, stranger_->ca_file(), "certificate"},
      {"clear-text URL", "ok", "http://127.0.0.1:1", ca, "not an https origin"},
  };
}

}  // namespace vorq::testkit
