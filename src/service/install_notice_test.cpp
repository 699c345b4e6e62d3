#include "src/service/install_notice.h"

#include <gtest/gtest.h>

namespace vorq::service {
namespace {

TEST(UnseenSettingsNotice, NamesTheVariablesTheServiceWillNotSee) {
  EXPECT_EQ(UnseenSettingsNotice({"PATH=/usr/bin", "VORQ_HOME=/var/lib/vorq", "VORQ_ORG_CA=", "XVORQ_CONF=x"}), "");
  EXPECT_EQ(UnseenSettingsNotice({"VORQ_CONF=/tmp/vorq.conf", "PATH=/usr/bin", "VORQ_ORG_URL=https://org.example",
                                  "VORQ_HOME=/var/lib/vorq", "VORQ_SOMETHING=1"}),
            "The service will not see VORQ_CONF, VORQ_ORG_URL, VORQ_SOMETHING: it reads its settings from "
            "/usr/share/vorq/vorq.conf and /etc/vorq/vorq.conf only.");
}

}  // namespace
}  // namespace vorq::service
