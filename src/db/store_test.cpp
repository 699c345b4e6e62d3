#include "src/db/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace vorq::db {
namespace {

using ::testing::HasSubstr;

// A fresh directory under the test's temporary directory, removed afterwards.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = testing::TempDir() + "/store_" + std::to_string(getpid()) + "_" + info->name();
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A failed open is recorded but does not stop the test, and the result is then null, so a caller
  // should check it before use.
  std::shared_ptr<Store> MustOpen(const std::string& path) {
    std::shared_ptr<Store> store;
    const Error err = Store::Open(path, store);
    EXPECT_FALSE(err) << err.message();
    return store;
  }

  std::string dir_;
};

TEST_F(StoreTest, InsertReplaceDeleteAndReopen) {
  const std::string path = dir_ + "/db/info.db";  // neither directory exists yet
  auto store = MustOpen(path);
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->Has("warning"));
  EXPECT_EQ(store->Select("warning"), std::nullopt);

  ASSERT_FALSE(store->Insert("warning", "old"));
  ASSERT_FALSE(store->Insert("warning", "new"));
  EXPECT_EQ(store->Select("warning"), "new");
  ASSERT_FALSE(store->Insert("inc", ""));
  EXPECT_TRUE(store->Has("inc"));  // an empty value is a value
  EXPECT_EQ(store->Select("inc"), "");

  EXPECT_FALSE(store->Delete("inc"));
  EXPECT_FALSE(store->Has("inc"));
  EXPECT_FALSE(store->Delete("never"));

  // Dropping the only reference closes the database. Without that the reopening would fail on
  // LevelDB's lock, and the values would not be shown to come from disk.
  store.reset();
  store = MustOpen(path);
  EXPECT_EQ(store->Select("warning"), "new");
  EXPECT_FALSE(store->Has("inc"));
}

TEST_F(StoreTest, OpenErrorsCarryTheReason) {
  // Stays in scope to hold the lock while the second open is tried; it also creates dir_, which
  // the file below needs.
  auto held = MustOpen(dir_ + "/held");
  std::shared_ptr<Store> second;
  Error err = Store::Open(dir_ + "/held", second);
  EXPECT_THAT(err.message(), HasSubstr("lock"));
  EXPECT_FALSE(second);

  std::ofstream(dir_ + "/file") << "x";
  err = Store::Open(dir_ + "/file", second);
  EXPECT_THAT(err.message(), HasSubstr(dir_ + "/file"));
  // Here a regular file stands where the parent directory should be, so the error comes from
  // creating directories, before LevelDB is called.
  err = Store::Open(dir_ + "/file/info.db", second);
  EXPECT_THAT(err.message(), HasSubstr("mkdir " + dir_ + "/file"));
  EXPECT_FALSE(second);
}

// Each scan rewrites the blacklist record whole and its small records after it. A store
// that kept the old versions in its write buffer, or a cached block of each table that it
// read a record from, would grow scan after scan up to its limits (4 MiB, 8 MiB).
TEST_F(StoreTest, MemoryStaysBoundedAcrossScans) {
  auto store = MustOpen(dir_ + "/info.db");
  ASSERT_TRUE(store);
  std::string blacklist(100 << 10, '\0');
  size_t most = 0;
  for (int scan = 0; scan < 120; ++scan) {
    for (size_t i = 0; i < blacklist.size(); ++i) blacklist[i] = static_cast<char>((i * 131 + scan) % 251);
    ASSERT_FALSE(store->Insert("bl", blacklist));
    ASSERT_FALSE(store->Delete("error"));
    ASSERT_FALSE(store->Insert("warning", "scan " + std::to_string(scan)));
    ASSERT_FALSE(store->Insert("error", ""));
    most = std::max(most, store->MemoryUsage());
  }
  EXPECT_EQ(store->Select("bl"), blacklist);
  EXPECT_GT(most, blacklist.size());
  EXPECT_LT(most, 2 * (Store::kWriteBuffer + blacklist.size()));
}

TEST_F(StoreTest, ConcurrentWritersAndReaders) {
  auto store = MustOpen(dir_ + "/info.db");
  // Written before any thread starts, so a reader that finds no value has seen a gap and not
  // merely come too early.
  ASSERT_FALSE(store->Insert("shared", "w0-0"));
  constexpr int kWriters = 4;
  constexpr int kRounds = 60;
  std::atomic<int> writers_left{kWriters};
  std::atomic<bool> gap{false};
  // Holds every value a writer can store. It is complete before the threads start and only read
  // afterwards, so it needs no lock.
  std::set<std::string> allowed{"w0-0"};
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kRounds; ++i) allowed.insert("w" + std::to_string(w) + "-" + std::to_string(i));
  }
  std::atomic<bool> torn{false};

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // `w` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string value = "w" + std::to_string(w) + "-" + std::to_string(i);
        EXPECT_FALSE(store->Insert("shared", value));
        EXPECT_FALSE(store->Insert("own" + std::to_string(w), value));
        // Every round ends with this delete, so no "own" key may be left after the threads are
        // joined.
        EXPECT_FALSE(store->Delete("own" + std::to_string(w)));
      }
      // Readers go on until the last writer is done, so their reads overlap the writes.
      --writers_left;
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (writers_left.load() > 0) {
        // Replacing a value is one atomic write: the key never vanishes in between.
        const auto value = store->Select("shared");
        // The flags are only ever set to true, so one bad read by either reader is still seen
        // after the join.
        if (!value) gap = true;
        if (value && !allowed.count(*value)) torn = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(gap.load());
  EXPECT_FALSE(torn.load());
  for (int w = 0; w < kWriters; ++w) EXPECT_FALSE(store->Has("own" + std::to_string(w)));
}

}  // namespace
}  // namespace vorq::db
