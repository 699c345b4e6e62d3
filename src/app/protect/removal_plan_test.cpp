#include "src/app/protect/removal_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "src/app/protect/removal_count.h"
#include "testkit/agent/log_capture.h"
#include "testkit/base/temp_dir.h"

namespace vorq::app {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kUser = 65534;

// Findings in a scratch tree (root's alone, as the scan's tree of a real device is), each
// filed with its identity as the walk files it.
class RemovalPlanTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the findings of another user take root to make";
    WriteFile(dir_ / "maps", "");
  }

  // `count` files named DIR/f0, DIR/f1 ... owned by `owner`, in row `row`.
  void Files(const std::string& dir, size_t count, uid_t owner = 0, std::string row = "so") {
    fs::create_directories(root_ + "/" + dir);
    const size_t r = findings_.Row(row);
    for (size_t i = 0; i < count; ++i) Add(r, dir + "/f" + std::to_string(i), owner);
  }
  void Add(size_t row, const std::string& rel, uid_t owner) {
    const std::string path = root_ + "/" + rel;
    std::ofstream(path) << "x";
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    struct stat status;
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    findings_.Add(row, path, EntryId::Of(status));
  }

  RemovalPlanInputs Inputs(std::optional<uint64_t> remove_max = 1000) {
    RemovalPlanInputs inputs;
    inputs.rules.remove_max = remove_max;
    inputs.read_set = [this] {
      ++sets_read_;
      ProtectSystem system;
      system.root = dir_ / "no-system";
      system.init_maps = system.own_maps = dir_ / "maps";
      system.places = {};
      AgentPlaces agent;
      agent.protect = protect_;
      return ProtectedSet::Read(system, agent, notices_);
    };
    inputs.count_file = dir_ / "removals";
    inputs.list = "list-a";
    return inputs;
  }
  RemovalPlan Plan(const RemovalPlanInputs& inputs) {
    FindingLocator places({root_});
    return RemovalPlan::Make(findings_, places, inputs);
  }
  // How many findings of `row` the plan gives `step`.
  size_t Steps(const RemovalPlan& plan, PlannedFinding::Step step, const std::string& row = "so") {
    const size_t r = findings_.Row(row);
    size_t n = 0;
    for (size_t i = 0; i < findings_.rows()[r].second.size(); ++i) n += plan.At(r, i).step == step;
    return n;
  }
  // As the scan does with what the plan leaves to act on, all of it removed.
  static void RemoveAll(RemovalPlan& plan, const ResultMap& findings) {
    for (size_t row = 0; row < findings.size(); ++row) {
      for (size_t i = 0; i < findings.rows()[row].second.size(); ++i) {
        if (plan.At(row, i).step == PlannedFinding::kAct) plan.Done(row, i, FindingOutcome::kRemoved);
      }
    }
    plan.Commit();
  }
  static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  testkit::TempDir dir_{"removal_plan"};
  std::string root_ = dir_ / "tree";
  ResultMap findings_;
  std::vector<std::string> protect_;
  ProtectNotices notices_;
  int sets_read_ = 0;
  testkit::LogCapture log_;
};

// All or nothing at the cap, counted over the system's own findings only: another user's
// findings go whatever their number.
TEST_F(RemovalPlanTest, TheCapHoldsAllSystemFindingsOrNone) {
  Files("home/u", 5000, kUser, "user");
  const ResultMap users = findings_;
  for (const size_t count : {999, 1000, 1001}) {
    findings_ = users;
    Files("usr/lib", count);
    const RemovalPlan plan = Plan(Inputs());
    const bool held = count > 1000;
    EXPECT_EQ(Steps(plan, PlannedFinding::kHeld), held ? count : 0) << count;
    EXPECT_EQ(Steps(plan, PlannedFinding::kAct), held ? 0 : count) << count;
    EXPECT_EQ(Steps(plan, PlannedFinding::kAct, "user"), 5000u) << count;
    EXPECT_EQ(log_.Count(log::Level::Error,
                         "remove_max = 1000 holds 1001 findings owned by root in directories only root can write: "
                         "with the 0 removed under this blacklist before, they would be 1001; none of them is "
                         "removed or quarantined"),
              held ? 1 : 0)
        << count;
  }
}

TEST_F(RemovalPlanTest, TheCountAddsUpOverScansOfTheSameList) {
  Files("usr/lib", 600);
  RemovalPlan first = Plan(Inputs());
  EXPECT_EQ(Steps(first, PlannedFinding::kAct), 600u);
  RemoveAll(first, findings_);
  uint64_t removed = 0;
  ASSERT_EQ(ReadRemovalCount(dir_ / "removals", "list-a", removed), Error());
  EXPECT_EQ(removed, 600u);

  // The same 600 again (say, put back): together past the cap, as a restarted agent sees it.
  EXPECT_EQ(Steps(Plan(Inputs()), PlannedFinding::kHeld), 600u);
  EXPECT_EQ(Steps(Plan(Inputs(1200)), PlannedFinding::kAct), 600u);  // the setting raised
  RemovalPlanInputs other = Inputs();
  other.list = "list-b";
  EXPECT_EQ(Steps(Plan(other), PlannedFinding::kAct), 600u);  // another list starts anew
  // Without a cap they still count, for a cap set later.
  RemovalPlan uncapped = Plan(Inputs(std::nullopt));
  EXPECT_EQ(Steps(uncapped, PlannedFinding::kAct), 600u);
  RemoveAll(uncapped, findings_);
  ASSERT_EQ(ReadRemovalCount(dir_ / "removals", "list-a", removed), Error());
  EXPECT_EQ(removed, 1200u);
}

// A count that cannot be read is no count of 0: the cap would pass what it holds, and the
// next count written would lose what went before.
TEST_F(RemovalPlanTest, AnUnreadableCountHoldsTheSystemFindings) {
  Files("usr/lib", 2);
  Files("home/u", 1, kUser, "user");
  WriteFile(dir_ / "removals", "list list-a\nremoved 999 and more\n");
  RemovalPlan plan = Plan(Inputs());
  EXPECT_EQ(Steps(plan, PlannedFinding::kHeld), 2u);
  EXPECT_EQ(Steps(plan, PlannedFinding::kAct, "user"), 1u);
  EXPECT_EQ(log_.CountPrefix(log::Level::Error, (dir_ / "removals") + ": not a removal count: this blacklist's "
                                                                      "removals cannot be counted; 2 findings"),
            1)
      << log_.Text();
  RemoveAll(plan, findings_);
  std::ifstream in(dir_ / "removals");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "list list-a\nremoved 999 and more\n");
}

// Only what no ordinary user can make counts against the cap.
TEST_F(RemovalPlanTest, SystemFindingsAreRootsInDirectoriesOnlyRootCanWrite) {
  struct Case {
    const char* dir;
    uid_t dir_owner;
    mode_t dir_mode;
    uid_t file_owner;
    bool system;
  } cases[] = {
      {"root-only", 0, 0755, 0, true},       {"group-writable", 0, 0775, 0, false},
      {"tmp", 0, 01777, 0, false},           {"users-dir", kUser, 0755, 0, false},  // a hard link, say
      {"users-file", 0, 0755, kUser, false},
  };
  for (const Case& c : cases) {
    Files(c.dir, 1, c.file_owner, c.dir);
    const std::string dir = root_ + "/" + c.dir;
    ASSERT_EQ(::chown(dir.c_str(), c.dir_owner, 0), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
  }
  const RemovalPlan plan = Plan(Inputs());
  for (const Case& c : cases) {
    const PlannedFinding& planned = plan.At(findings_.Row(c.dir), 0);
    EXPECT_EQ(planned.step, PlannedFinding::kAct) << c.dir;
    EXPECT_EQ(planned.system, c.system) << c.dir;
  }
}

TEST_F(RemovalPlanTest, ProtectedFindingsStayAndDoNotCount) {
  Files("usr/lib", 3);
  Files("srv/keep", 1000, 0, "keep");
  protect_ = {root_ + "/srv/keep"};
  RemovalPlan plan = Plan(Inputs());
  EXPECT_EQ(Steps(plan, PlannedFinding::kProtected, "keep"), 1000u);
  EXPECT_EQ(Steps(plan, PlannedFinding::kAct), 3u);  // the 1,000 protected ones are not in the count
  EXPECT_EQ(plan.reasons()[plan.At(findings_.Row("keep"), 0).why],
            "in the protect setting: below " + root_ + "/srv/keep");
  EXPECT_EQ(log_.Count(log::Level::Warning, "finding \"" + root_ +
                                                "/srv/keep/f7\" not removed: it is protected (in "
                                                "the protect setting: below " +
                                                root_ + "/srv/keep)"),
            1);
  EXPECT_EQ(sets_read_, 1);
}

TEST_F(RemovalPlanTest, ReportOnlyHoldsEverythingWithoutReadingTheSet) {
  Files("usr/lib", 2);
  Files("home/u", 3, kUser, "user");
  RemovalPlanInputs inputs = Inputs();
  inputs.rules.report_only = true;
  const RemovalPlan plan = Plan(inputs);
  EXPECT_FALSE(plan.acts());
  EXPECT_EQ(Steps(plan, PlannedFinding::kHeld) + Steps(plan, PlannedFinding::kHeld, "user"), 5u);
  EXPECT_EQ(sets_read_, 0);
  EXPECT_EQ(log_.Count(log::Level::Info, "report_only is set: 5 findings reported and left where they are"), 1);
}

// What the system needs cannot be told apart from the rest: the system's findings stay,
// another user's go as ever.
TEST_F(RemovalPlanTest, AnIncompleteSetHoldsTheSystemFindings) {
  Files("usr/lib", 2);
  Files("home/u", 1, kUser, "user");
  fs::create_directories(dir_ / "no-system/var/lib/dpkg/status");
  const RemovalPlan plan = Plan(Inputs());
  EXPECT_EQ(Steps(plan, PlannedFinding::kHeld), 2u);
  EXPECT_EQ(Steps(plan, PlannedFinding::kAct, "user"), 1u);
  EXPECT_EQ(log_.CountPrefix(log::Level::Error, "the files the system needs could not all be read (read " +
                                                    (dir_ / "no-system/var/lib/dpkg/status") + ": Is a directory)"),
            1)
      << log_.Text();
}

}  // namespace
}  // namespace vorq::app
