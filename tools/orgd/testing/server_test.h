// A test whose agent talks to its own vorq-orgd: the server runs, VORQ_ORG_URL and
// VORQ_ORG_CA point at it, the state record holds a token it accepts, and the agent's
// log lines are captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/orgd/testing/log_capture.h"
#include "tools/orgd/testing/org_server.h"

namespace vorq::orgd {

// A fresh directory under the system's temporary directory, unique in this process.
std::string NewTempDir(const std::string& name);

class ServerTest : public testing::Test {
 protected:
  ServerTest();
  ~ServerTest() override;

  // The token the server accepts; it expires in 2100.
  static const std::string kToken;

  OrgServer server_;
  UseServer use_;
  LogCapture log_;
};

}  // namespace vorq::orgd
