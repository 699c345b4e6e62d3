// The quarantine's record of what it holds. In the quarantine directory DIR:
//   DIR/manifest.jsonl  one JSON object a line, one line per item, appended and synced
//                       before the item's file moves in
//   DIR/items/<id>      the item's file itself, named by its id
// A line whose file is absent is incomplete: the agent stopped between the line and the
// move. A last line without its line end was cut short by a crash and is ignored; the
// next append starts on a fresh line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "src/app/removal/unique_fd.h"

namespace vorq::app::quarantine {

inline constexpr char kManifestName[] = "manifest.jsonl";
inline constexpr char kItemsName[] = "items";

// The directory an item was found in, as it was then. A restore puts the item back into
// that very directory, or else only into one that root or the item's owner owns.
struct FoundIn {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t uid = 0;  // its owner

  bool operator==(const FoundIn&) const = default;
};

struct Item {
  std::string id;    // 32 lowercase hexadecimal digits
  std::string row;   // the name of the blacklist row that matched
  std::string path;  // where it was found, the raw bytes
  uint64_t size = 0;
  uint32_t mode = 0;  // st_mode: type and permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
  int64_t atime_ns = 0;  // since the epoch
  int64_t mtime_ns = 0;
  std::string sha256;          // of the content, hexadecimal
  std::string time;            // when it was quarantined, as TimeText writes it
  std::optional<FoundIn> dir;  // absent from the lines of agents before it was recorded

  bool operator==(const Item&) const = default;
};

// A new random id.
std::string NewId();
// True for 32 lowercase hexadecimal digits: an id can name nothing outside DIR/items.
bool IsId(std::string_view text);

// The text shown for raw path bytes: each byte that is not part of valid UTF-8 becomes U+FFFD.
std::string DisplayText(std::string_view raw);

// "2026-12-15T20:52:51Z" (RFC 3339, UTC, whole seconds) and back; ParseTime also takes a
// fraction of a second and rejects any other zone than "Z".
std::string TimeText(std::chrono::system_clock::time_point when);
std::optional<std::chrono::sys_seconds> ParseTime(std::string_view text);

// The item's manifest line, with its line end.
std::string EncodeLine(const Item& item);

// One complete line of a manifest: its number (from 1), its text without the line end,
// and either the item or why it could not be read.
struct Entry {
  size_t line = 0;
  std::string text;
  std::optional<Item> item;
  std::string error;
};

// Every complete line; empty lines are passed over, a last line without its line end is
// dropped.
std::vector<Entry> ParseManifest(std::string_view text);

// The manifest of the quarantine directory `dir`; a missing manifest has no entries.
Error ReadManifest(int dir, std::vector<Entry>& entries);

// Appends the item's line and syncs it to disk before returning.
Error AppendToManifest(int dir, const Item& item);

// Replaces the manifest with `lines` (texts without line ends) in one step: a temporary
// file in `dir`, synced, renamed over the manifest.
Error RewriteManifest(int dir, std::span<const std::string> lines);

// Whoever changes the manifest holds this lock on `dir` meanwhile: the agent from its
// append until the item has moved in, the tool from reading the manifest until it has
// rewritten it. Each lock opens `dir` anew, so two locks in one process exclude each other.
class ManifestLock {
 public:
  // Waits for the lock.
  static Error Take(int dir, ManifestLock& lock);

 private:
  UniqueFd fd_;
};

}  // namespace vorq::app::quarantine
