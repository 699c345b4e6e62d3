#include "src/app/quarantine/quarantine_purge.h"

#include <filesystem>
#include <fstream>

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
