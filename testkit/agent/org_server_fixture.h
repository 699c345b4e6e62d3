// A test whose agent talks to its own vorq-orgd: the server runs, VORQ_ORG_URL and
// VORQ_ORG_CA point at it, the state record holds a token it accepts, and the agent's
// log lines are captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/agent/log_capture.h"
#include "testkit/agent/org_server.h"

namespace vorq::testkit {

class OrgServerFixture : public testing::Test {
 protected:
  OrgServerFixture();
  ~OrgServerFixture() override;

  // The token the server accepts; it expires in 2100.
  static const std::string kToken;

  // A way in which no reply reaches the agent. A test sets the server's mode and the two
  // settings for the duration of the fault.
  struct Fault {
    std::string what;
    std::string mode;   // the server's fault mode
    std::string url;    // VORQ_ORG_URL
    std::string ca;     // VORQ_ORG_CA
    std::string error;  // part of the client's error text
  };
  // Nothing listens, the connection closes unanswered, the certificate is not trusted
  // (a second server's), the URL is not https.
  std::vector<Fault> TransportFaults();

  OrgServer server_;
  UseServer use_;
  LogCapture log_;

 private:
  std::unique_ptr<OrgServer> stranger_;  // made on first use
};

}  // namespace vorq::testkit
