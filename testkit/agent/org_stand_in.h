// The organisation server in process: a transport for the agent whose answers are
// vorq-orgd's, without TLS, sockets or a child process. For tests of what the agent does
// with the answers; where TLS and the wire are the point, tests use OrgServer.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/oa/transport.h"
#include "testkit/agent/log_capture.h"

namespace vorq::testkit {

class OrgStandIn {
 public:
  // Accepts only `token`, answers the blacklist query with no rows, in mode "ok".
  explicit OrgStandIn(std::string token) : token_(std::move(token)) {}

  // As OrgServer's: the rows of the blacklist answer, the fault mode (a word of
  // testkit/agent/org/mode.h) and the record of every request so far. "close" ends the call
  // without a reply, as does "slow" beyond the agent's 10 seconds, and neither waits.
  void SetRows(const nlohmann::json& rows);
  void SetMode(const std::string& mode);
  std::vector<nlohmann::json> Requests() const;

  // Posts to this server; valid while it lives.
  oa::Transport transport();

 private:
  Error Post(const oa::PostRequest& request, oa::Reply& reply);

  const std::string token_;
  mutable std::mutex mu_;  // guards what follows: calls may come from any thread
  nlohmann::json rows_ = nlohmann::json::array();
  std::string mode_ = "ok";
  std::vector<nlohmann::json> requests_;
};

// A test whose agent talks to an OrgStandIn: the state record holds a token it accepts,
// and the agent's log lines are captured.
class OrgStandInFixture : public testing::Test {
 protected:
  OrgStandInFixture();
  ~OrgStandInFixture() override;

  // The token the server accepts; it expires in 2100.
  static const std::string kToken;

  OrgStandIn server_{kToken};
  LogCapture log_;
};

}  // namespace vorq::testkit
