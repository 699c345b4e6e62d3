#include "src/oa/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit/agent/org_server_fixture.h"

namespace vorq::oa {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kQuery =
    R"({queryDiskIllegalSoftware(action:"findList"){rows{name,illegalSoftwareName,concurrence},results}})";

using PostTest = testkit::OrgServerFixture;

TEST_F(PostTest, ReplyLongerThanTheLimitFailsAndLeavesTheReplyAlone) {
  server_.SetRows(nlohmann::json::array({{{"name", std::string(4096, 'n')}, {"illegalSoftwareName", "/x"}}}));
  Reply whole;
  ASSERT_FALSE(Post({.server = testkit::CurrentServer(), .token = kToken, .body = kQuery}, whole));
  ASSERT_EQ(whole.status, 200);
  const size_t size = whole.body.size();
  ASSERT_GT(size, 4096u);

  Reply exact;
  EXPECT_FALSE(Post({.server = testkit::CurrentServer(), .token = kToken, .body = kQuery, .max_reply = size}, exact));
  EXPECT_EQ(exact.body, whole.body);

  Reply cut;
  const Error err =
      Post({.server = testkit::CurrentServer(), .token = kToken, .body = kQuery, .max_reply = size - 1}, cut);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("/graphql.json: the reply is longer than " + std::to_string(size - 1) +
                                       " bytes, the most that is read"));
  EXPECT_EQ(cut.status, 0);
  EXPECT_TRUE(cut.body.empty());
}

}  // namespace
}  // namespace vorq::oa
