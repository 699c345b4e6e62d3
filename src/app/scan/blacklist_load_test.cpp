#include "src/app/scan/blacklist_load.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "src/oa/blacklist_query.h"
#include "testkit/agent/org_server_fixture.h"
#include "testkit/agent/org_stand_in.h"
#include "testkit/agent/scan.h"
#include "testkit/base/jwt.h"
#include "testkit/base/temp_dir.h"

namespace vorq::app {
namespace {

using testkit::TestHome;

using nlohmann::json;

const json kStoredRows = json::array({{{"name", "old"}, {"illegalSoftwareName", "old.bin"}}});
const json kServerRows = json::array({{{"name", "new"}, {"illegalSoftwareName", "new.bin"}, {"concurrence", "true"}},
                                      {{"name", "two"}, {"illegalSoftwareName", "two.bin"}}});
const std::string kRenewedToken = testkit::TokenExpiringAt(4102444801);

std::vector<std::string> RowNames() {
  std::vector<std::string> names;
  for (const auto& row : config::Instance().BlackList.Load()->QueryDiskIllegalSoftware.Rows) names.push_back(row.Name);
  return names;
}

class BlacklistLoadTest : public testkit::OrgStandInFixture {
 protected:
  BlacklistLoadTest() : home_(testkit::NewTempDir("bl_home")) {
    home_.WriteTokenFile(kRenewedToken + "\nsecond line\n");
    server_.SetRows(kServerRows);
  }

  // The refresh with server_ answering the query; source_ tells where its list came from.
  Error Refresh() {
    source_ = BlackListSource::kStore;
    return CheckBlackList([this] { return oa::GetBlackList(testkit::CurrentServer(), server_.transport()); }, &source_);
  }

  // Replies the agent cannot use and replies that never come, as server_'s modes.
  struct Fault {
    const char* what;
    const char* mode;
  };
  static constexpr Fault kQueryFaults[] = {
      {"status 500", "500"},
      {"HTML reply", "html"},
      {"wrong JSON types", "types"},
      {"connection closed without an answer", "close"},
      {"no answer in time", "slow 30"},
  };

  // Fetches kStoredRows once, so that "bl" holds them.
  void StoreCopy() {
    server_.SetRows(kStoredRows);
    ASSERT_EQ(Refresh(), Error());
    server_.SetRows(kServerRows);
  }

  TestHome home_;
  BlackListSource source_ = BlackListSource::kNone;
};

TEST_F(BlacklistLoadTest, FreshListIsKeptAndStored) {
  EXPECT_EQ(Refresh(), Error());
  EXPECT_EQ(source_, BlackListSource::kServer);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"new", "two"}));
  EXPECT_TRUE(config::Instance().BlackList.Load()->Success);
  const auto stored = home_.Get<config::BlackList>("bl");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Success);
  EXPECT_EQ(stored->QueryDiskIllegalSoftware.Results, 2u);
  EXPECT_EQ(stored->QueryDiskIllegalSoftware.Rows[0].Concurrence, "true");
  EXPECT_EQ(config::Instance().Token.Load(), kToken);  // read again only on failure
  EXPECT_EQ(log_.CountPrefix(log::Level::Trace, "{QueryDiskIllegalSoftware:{Rows:[{Name:new "), 1);
}

TEST_F(BlacklistLoadTest, FailedQueryFallsBackToTheStoredCopy) {
  StoreCopy();
  const auto expect_stored_rows = [this](const std::string& what) {
    EXPECT_EQ(Refresh(), Error()) << what;
    EXPECT_EQ(source_, BlackListSource::kStore) << what;
    EXPECT_EQ(RowNames(), std::vector<std::string>{"old"}) << what;
    EXPECT_TRUE(config::Instance().BlackList.Load()->Success) << what;
    EXPECT_NE(config::Instance().Token.Load(), kRenewedToken) << what;  // not read again
  };
  for (const auto& f : kQueryFaults) {
    server_.SetMode(f.mode);
    expect_stored_rows(f.what);
  }
  server_.SetMode("ok");
  config::Instance().Token.Store(testkit::TokenExpiringAt(1));
  expect_stored_rows("expired token");
  EXPECT_EQ(home_.Get<config::BlackList>("bl")->QueryDiskIllegalSoftware.Rows.size(), 1u);  // unchanged
}

TEST_F(BlacklistLoadTest, FailedQueryWithoutCopyRereadsTheToken) {
  const auto expect_failure = [this](const std::string& what) {
    EXPECT_EQ(Refresh(), Error("获取黑名单失败")) << what;
    EXPECT_EQ(source_, BlackListSource::kNone) << what;
    EXPECT_TRUE(RowNames().empty()) << what;
    EXPECT_FALSE(config::Instance().BlackList.Load()->Success) << what;
    EXPECT_EQ(config::Instance().Token.Load(), kRenewedToken) << what;
  };
  for (const auto& f : kQueryFaults) {
    server_.SetMode(f.mode);
    config::Instance().Token.Store(kToken);
    expect_failure(f.what);
  }
  server_.SetMode("ok");
  config::Instance().Token.Store(testkit::TokenExpiringAt(1));
  const size_t requests = server_.Requests().size();
  expect_failure("expired token");
  EXPECT_EQ(server_.Requests().size(), requests);  // nothing was sent
  EXPECT_FALSE(db::Has("bl"));
  // The server refuses the renewed token too, yet it was the one sent.
  EXPECT_EQ(Refresh(), Error("获取黑名单失败"));
  EXPECT_EQ(server_.Requests().back()["headers"]["authorization"], kRenewedToken);
}

TEST_F(BlacklistLoadTest, UnsuccessfulAnswerIsOverlaidByTheStoredCopy) {
  server_.SetMode("nosuccess");
  EXPECT_EQ(Refresh(), Error("获取黑名单失败"));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"new", "two"}));  // the server's rows are all there is
  EXPECT_FALSE(config::Instance().BlackList.Load()->Success);

  config::Instance().Token.Store(kToken);  // the failure re-read the token file
  server_.SetMode("ok");
  StoreCopy();
  server_.SetMode("nosuccess");
  EXPECT_EQ(Refresh(), Error());
  EXPECT_EQ(source_, BlackListSource::kStore);  // the server answered, but not with a list
  EXPECT_EQ(RowNames(), std::vector<std::string>{"old"});
  EXPECT_EQ(config::Instance().BlackList.Load()->QueryDiskIllegalSoftware.Results, 1u);
  EXPECT_TRUE(config::Instance().BlackList.Load()->Success);
}

TEST_F(BlacklistLoadTest, UndecodableCopyGivesItsError) {
  ASSERT_EQ(db::Insert("bl", "\x05junk"), Error());
  server_.SetMode("500");
  const Error err = Refresh();
  ASSERT_TRUE(err);
  EXPECT_NE(err, Error("获取黑名单失败"));
  EXPECT_EQ(log_.Count(log::Level::Error, err.message()), 1);
  EXPECT_EQ(config::Instance().Token.Load(), kToken);
}

TEST_F(BlacklistLoadTest, UnexpectedFaultIsCaught) {
  const auto faulty = []() -> config::BlackList { throw std::runtime_error("boom"); };
  EXPECT_EQ(CheckBlackList(faulty), Error());
  EXPECT_EQ(log_.Count(log::Level::Error, "CheckBlackList error found: boom"), 1);
}

}  // namespace
}  // namespace vorq::app
