#include "src/app/quarantine/quarantine_manifest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testkit/agent/temp_tree.h"

namespace vorq::app::quarantine {
namespace {

using testkit::TempTree;

namespace fs = std::filesystem;

Item SampleItem(std::string path) {
  return Item{.id = "0123456789abcdef0123456789abcdef",
              .row = "Tools",
              .path = std::move(path),
              .size = 5,
              .mode = 0100644,
              .uid = 1000,
              .gid = 100,
              .atime_ns = 1765830000123456789,
              .mtime_ns = -1500000000,
              .sha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",  // of "hello"
              .time = "2026-12-15T20:52:51Z",
              .dir = FoundIn{.dev = 2049, .ino = 131074, .uid = 1000}};
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(QuarantineManifest, LineKeepsRawPathAndShowsItReadable) {
  const struct {
    const char* what;
    std::string path;
    std::string shown;
  } cases[] = {
      {"plain", "/home/u/a.exe", "/home/u/a.exe"},
      {"newline in the name", "/tmp/a\nb.exe", "/tmp/a\nb.exe"},
      {"invalid byte", "/tmp/\xff.exe", "/tmp/\xEF\xBF\xBD.exe"},
      {"sequence cut short", "/tmp/\xC3", "/tmp/\xEF\xBF\xBD"},
      {"overlong slash", "/tmp/\xC0\xAF", "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "/tmp/\xED\xA0\x80", "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid multibyte", "/tmp/\xC3\xA9t\xC3\xA9", "/tmp/\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const Item item = SampleItem(c.path);
    const std::string line = EncodeLine(item);
    ASSERT_TRUE(line.ends_with('\n')) << c.what;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what << ": one line only";
    const nlohmann::json object = nlohmann::json::parse(line);
    EXPECT_EQ(object["path"], c.shown) << c.what;
    EXPECT_EQ(DisplayText(c.path), c.shown) << c.what;
    const std::vector<Entry> entries = ParseManifest(line);
    ASSERT_EQ(entries.size(), 1u) << c.what;
    ASSERT_TRUE(entries[0].item) << c.what << ": " << entries[0].error;
    EXPECT_EQ(*entries[0].item, item) << c.what;
  }
}

TEST(QuarantineManifest, LineHoldsTheAgreedKeys) {
  const std::string line = EncodeLine(SampleItem("/a"));
  EXPECT_EQ(line,
            "{\"id\":\"0123456789abcdef0123456789abcdef\",\"row\":\"Tools\",\"path_b64\":\"L2E=\",\"path\":\"/a\","
            "\"size\":5,\"mode\":33188,\"uid\":1000,\"gid\":100,\"atime_ns\":1765830000123456789,"
            "\"mtime_ns\":-1500000000,"
            "\"sha256\":\"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\","
            "\"time\":\"2026-12-15T20:52:51Z\",\"dir_dev\":2049,\"dir_ino\":131074,\"dir_uid\":1000}\n");
  // A line of an agent that did not record the directory still reads, without it.
  Item old = SampleItem("/a");
  old.dir.reset();
  const std::string old_line = EncodeLine(old);
  EXPECT_EQ(old_line.find("dir_"), std::string::npos);
  const std::vector<Entry> entries = ParseManifest(old_line);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].item, old) << entries[0].error;
  // A row name that is not UTF-8 is shown, not refused.
  Item item = SampleItem("/a");
  item.row = "bad\xff";
  EXPECT_EQ(nlohmann::json::parse(EncodeLine(item))["row"], "bad\xEF\xBF\xBD");
}

TEST(QuarantineManifest, ParseReportsBrokenLinesAndDropsACutLast) {
  std::string good = EncodeLine(SampleItem("/x"));
  good.pop_back();
  auto with = [&](const char* key, const char* json_value) {
    nlohmann::json object = nlohmann::json::parse(good);
    object[key] = nlohmann::json::parse(json_value);
    return object.dump();
  };
  const std::string text = good + "\n" +                                // 1
                           "\n" +                                       // 2: empty, passed over
                           "not json\n" +                               // 3
                           "[1,2]\n" +                                  // 4
                           with("id", "\"../../etc/passwd\"") + "\n" +  // 5
                           with("path_b64", "\"L2E\"") + "\n" +         // 6
                           with("path_b64", "\"\"") + "\n" +            // 7
                           with("size", "-1") + "\n" +                  // 8
                           with("uid", "4294967296") + "\n" +           // 9
                           with("mtime_ns", "\"1\"") + "\n" +           // 10
                           with("dir_ino", "-2") + "\n" +               // 11
                           good + "\n" +                                // 12
                           good.substr(0, good.size() / 2);             // cut short by a crash
  const std::vector<Entry> entries = ParseManifest(text);
  ASSERT_EQ(entries.size(), 11u);
  std::vector<size_t> broken;
  for (const Entry& entry : entries) {
    EXPECT_NE(entry.item.has_value(), !entry.error.empty()) << "line " << entry.line;
    if (!entry.item) broken.push_back(entry.line);
  }
  EXPECT_EQ(broken, (std::vector<size_t>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(entries.back().text, good);
}

class ManifestDir : public testing::Test {
 protected:
  ManifestDir() : dir_(::open(tree_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  fs::path Manifest() const { return fs::path(tree_.root()) / kManifestName; }

  TempTree tree_;
  UniqueFd dir_;
};

TEST_F(ManifestDir, AppendAfterACrashStartsOnAFreshLine) {
  std::vector<Entry> entries;
  ASSERT_FALSE(ReadManifest(dir_.get(), entries));
  EXPECT_TRUE(entries.empty()) << "a missing manifest is an empty one";

  const Item first = SampleItem("/first");
  ASSERT_FALSE(AppendToManifest(dir_.get(), first));
  struct stat status;
  ASSERT_EQ(::stat(Manifest().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  std::ofstream(Manifest(), std::ios::app) << "{\"id\":\"01";  // the crash
  ASSERT_FALSE(ReadManifest(dir_.get(), entries));
  ASSERT_EQ(entries.size(), 1u);

  Item second = SampleItem("/second");
  second.id = NewId();
  ASSERT_FALSE(AppendToManifest(dir_.get(), second));
  ASSERT_FALSE(ReadManifest(dir_.get(), entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].item, first);
  EXPECT_FALSE(entries[1].item) << "the cut line is broken, not glued to the next";
  EXPECT_EQ(entries[2].item, second);
  EXPECT_EQ(entries[2].line, 3u);
}

TEST_F(ManifestDir, RewriteReplacesTheWholeFileAndLeavesNoTemporary) {
  ASSERT_FALSE(AppendToManifest(dir_.get(), SampleItem("/gone")));
  const std::string kept = "{\"kept\":true}";
  ASSERT_FALSE(RewriteManifest(dir_.get(), std::vector<std::string>{kept, kept}));
  EXPECT_EQ(Slurp(Manifest()), kept + "\n" + kept + "\n");
  ASSERT_FALSE(RewriteManifest(dir_.get(), std::vector<std::string>{}));
  EXPECT_EQ(Slurp(Manifest()), "");
  size_t files = 0;
  for ([[maybe_unused]] const auto& file : fs::directory_iterator(tree_.root())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(ManifestDir, ManifestThatIsALinkIsRefused) {
  const fs::path target = fs::path(tree_.root()) / "elsewhere";
  std::ofstream(target) << "";
  fs::create_symlink(target, Manifest());
  std::vector<Entry> entries;
  EXPECT_TRUE(ReadManifest(dir_.get(), entries));
  EXPECT_TRUE(AppendToManifest(dir_.get(), SampleItem("/a")));
  EXPECT_EQ(Slurp(target), "");
}

TEST_F(ManifestDir, LockExcludesEveryOtherHolder) {
  ManifestLock lock;
  ASSERT_FALSE(ManifestLock::Take(dir_.get(), lock));
  const UniqueFd other(::open(tree_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  lock = ManifestLock();
  EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(QuarantineManifest, IdsAndTimes) {
  const std::string id = NewId();
  EXPECT_TRUE(IsId(id)) << id;
  EXPECT_NE(id, NewId());
  for (const char* bad : {"", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                          "../../../../../../../../etc/x.y.z"}) {
    EXPECT_FALSE(IsId(bad)) << bad;
  }

  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1797367971));
  EXPECT_EQ(TimeText(when + std::chrono::milliseconds(900)), "2026-12-15T20:52:51Z");
  EXPECT_EQ(ParseTime("2026-12-15T20:52:51Z"), when);
  EXPECT_EQ(ParseTime("2026-12-15T20:52:51.250Z"), when);
  for (const char* bad : {"2026-12-15T20:52:51", "2026-12-15T20:52:51+01:00", "2026-12-15", "2026-12-15T20:52:51.Z"}) {
    EXPECT_FALSE(ParseTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace vorq::app::quarantine
