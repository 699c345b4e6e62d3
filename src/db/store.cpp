#include "src/db/store.h"

#include <leveldb/db.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vorq::db {
namespace {

Error ToError(const leveldb::Status& s) { return s.ok() ? Error() : Error(s.ToString()); }

leveldb::Slice ToSlice(std::string_view s) { return leveldb::Slice(s.data(), s.size()); }

// Writes reach the disk before they count as done: the store is what must survive a
// power cut on a device, and the agent writes only a few records per scan.
leveldb::WriteOptions SyncedWrite() {
  leveldb::WriteOptions options;
  options.sync = true;
  return options;
}

// Every version of every store comes from here, so that no two stores share one.
uint64_t NewVersion() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Store::Store(std::unique_ptr<leveldb::DB> db) : db_(std::move(db)), version_(NewVersion()) {}

// After the write: a reader that sees the new version then reads what was written.
void Store::Written() { version_.store(NewVersion(), std::memory_order_release); }

Store::~Store() = default;

Error Store::Open(const std::string& path, std::shared_ptr<Store>& out) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error("mkdir " + parent.string() + ": " + ec.message());
  }
  leveldb::Options options;
  options.create_if_missing = true;
  // The store holds a handful of records, rewritten whole at every scan: LevelDB's 4 MiB
  // write buffer would only hold the old versions of the blacklist record, and a process
  // that runs for months would carry them.
  options.write_buffer_size = kWriteBuffer;
  leveldb::DB* db = nullptr;
  if (Error err = ToError(leveldb::DB::Open(options, path, &db))) return err;
  out.reset(new Store(std::unique_ptr<leveldb::DB>(db)));
  return Error();
}

Error Store::Insert(std::string_view key, std::string_view value) {
  std::lock_guard lock(write_mu_);
  // A put replaces the value whole: readers see the old one or the new one.
  Error err = ToError(db_->Put(SyncedWrite(), ToSlice(key), ToSlice(value)));
  Written();
  return err;
}

Error Store::Delete(std::string_view key) {
  std::lock_guard lock(write_mu_);
  if (!Has(key)) return Error();
  Error err = ToError(db_->Delete(SyncedWrite(), ToSlice(key)));
  Written();
  return err;
}

bool Store::Has(std::string_view key) const { return Select(key).has_value(); }

std::optional<std::string> Store::Select(std::string_view key) const {
  std::string value;
  // Each record is read a few times a scan and decoded at once; a cached copy of its block
  // would sit in LevelDB's 8 MiB block cache beside the copies of older table files.
  leveldb::ReadOptions read;
  read.fill_cache = false;
  if (!db_->Get(read, ToSlice(key), &value).ok()) return std::nullopt;
  return value;
}

size_t Store::MemoryUsage() const {
  std::string usage;
  if (!db_->GetProperty("leveldb.approximate-memory-usage", &usage)) return 0;
  return std::strtoull(usage.c_str(), nullptr, 10);
}

}  // namespace vorq::db

#if defined(__SANITIZE_THREAD__)
#define VORQ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORQ_THREAD_SANITIZER 1
#endif
#endif

#ifdef VORQ_THREAD_SANITIZER
// The system's LevelDB is not built with ThreadSanitizer: the atomics by which its
// memtable orders the writer against concurrent readers are invisible, so its own
// memcpy/memcmp calls look like races. Ignore the accesses the library makes itself;
// ours stay checked. Every program that uses Store links this file.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libleveldb.so\n"; }
#endif
