// A vorq-orgd child process for tests that talk to a real HTTPS organisation server.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/config/settings.h"
#include "src/oa/client.h"
#include "testkit/base/scoped_env.h"

namespace vorq::testkit {

class OrgServer {
 public:
  // Starts vorq-orgd with its files in `dir` (created when missing), accepting only
  // `token`, with a fresh self-signed certificate. Waits at most 10 s for it to listen;
  // throws std::runtime_error when it does not.
  OrgServer(const std::string& dir, const std::string& token);
  // Stops the server (SIGTERM), reaps it and removes `dir`.
  ~OrgServer();
  OrgServer(const OrgServer&) = delete;
  OrgServer& operator=(const OrgServer&) = delete;

  int port() const { return port_; }
  // The base URL for VORQ_ORG_URL.
  std::string url() const;
  // The server's certificate, for VORQ_ORG_CA.
  std::string ca_file() const { return dir_ + "/ca.pem"; }

  // The rows the blacklist query answers with, from the next request on.
  void SetRows(const nlohmann::json& rows) const;
  // The fault mode (a word of testkit/agent/org/mode.h), from the next request on.
  void SetMode(const std::string& mode) const;
  // Every request so far, oldest first. Complete as soon as the client has its reply.
  std::vector<nlohmann::json> Requests() const;

 private:
  void Stop();

  std::string dir_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
};

// Points the agent at `server` (VORQ_ORG_URL, VORQ_ORG_CA) while it lives.
class UseServer {
 public:
  explicit UseServer(const OrgServer& server)
      : url_("VORQ_ORG_URL", server.url()), ca_("VORQ_ORG_CA", server.ca_file()) {}

 private:
  ScopedEnv url_;
  ScopedEnv ca_;
};

// The server and roots that the settings name as they stand now (VORQ_ORG_URL, VORQ_ORG_CA
// and the settings file), for tests that call the organisation-server link themselves.
class CurrentServer {
 public:
  CurrentServer();
  CurrentServer(const CurrentServer&) = delete;
  CurrentServer& operator=(const CurrentServer&) = delete;

  operator const oa::Server&() const { return server_; }

 private:
  config::Settings settings_;
  oa::Server server_;  // views into settings_
};

// A loopback port on which nothing listens (bound once, then released).
int FreeLoopbackPort();

}  // namespace vorq::testkit
