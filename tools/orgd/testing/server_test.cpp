/*
 * Sets up a test around its own child server and supplies ready-made transport faults. Member
 * order matters: the server must run before its URL and certificate path go into the environment,
 * and the token is stored last.
 */
#include "tools/orgd/testing/server_test.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "src/config/config.h"
#include "tools/orgd/testing/jwt.h"

namespace vorq::orgd {

const std::string ServerTest::kToken = TokenExpiringAt(4102444800);

ServerTest::ServerTest() : server_(NewTempDir("orgd"), kToken), use_(server_) {
  config::Instance().Token.Store(kToken);
}

// The configuration is shared by the whole process, so a token left here would reach the next
// test.
ServerTest::~ServerTest() { config::Instance().Token.Store(""); }

std::vector<ServerTest::Fault> ServerTest::TransportFaults() {
  // The second server has its own certificate, which does not vouch for the first. It is kept as a
  // member because its destructor deletes the certificate file.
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

std::string NewTempDir(const std::string& name) {
  static std::atomic<int> counter{0};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    (name + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // Process ids recur, so a directory left by an earlier process may bear this name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace vorq::orgd
