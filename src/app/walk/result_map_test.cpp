#include "src/app/walk/result_map.h"

#include <gtest/gtest.h>

namespace vorq::app {
namespace {

TEST(ResultMap, FirstInsertionOrderAndNoDuplicates) {
  ResultMap map;
  const size_t b = map.Row("b");
  const size_t a = map.Row("a");
  EXPECT_EQ(map.Row("b"), b);
  EXPECT_TRUE(map.Add(a, "/x"));
  EXPECT_TRUE(map.Add(a, "/y"));
  EXPECT_FALSE(map.Add(a, "/x"));
  EXPECT_TRUE(map.Add(b, "/x"));  // rows are independent
  // Many paths: duplicates are still found once the row's index has grown.
  for (int i = 0; i < 1000; ++i) map.Add(b, "/p" + std::to_string(i % 500));
  ASSERT_EQ(map.rows().size(), 2u);
  EXPECT_EQ(map.rows()[0].first, "b");
  EXPECT_EQ(map.rows()[0].second.size(), 501u);
  EXPECT_EQ(map.rows()[0].second[1], "/p0");
  EXPECT_EQ(map.rows()[1], (std::pair<std::string, std::vector<std::string>>{"a", {"/x", "/y"}}));
  EXPECT_EQ(*map.Find("a"), (std::vector<std::string>{"/x", "/y"}));
  EXPECT_EQ(map.Find("c"), nullptr);
  EXPECT_EQ(map.Find("/x"), nullptr);  // a path is no name
}

TEST(ResultMap, EachPathKeepsTheIdentityFiledFirst) {
  ResultMap map;
  const size_t row = map.Row("r");
  const EntryId file{1, 10, S_IFREG};
  const EntryId dir{2, 20, S_IFDIR};
  EXPECT_TRUE(map.Add(row, "/f", file));
  EXPECT_TRUE(map.Add(row, "/d", dir));
  EXPECT_FALSE(map.Add(row, "/f", dir));  // a second filing of the path changes nothing
  EXPECT_TRUE(map.Add(row, "/n"));        // filed without an identity
  EXPECT_EQ(map.Id(row, 0), file);
  EXPECT_EQ(map.Id(row, 1), dir);
  EXPECT_EQ(map.Id(row, 2), EntryId{});
}

TEST(ResultMap, AddWithReadsTheIdentityOnlyForANewPath) {
  ResultMap map;
  const size_t row = map.Row("r");
  int reads = 0;
  const auto read = [&] {
    ++reads;
    return EntryId{3, 30, S_IFREG};
  };
  EXPECT_TRUE(map.AddWith(row, "/f", read));
  EXPECT_FALSE(map.AddWith(row, "/f", read));
  EXPECT_TRUE(map.AddWith(map.Row("s"), "/f", read));  // new to that row
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(map.Id(row, 0), (EntryId{3, 30, S_IFREG}));
}

TEST(ResultMap, RetainKeepsOrderAndIdentities) {
  ResultMap map;
  const size_t a = map.Row("a");
  const size_t b = map.Row("b");
  for (int i = 0; i < 100; ++i) map.Add(a, "/a" + std::to_string(i), EntryId{1, static_cast<ino_t>(i), S_IFREG});
  map.Add(b, "/b");
  map.Retain([&](size_t row, size_t index) { return row == a && index % 10 == 3; });
  ASSERT_EQ(map.rows().size(), 2u);
  ASSERT_EQ(map.rows()[a].second.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(map.rows()[a].second[i], "/a" + std::to_string(10 * i + 3));
    EXPECT_EQ(map.Id(a, i), (EntryId{1, static_cast<ino_t>(10 * i + 3), S_IFREG}));
  }
  EXPECT_TRUE(map.rows()[b].second.empty());
  // The index follows: a kept path is still known, a dropped one can be filed again.
  EXPECT_EQ(map.Row("b"), b);
  EXPECT_FALSE(map.Add(a, "/a13"));
  EXPECT_TRUE(map.Add(a, "/a14"));
  EXPECT_TRUE(map.Add(b, "/b"));
  EXPECT_EQ(map.rows()[a].second.back(), "/a14");
}

TEST(ResultMap, ManyRowsAndPaths) {
  ResultMap map;
  map.Reserve(3);  // fewer than will come: room grows as needed
  for (int i = 0; i < 3000; ++i) {
    const size_t row = map.Row("r" + std::to_string(i % 1000));
    ASSERT_EQ(row, static_cast<size_t>(i % 1000));
    EXPECT_EQ(map.Add(row, "/p" + std::to_string(i % 2000)), i < 2000) << i;  // the last third repeats
  }
  ASSERT_EQ(map.size(), 1000u);
  for (int r = 0; r < 1000; ++r) {
    EXPECT_EQ(*map.Find("r" + std::to_string(r)),
              (std::vector<std::string>{"/p" + std::to_string(r), "/p" + std::to_string(r + 1000)}));
  }
}

}  // namespace
}  // namespace vorq::app
