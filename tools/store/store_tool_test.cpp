// Runs the built vorq-store on stores written by the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "src/app/records/record_codec.h"
#include "src/db/store.h"
#include "testkit/agent/record_codec.h"
#include "testkit/base/build_path.h"

namespace vorq::store {
namespace {

using ::testing::HasSubstr;

// The tests write a LevelDB store with the project's own store class, close it, run the built tool
// on its directory and compare the output with a fixed listing. The fixture gives each test a
// directory of its own, and Write fills it. RunTool returns both output streams as one text, so an
// unexpected error message also breaks an exact comparison. A status of -1 means that the tool
// could not be started or did not exit normally.
struct ToolRun {
  int status;
  std::string output;  // standard output and standard error
};

ToolRun RunTool(const std::string& args) {
  const std::string command = "'" + testkit::BuildPath(VORQ_STORE_TOOL) + "' " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

config::BlackList Blacklist() {
  config::BlackList b;
  b.QueryDiskIllegalSoftware.Rows = {{"微信", "wechat,/opt/wechat", "true"}, {"qq", "/opt/qq", ""}};
  b.QueryDiskIllegalSoftware.Results = 2;
  b.Success = true;
  return b;
}
// The Son entry is itself JSON text, so its quotes appear escaped in the listing.
const app::Value kWarning{{R"({"Name":"qq","Path":["/opt/qq"]})"}, 1720152608};
const app::Value kError{{""}, 52};
// The same second as kFull, 04:10:08 UTC, but with an offset of 28800 seconds: the listing must
// show 12:10:08+08:00 and not convert it to UTC.
const TimeValue kInc = TimeValue::FromUnixOffset(1720152608, 0, 8 * 3600);
// Five nanoseconds must come out as .000000005, with the leading zeros kept.
const TimeValue kFull = TimeValue::FromUnixUTC(1720152608, 5);

// LevelDB sorts keys by their bytes, so this order holds whatever order the test writes them in:
// bl, error, full, inc, warning.
const char kListing[] =
    R"({"key":"bl","value":{"QueryDiskIllegalSoftware":{"Rows":[{"Name":"微信","IllegalSoftwareName":"wechat,/opt/wechat","Concurrence":"true"},{"Name":"qq","IllegalSoftwareName":"/opt/qq","Concurrence":""}],"Results":2},"Success":true}})"
    "\n"
    R"({"key":"error","value":{"Son":[""],"DirTime":52}})"
    "\n"
    R"({"key":"full","value":"2024-07-05T04:10:08.000000005Z"})"
    "\n"
    R"({"key":"inc","value":"2024-07-05T12:10:08+08:00"})"
    "\n"
    R"({"key":"warning","value":{"Son":["{\"Name\":\"qq\",\"Path\":[\"/opt/qq\"]}"],"DirTime":1720152608}})"
    "\n";

class StoreToolTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process number and test name keep tests that run at the same time apart. info.db is one
    // level down, so removing its parent clears all that the test made.
    dir_ = testing::TempDir() + "/store_tool_" + std::to_string(getpid()) + "_" + info->name() + "/info.db";
    // Clears what an interrupted run with the same name may have left, since old keys would show
    // up in the listing.
    std::filesystem::remove_all(std::filesystem::path(dir_).parent_path());
  }
  void TearDown() override { std::filesystem::remove_all(std::filesystem::path(dir_).parent_path()); }

  // Writes the records and closes the store.
  void Write(const std::vector<std::pair<std::string, std::string>>& records) {
    // The only reference to the store ends with this function, which releases the lock; otherwise
    // the tool would refuse the directory. A failed ASSERT here leaves only this function, not the
    // calling test.
    std::shared_ptr<db::Store> store;
    ASSERT_FALSE(db::Store::Open(dir_, store));
    for (const auto& [key, value] : records) ASSERT_FALSE(store->Insert(key, value));
  }

  std::string dir_;
};

TEST_F(StoreToolTest, PrintsEveryRecordOfTheAgent) {
  Write({{"bl", *app::Encode(Blacklist())},
         {"inc", *app::Encode(kInc)},
         {"full", *app::Encode(kFull)},
         {"warning", *app::Encode(kWarning)},
         {"error", *app::Encode(kError)}});
  const ToolRun run = RunTool(dir_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kListing);
}

TEST_F(StoreToolTest, ReadsAnotherWritersNumbering) {
  // Numbers from 65, definitions in another order than this program writes them.
  Write({{"bl", testkit::OtherWriter(Blacklist())},
         {"inc", testkit::OtherWriter(kInc)},
         {"full", testkit::OtherWriter(kFull)},
         {"warning", testkit::OtherWriter(kWarning)},
         {"error", testkit::OtherWriter(kError)}});
  const ToolRun run = RunTool(dir_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kListing);
}

TEST_F(StoreToolTest, UndecodableAndUnknownValuesShowTheirBytes) {
  Write({{"inc", std::string("\x01\x02", 2)}, {"warning", ""}, {"zzz", "ab"}});
  TimeValue t;
  const Error err = brec::Decode(std::string("\x01\x02", 2), t);
  ASSERT_TRUE(err);
  const ToolRun run = RunTool(dir_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, R"({"key":"inc","error":")" + err.message() +
                            R"(","hex":"0102"})"
                            "\n"
                            R"({"key":"warning","error":"the stream ends before its value at byte 0","hex":""})"
                            "\n"
                            R"({"key":"zzz","hex":"6162"})"
                            "\n");
}

TEST_F(StoreToolTest, RefusesAStoreInUseOrMissing) {
  std::shared_ptr<db::Store> held;
  ASSERT_FALSE(db::Store::Open(dir_, held));
  ToolRun run = RunTool(dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "vorq-store: " + dir_ + " is in use by the running agent (process " + std::to_string(getpid()) +
                            "); stop it or inspect a copy of the directory\n");
  held.reset();

  const std::string missing = dir_ + "-missing";
  run = RunTool(missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, HasSubstr("is not a state store"));
  EXPECT_FALSE(std::filesystem::exists(missing));

  EXPECT_EQ(RunTool("").status, 2);
}

}  // namespace
}  // namespace vorq::store
