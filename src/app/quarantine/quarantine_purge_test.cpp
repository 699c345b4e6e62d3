#include "src/app/quarantine/quarantine_purge.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "testkit/agent/quarantine.h"

namespace vorq::app::quarantine {
namespace {

using testkit::TestQuarantine;

namespace fs = std::filesystem;

struct Filled {
  Item old_item, new_item, old_incomplete;
};

// Two items from November, one of them incomplete, one from December, a line that
// cannot be read, and a file no line names.
Filled Fill(TestQuarantine& q) {
  Filled filled{q.Add("/srv/old", S_IFREG, "data", "2026-11-01T00:00:00Z"),
                q.Add("/srv/new", S_IFIFO, "", "2026-12-10T00:00:00Z"),
                q.Add("/srv/gone", S_IFREG, "data", "2026-11-02T00:00:00Z")};
  fs::remove(q.ItemFile(filled.old_incomplete.id));
  std::ofstream(q.dir() / kManifestName, std::ios::app) << "broken\n";
  std::ofstream(q.ItemFile(NewId())) << "stray";
  return filled;
}

size_t ItemFiles(const TestQuarantine& q) {
  size_t files = 0;
  for ([[maybe_unused]] const auto& file : fs::directory_iterator(q.dir() / kItemsName)) ++files;
  return files;
}

TEST(QuarantinePurge, OlderThanTakesOnlyItemsBeforeTheCutoff) {
  TestQuarantine q;
  const Filled filled = Fill(q);
  size_t purged = 0;
  const Error err = Purge(q.Open(), ParseTime("2026-12-01T00:00:00Z"), purged);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(purged, 2u);
  const std::vector<Entry> entries = q.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].item, filled.new_item);
  EXPECT_EQ(entries[1].text, "broken");
  EXPECT_FALSE(fs::exists(q.ItemFile(filled.old_item.id)));
  EXPECT_TRUE(fs::exists(fs::symlink_status(q.ItemFile(filled.new_item.id))));
  EXPECT_EQ(ItemFiles(q), 2u) << "the stray file is not the business of an age limit";
}

TEST(QuarantinePurge, WithoutCutoffEverythingGoes) {
  TestQuarantine q;
  Fill(q);
  size_t purged = 0;
  const Error err = Purge(q.Open(), std::nullopt, purged);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(purged, 4u);
  EXPECT_TRUE(q.Entries().empty());
  EXPECT_EQ(ItemFiles(q), 0u);
}

TEST(QuarantinePurge, AnItemThatCannotGoKeepsItsLine) {
  TestQuarantine q;
  const Item stuck = q.Add("/srv/stuck");
  const Item gone = q.Add("/srv/gone");
  fs::remove(q.ItemFile(stuck.id));
  fs::create_directory(q.ItemFile(stuck.id));
  std::ofstream(q.ItemFile(stuck.id) / "inside") << "";
  size_t purged = 0;
  const Error err = Purge(q.Open(), std::nullopt, purged);
  EXPECT_NE(err.message().find(stuck.id), std::string::npos) << err.message();
  EXPECT_EQ(purged, 1u);
  EXPECT_TRUE(q.Listed(stuck.id));
  EXPECT_FALSE(q.Listed(gone.id));
}

// The agent makes room for a user's finding from that user's oldest items alone, and only
// when they free enough: an item without its file, or a file without its line, frees none.
TEST(QuarantinePurge, TheOldestItemsOfOneOwnerMakeRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give items to other users";
  constexpr uint64_t kBlock = 4096;  // what each item's file takes
  const struct {
    uint64_t room;
    std::vector<std::string> purged;  // paths
  } cases[] = {
      {1, {"/srv/a1"}},
      {kBlock, {"/srv/a1"}},
      {kBlock + 1, {"/srv/a1", "/srv/a2"}},
      {2 * kBlock + 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    TestQuarantine q;
    std::vector<Item> items;
    for (const auto& [path, owner] :
         {std::pair{"/srv/a1", 1001}, {"/srv/b1", 1002}, {"/srv/a2", 1001}, {"/srv/a3", 1001}, {"/srv/root", 0}}) {
      items.push_back(q.Add(path));
      ASSERT_EQ(::chown(q.ItemFile(items.back().id).c_str(), owner, owner), 0);
    }
    fs::remove(q.ItemFile(items[3].id));  // a3: incomplete
    const std::string stray = q.ItemFile(NewId());
    std::ofstream(stray) << "stray";
    ASSERT_EQ(::chown(stray.c_str(), 1001, 1001), 0);

    const Quarantine quarantine = q.Open();
    std::vector<Purged> purged;
    const Error err = PurgeOldest(quarantine.dir.get(), quarantine.items.get(), 1001, c.room, purged);
    ASSERT_FALSE(err) << err.message();
    std::vector<std::string> paths;
    for (const Purged& item : purged) {
      paths.push_back(item.path);
      EXPECT_EQ(item.space, kBlock);
      EXPECT_FALSE(q.Listed(item.id));
      EXPECT_FALSE(fs::exists(q.ItemFile(item.id)));
    }
    EXPECT_EQ(paths, c.purged);
    EXPECT_EQ(q.Entries().size(), items.size() - purged.size());
    EXPECT_TRUE(fs::exists(stray));
  }
}

TEST(QuarantinePurge, Ages) {
  using std::chrono::seconds;
  const struct {
    const char* text;
    std::optional<seconds> age;
  } cases[] = {
      {"30d", seconds(30 * 86400)},
      {"12h", seconds(12 * 3600)},
      {"15m", seconds(900)},
      {"90s", seconds(90)},
      {"0d", seconds(0)},
      {"", std::nullopt},
      {"d", std::nullopt},
      {"30", std::nullopt},
      {"-1d", std::nullopt},
      {"1.5d", std::nullopt},
      {"3w", std::nullopt},
      {"1d2h", std::nullopt},
      {"99999999999999999d", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAge(c.text), c.age) << c.text;
}

}  // namespace
}  // namespace vorq::app::quarantine
