// A quarantine on disk for the tests of restore and purge, filled directly: each item's
// file is made in items/ and its line appended, as the agent would leave them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/app/quarantine/quarantine_manifest.h"
#include "src/app/quarantine/quarantine_restore.h"
#include "testkit/agent/sha256.h"
#include "testkit/agent/temp_tree.h"

namespace vorq::testkit {

// The directory `path` as a manifest line records it.
inline app::quarantine::FoundIn FoundInOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino), status.st_uid};
}

class TestQuarantine {
 public:
  static constexpr uint32_t kOwner = 4321;  // of the items when root runs the tests

  TestQuarantine() : dir_(std::filesystem::path(tree_.root()) / "q") {
    std::filesystem::create_directories(dir_ / app::quarantine::kItemsName);
    std::filesystem::create_directories(Tree());
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::permissions(dir_ / app::quarantine::kItemsName, std::filesystem::perms::owner_all);
  }

  // An item found at `path`; `type` is S_IFREG (with `content`), S_IFIFO or S_IFLNK (to
  // `content`). The line gives mode 0640 (a link: 0777), fixed times, and the caller's
  // owner, or for root another one (kOwner), so that restoring it shows. Without `dir`
  // it is a line of an agent that did not record the item's directory.
  app::quarantine::Item Add(const std::string& path, mode_t type = S_IFREG, const std::string& content = "data",
                            const std::string& time = "2026-12-01T10:00:00Z",
                            std::optional<app::quarantine::FoundIn> dir = std::nullopt) {
    app::quarantine::Item item{.id = app::quarantine::NewId(),
                               .row = "Tools",
                               .path = path,
                               .size = content.size(),
                               .mode = static_cast<uint32_t>(type | (type == S_IFLNK ? 0777 : 0640)),
                               .uid = ::geteuid() == 0 ? kOwner : ::geteuid(),
                               .gid = ::geteuid() == 0 ? 4322u : ::getegid(),
                               .atime_ns = 1700000000123456789,
                               .mtime_ns = 1600000000987654321,
                               .sha256 = Sha256Hex(type == S_IFREG ? content : ""),
                               .time = time,
                               .dir = dir};
    const std::filesystem::path file = ItemFile(item.id);
    switch (type) {
      case S_IFREG: std::ofstream(file, std::ios::binary) << content; break;
      case S_IFIFO: EXPECT_EQ(::mkfifo(file.c_str(), 0644), 0); break;
      case S_IFLNK: std::filesystem::create_symlink(content, file); break;
    }
    EXPECT_FALSE(app::quarantine::AppendToManifest(Open().dir.get(), item));
    return item;
  }

  app::quarantine::Quarantine Open() const {
    app::quarantine::Quarantine quarantine;
    EXPECT_FALSE(app::quarantine::OpenQuarantine(dir_, ::geteuid(), quarantine));
    return quarantine;
  }

  std::vector<app::quarantine::Entry> Entries() const {
    std::vector<app::quarantine::Entry> entries;
    EXPECT_FALSE(app::quarantine::ReadManifest(Open().dir.get(), entries));
    return entries;
  }
  bool Listed(const std::string& id) const {
    for (const app::quarantine::Entry& entry : Entries())
      if (entry.item && entry.item->id == id) return true;
    return false;
  }

  std::filesystem::path ItemFile(const std::string& id) const { return dir_ / app::quarantine::kItemsName / id; }
  const std::filesystem::path& dir() const { return dir_; }
  // A place for the files to go back to, beside the quarantine.
  std::filesystem::path Tree() const { return std::filesystem::path(tree_.root()) / "t"; }

 private:
  TempTree tree_;
  std::filesystem::path dir_;
};

}  // namespace vorq::testkit
